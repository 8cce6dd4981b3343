import dataclasses
import email
import logging
import mailbox
from datetime import datetime, timedelta, timezone
from email import policy

import pytest

from zarvell_lab.host import HostError, corvane, mail
from zarvell_lab.host.errors import InvalidAddress

REPORT = ("Aldermere Casino", "French Roulette Taable", "player@example.org", "Won", "EUR", 0.125,
          100.0, 121.5, 20.0, "01:02:03", "Zarvell")
SENDER = "support@zarvell.example"


def parse(data: bytes):
    return email.message_from_bytes(data, policy=policy.default)


def test_without_a_server_the_mail_goes_to_the_outbox(session):
    corvane.send_email(*REPORT, from_addr=SENDER)
    (eml,) = session.settings.outbox_dir.glob("*.eml")
    assert session.last_email == str(eml)
    msg = parse(eml.read_bytes())
    assert (msg["From"], msg["To"]) == (SENDER, "player@example.org")
    assert msg["Subject"] == "Zarvell run at Aldermere Casino, French Roulette Taable: Won"
    body = msg.get_content()
    for text in ("0.125", "121.5", "01:02:03", "EUR"):
        assert text in body


def test_the_mail_reaches_a_real_smtp_server(session, smtp_server):
    smtp, received = smtp_server
    session.settings = dataclasses.replace(session.settings, smtp=smtp)
    corvane.send_email(*REPORT, from_addr=SENDER)
    (envelope,) = received
    assert envelope.rcpt_tos == ["player@example.org"]
    assert parse(envelope.original_content)["Subject"].endswith(": Won")
    assert not session.settings.outbox_dir.exists()


@pytest.mark.parametrize("address", [
    "player@example.org\r\nBcc: other@example.org",
    "player@example.org, other@example.org",
    "Player <player@example.org>",
    "player@localhost",
    "player",
    "",
    None,
])
def test_only_plain_mailboxes_are_accepted(session, address):
    with pytest.raises(InvalidAddress):
        corvane.send_email(*REPORT[:2], address, *REPORT[3:], from_addr=SENDER)
    with pytest.raises(InvalidAddress):
        corvane.send_email(*REPORT, from_addr=address)
    assert not session.settings.outbox_dir.exists()


def test_identifiers_cannot_add_headers(session):
    corvane.send_email("Casino\r\nBcc: other@example.org", *REPORT[1:], from_addr=SENDER)
    (eml,) = session.settings.outbox_dir.glob("*.eml")
    msg = parse(eml.read_bytes())
    assert msg["Bcc"] is None
    assert msg["Subject"].strip().startswith("Zarvell run at Casino Bcc: other@example.org,")


def test_a_failed_login_keeps_the_report_and_never_shows_the_password(session, smtp_server, caplog):
    smtp, received = smtp_server
    smtp = dataclasses.replace(smtp, username="lab", password="s3cret-pass")
    session.settings = dataclasses.replace(session.settings, smtp=smtp)
    caplog.set_level(logging.DEBUG)
    with pytest.raises(HostError) as failure:
        corvane.send_email(*REPORT, from_addr=SENDER)
    assert "s3cret-pass" not in str(failure.value) + caplog.text + repr(session.settings)
    assert received == []
    assert len(list(session.settings.outbox_dir.glob("*unsent*.eml"))) == 1


def test_credentials_are_not_sent_in_clear_to_another_machine(session):
    smtp = dataclasses.replace(session.settings.smtp, host="mail.example.org", port=25, security="none",
                               username="lab", password="pw")
    session.settings = dataclasses.replace(session.settings, smtp=smtp)
    with pytest.raises(HostError, match="without TLS"):
        corvane.send_email(*REPORT, from_addr=SENDER)


# Reports whose headers fold, whose body needs an encoding, and plain ones, several times over:
# a header parsed once for them all must serialise as one parsed for each.
REPORTS = [
    REPORT,
    ("Aldermere Casino", "French Roulette Taable", "player@example.org", "Lost", "EUR", 1, 70, 49.5, 20,
     "00:40:00", "Zarvell"),
    ("Casino Rîvière d'Été", "Tâble Française", "player@example.org", "Won", "EUR", 1.0, 100.0, 120.0,
     20.0, "01:00:00", "Zarvell"),
    ("A casino whose name runs on and on past any line a header may have", "Table " + "x" * 70,
     "player@example.org", "Table Limit", "GBP", 5, 1000, 900, 500, "100:00:00", "Zarvell"),
]


def _unstamped(data: bytes) -> bytes:
    # Written at another moment: the real time, the message id and the mbox separator's date differ.
    keep = [line for line in data.split(b"\n")
            if not line.startswith((b"Date: ", b"Message-ID: ", b"From MAILER-DAEMON "))]
    return b"\n".join(keep)


def test_reports_serialise_as_reports_built_one_by_one(monkeypatch, tmp_path):
    now = datetime(2024, 5, 6, 9, 30)

    def build_all():
        return [mail.build_report(*values, from_addr=SENDER, now=now) for values in REPORTS * 3]

    reports = build_all()
    kept = mail.write_mailbox([mail.mailbox_bytes(m) for m in reports], tmp_path, "kept")
    monkeypatch.setattr(mail, "_POLICY", policy.default)  # every header parsed where it is set
    plain = build_all()
    written = mail.write_mailbox(plain, tmp_path, "plain")
    assert _unstamped(kept.read_bytes()) == _unstamped(written.read_bytes())
    assert [_unstamped(m.as_bytes()) for m in reports] == [_unstamped(m.as_bytes()) for m in plain]
    assert len(mailbox.mbox(kept)) == len(REPORTS) * 3


class _Moment(datetime):
    """The real time, still: two ways of writing a report write one Date."""

    @classmethod
    def now(cls, tz=None):
        return cls(2024, 5, 6, 9, 30, 15, tzinfo=tz)


def _one_id(domain=None):
    return f"<1.2.3@{domain}>"


# Reports that take a batch's template and reports that must be built whole: a body that
# is not plain short lines, texts that do not go out as they come in, no table time.
@pytest.mark.parametrize("report", [
    REPORT,
    REPORT[:3] + ("Lost",) + REPORT[4:],
    REPORT[:5] + (1, 100, 57, 20) + REPORT[9:],
    ("Casino Rîvière d'Été",) + REPORT[1:],  # a body of 8 bits
    REPORT[:1] + ("Table " + "x" * 80,) + REPORT[2:],  # a long line: quoted or base64
    ("x" * 199 + " y",) + REPORT[1:],  # cut short at a space
    ("Aldermere\tCasino",) + REPORT[1:],
    REPORT[:-1] + ("=?utf-8?q?Zarvell?=",),  # reads as another subject
], ids=["plain", "lost", "ints", "8bit", "long-line", "cut-at-space", "tab", "encoded-word"])
@pytest.mark.parametrize("table_time", [datetime(2024, 5, 6, 9, 0), None], ids=["table-time", "none"])
def test_a_batch_report_is_the_report_built_whole(monkeypatch, report, table_time):
    monkeypatch.setattr(mail, "datetime", _Moment)
    monkeypatch.setattr(mail, "make_msgid", _one_id)
    # The balance and the time taken are each report's own: short, long, not plain text.
    for balance, total_time in [(121.5, "01:02:03"), (0.0, "100:00:00"), ("9" * 80, "01:02:03"),
                                (80.25, "1 h 2 min é")]:
        values = report[:7] + (balance, report[8], total_time, report[10])
        built = mail.mailbox_bytes(mail.build_report(*values, from_addr=SENDER, now=table_time))
        assert mail.report_bytes(*values, from_addr=SENDER, now=table_time) == built


# The headers of the moment are set in as text where the parser gives them back as they are.
@pytest.mark.parametrize("moment", [
    datetime(2024, 5, 6, 9, 30, 15, tzinfo=timezone.utc),
    datetime(58, 11, 13, 18, 27, 25, tzinfo=timezone(timedelta(hours=19, minutes=26))),  # a two-digit year
    datetime(9999, 12, 31, 0, 0, 59, tzinfo=timezone(-timedelta(hours=23, minutes=59))),
    datetime(1000, 1, 1, tzinfo=timezone(timedelta(minutes=-10))),
], ids=["now", "year-58", "last", "year-1000"])
@pytest.mark.parametrize("make_id", [_one_id, mail.make_msgid, lambda domain: "<a.b@[127.0.0.1]>"],
                         ids=["fixed", "made", "other-form"])
def test_the_headers_of_the_moment_are_those_the_parser_writes(monkeypatch, moment, make_id):
    class At(datetime):
        @classmethod
        def now(cls, tz=None):
            return moment

    monkeypatch.setattr(mail, "datetime", At)
    # Every id asked for is the same one, however many a report takes: the report built once
    # for the reports that share its shape takes one too, unless an earlier test built it.
    made = make_id(domain="zarvell.example")
    monkeypatch.setattr(mail, "make_msgid", lambda domain: made)
    mail._shape.cache_clear()
    built = mail.mailbox_bytes(mail.build_report(*REPORT, from_addr=SENDER, now=moment))
    assert mail.report_bytes(*REPORT, from_addr=SENDER, now=moment) == built


# Another process's view of a mailbox's lock: the record lock `mailbox` takes, and any lock file.
_TRY_LOCK = """
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_RDWR)
try:
    fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
except OSError:
    print("held")
else:
    print("free")
"""


def _lock_seen_from_another_process(path) -> str:
    import subprocess
    import sys

    return subprocess.run([sys.executable, "-c", _TRY_LOCK, str(path)], capture_output=True, text=True,
                          check=True, timeout=60).stdout.strip()


@pytest.mark.skipif(not hasattr(mail, "fcntl") or mail.fcntl is None, reason="no record locks on this system")
def test_a_mailbox_is_locked_from_its_first_report_to_its_close(tmp_path):
    box = mail.Mailbox(tmp_path, "batch-1")
    report = mail.mailbox_bytes(mail.build_report(*REPORT, from_addr=SENDER))
    for _ in range(3):
        box.add(report)
        # Locked between two reports too, so that a reader who locks it never stops the batch
        # in the middle of one; never with a lock file, which a killed process would leave.
        assert _lock_seen_from_another_process(box.path) == "held"
        assert sorted(p.name for p in tmp_path.iterdir()) == ["batch-1.mbox"]
    assert box.close() == box.path
    assert len(mailbox.mbox(box.path)) == 3
    assert _lock_seen_from_another_process(box.path) == "free"
    lock_taker = mailbox.mbox(box.path)
    lock_taker.lock()  # as a mail program locks it: lock file and all
    lock_taker.unlock()


@pytest.mark.skipif(not hasattr(mail, "fcntl") or mail.fcntl is None, reason="no record locks on this system")
def test_a_killed_writer_leaves_its_reports_and_no_lock(tmp_path):
    import signal
    import subprocess
    import sys

    writer = subprocess.Popen([sys.executable, "-c", (
        "import sys, time\n"
        "from pathlib import Path\n"
        "from zarvell_lab.host import mail\n"
        f"report = mail.mailbox_bytes(mail.build_report(*{REPORT!r}, from_addr={SENDER!r}))\n"
        "box = mail.Mailbox(Path(sys.argv[1]), 'batch-1')\n"
        "for _ in range(3): box.add(report)\n"
        "print('added', flush=True)\n"
        "time.sleep(60)\n"), str(tmp_path)], stdout=subprocess.PIPE, text=True)
    try:
        assert writer.stdout.readline() == "added\n"
        assert _lock_seen_from_another_process(tmp_path / "batch-1.mbox") == "held"
    finally:
        writer.send_signal(signal.SIGKILL)
        writer.communicate()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["batch-1.mbox"]
    assert _lock_seen_from_another_process(tmp_path / "batch-1.mbox") == "free"
    assert len(mailbox.mbox(tmp_path / "batch-1.mbox")) == 3
