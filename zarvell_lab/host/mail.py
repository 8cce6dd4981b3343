"""The end-of-run e-mail: built with the standard library, sent by SMTP or left in an outbox."""

from __future__ import annotations

import contextlib
import email.generator
import errno
import email.policy
import functools
import io
import ipaddress
import logging
import mailbox
import os
import re
import smtplib
import ssl
import uuid
from datetime import datetime
from email.headerregistry import HeaderRegistry
from email.message import EmailMessage
from email.utils import format_datetime, make_msgid
from pathlib import Path

from .errors import HostError, InvalidAddress

try:
    import fcntl
except ImportError:  # Windows: no record locks, as for `mailbox`
    fcntl = None
from .settings import SmtpSettings

log = logging.getLogger(__name__)

# One plain mailbox, local@domain: no display names, lists, comments or whitespace,
# so nothing a caller passes can add recipients or headers.
_ATOM = r"[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+"
_LABEL = r"[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
_ADDRESS = re.compile(rf"{_ATOM}(?:\.{_ATOM})*@{_LABEL}(?:\.{_LABEL})+")

TABLE_TIME_HEADER = "X-Zarvell-Table-Time"

REPORT_FIELDS = ("casino", "table", "result", "currency", "base_unit", "initial_balance",
                 "balance", "goal", "total_time", "strategy")


class _ParsedOnce(HeaderRegistry):
    """The standard header registry, each (name, value) parsed once: header objects are
    immutable, and the addresses, subjects and content headers of a batch's reports repeat."""

    def __init__(self):
        super().__init__()
        self._parsed = functools.lru_cache(maxsize=256)(super().__call__)

    def __call__(self, name, value):
        try:
            return self._parsed(name, value)
        except TypeError:  # unhashable
            return super().__call__(name, value)

    @functools.cache
    def __getitem__(self, name):
        # The standard registry makes a new class for every header it parses: one per name here.
        return super().__getitem__(name)

    def map_to_type(self, name, cls):
        type(self).__getitem__.cache_clear()
        super().map_to_type(name, cls)


_POLICY = email.policy.default.clone(header_factory=_ParsedOnce())


def check_address(address) -> str:
    if not isinstance(address, str) or len(address) > 254 or not _ADDRESS.fullmatch(address):
        raise InvalidAddress(f"not a single plain e-mail address: {address!r}")
    return address


def _one_line(value) -> str:
    # Header text from the host's identifiers: control characters become spaces.
    value = str(value)
    if value.isprintable() and "  " not in value and value[:1] != " " and value[-1:] != " " and len(value) <= 200:
        return value  # as it goes out: the only space a printable text can hold is " "
    return " ".join("".join(ch if ch.isprintable() else " " for ch in str(value)).split())[:200]


def build_report(casino, table, to_addr, result, currency, base_unit, initial_balance,
                 balance, goal, total_time, strategy, from_addr, now: datetime | None = None) -> EmailMessage:
    """The report. `now` is the time on the host's clock, the table's (which runs fast in the
    lab): it goes into its own header, beside `Date`, which is always the real time of writing."""
    msg = EmailMessage(policy=_POLICY)
    msg["From"] = check_address(from_addr)
    msg["To"] = check_address(to_addr)
    msg["Subject"] = _one_line(f"{strategy} run at {casino}, {table}: {result}")
    msg["Date"] = format_datetime(datetime.now().astimezone())
    if now is not None:
        msg[TABLE_TIME_HEADER] = format_datetime(now.astimezone())
    msg["Message-ID"] = make_msgid(domain=from_addr.rpartition("@")[2])
    values = dict(casino=casino, table=table, result=result, currency=currency, base_unit=base_unit,
                  initial_balance=initial_balance, balance=balance, goal=goal,
                  total_time=total_time, strategy=strategy)
    width = max(map(len, REPORT_FIELDS))
    lines = [f"{name.replace('_', ' '):<{width}}  {_one_line(values[name])}" for name in REPORT_FIELDS]
    msg.set_content("Report of a live run on the reference host.\n\n" + "\n".join(lines) + "\n")
    return msg


def write_outbox(msg: EmailMessage, outbox: Path, label: str = "report") -> Path:
    try:
        outbox.mkdir(parents=True, exist_ok=True)
        stamp = datetime.now().strftime("%Y%m%d-%H%M%S")
        safe = re.sub(r"[^A-Za-z0-9]+", "-", label).strip("-") or "report"
        path = outbox / f"{stamp}-{safe}-{uuid.uuid4().hex[:8]}.eml"
        data = msg.as_bytes()
        try:
            with open(path, "xb") as f:
                f.write(data)
        except BaseException:  # a full disk or a Ctrl-C mid-write: a part-written e-mail is none
            with contextlib.suppress(OSError):
                path.unlink(missing_ok=True)
            raise
    except OSError as exc:
        raise HostError(f"cannot write the e-mail to the outbox {outbox}: {exc.strerror}") from None
    return path


def mailbox_bytes(msg: EmailMessage) -> bytes:
    """The message as an mbox file holds it (headers unfolded, body lines "From " quoted):
    a batch keeps its reports so, not as message objects by the thousand."""
    buffer = io.BytesIO()
    email.generator.BytesGenerator(buffer, True, 0).flatten(msg)
    return buffer.getvalue()


# A batch's reports differ in the balance, the time the run took and the three headers of
# the moment they were written; the others are those of the first report with their result.
_OWN_LINES = ("balance", "total_time")
_OF_THE_MOMENT = ("Date", TABLE_TIME_HEADER, "Message-ID")
_UNFOLDED = _POLICY.clone(max_line_length=0)  # as `mailbox_bytes` writes headers


def report_bytes(casino, table, to_addr, result, currency, base_unit, initial_balance, balance, goal,
                 total_time, strategy, from_addr, now: datetime | None = None) -> bytes:
    """`mailbox_bytes(build_report(...))`, built once for the reports that share everything but
    the balance, the time taken and the headers of the moment: those are set into the first one.
    Only where the body stays plain text of short lines, which is then written as it is; any
    other report is built whole."""
    values = dict(casino=casino, table=table, to_addr=to_addr, result=result, currency=currency,
                  base_unit=base_unit, initial_balance=initial_balance, balance=balance, goal=goal,
                  total_time=total_time, strategy=strategy, from_addr=from_addr, now=now)
    own = [_body_line(name, _one_line(values[name])) for name in _OWN_LINES]
    if now is None or not all(line.isascii() and len(line) <= _POLICY.max_line_length for line in own) \
            or not isinstance(from_addr, str) or not isinstance(to_addr, str):
        return mailbox_bytes(build_report(**values))
    shape = _shape(from_addr, to_addr, _one_line(f"{strategy} run at {casino}, {table}: {result}"),
                   *(_one_line(values[name]) for name in REPORT_FIELDS if name not in _OWN_LINES))
    if shape is None:
        return mailbox_bytes(build_report(**values))
    moment = (format_datetime(datetime.now().astimezone()), format_datetime(now.astimezone()),
              make_msgid(domain=from_addr.rpartition("@")[2]))
    parts = list(shape)
    for slot, (name, value) in enumerate(zip(_OF_THE_MOMENT, moment)):
        parts[2 * slot + 1] = _moment_line(name, value)
    for slot, line in enumerate(own, start=len(_OF_THE_MOMENT)):
        parts[2 * slot + 1] = line.encode("ascii") + b"\n"
    return b"".join(parts)


# Values that the header parser gives back as they are, on one line: the table time
# (free text) as plain words, a message id of the form `make_msgid` makes. Not the Date,
# whose parser reads a year below 100 as one of this century or the last.
_AS_THEY_ARE = {
    TABLE_TIME_HEADER: re.compile(r"[!-~]+(?: [!-~]+)*"),
    "Message-ID": re.compile(r"<[0-9.]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*>"),
}


def _moment_line(name: str, value: str) -> bytes:
    plain = _AS_THEY_ARE.get(name)
    if plain is not None and plain.fullmatch(value) and "=?" not in value:
        return f"{name}: {value}\n".encode("ascii")  # parsing each costs more than the rest of the report
    return _parsed_line(name, value)


@functools.lru_cache(maxsize=16)
def _parsed_line(name: str, value: str) -> bytes:
    # The Date is the real time to the second: a batch writes hundreds of reports in one.
    return _UNFOLDED.fold_binary(*_POLICY.header_store_parse(name, value))


def _body_line(name: str, text: str) -> str:
    return f"{name.replace('_', ' '):<{max(map(len, REPORT_FIELDS))}}  {text}"


@functools.lru_cache(maxsize=64)
def _shape(from_addr, to_addr, subject, *texts) -> tuple | None:
    """The bytes of a report of these texts cut where its own lines go (every other part),
    or None if its body is not written as it is."""
    fields = [name for name in REPORT_FIELDS if name not in _OWN_LINES]
    values = dict(zip(fields, texts), balance="0", total_time="0")
    if any(_one_line(text) != text for text in texts):
        return None  # cut short at a space: a text that would not come out as it went in
    msg = build_report(from_addr=from_addr, to_addr=to_addr, now=datetime.now(), **values)
    # The subject is made again from the texts: the same only if they give it.
    if msg["Content-Transfer-Encoding"] != "7bit" or msg["Subject"] != subject:
        return None
    data = mailbox_bytes(msg)
    cuts = [f"\n{name}: ".encode("ascii") for name in _OF_THE_MOMENT]
    cuts += [f"\n{_body_line(name, values[name])}\n".encode("ascii") for name in _OWN_LINES]
    parts, start = [], 0
    for cut in cuts:  # in the order they come, each a whole line
        at = data.find(cut, max(start - 1, 0))  # from the line end before
        if at < 0:
            return None
        parts += [data[start:at + 1], b""]
        start = data.index(b"\n", at + 1) + 1
    parts.append(data[start:])
    return tuple(parts)


def write_mailbox(messages, outbox: Path, name: str) -> Path:
    """Many reports as one mbox file in the outbox, which any mail reader opens; a report
    is a message or its `mailbox_bytes`."""
    box = Mailbox(outbox, name)
    for msg in messages:
        box.add(msg)
    return box.close()


class Mailbox:
    """An mbox file of reports added one at a time, as they are made: each is handed to the
    system as it is added, so that a process that is killed leaves those before it whole.

    No mailbox cut short: when adding or closing fails, the file is as it was before the first
    report (or none), HostError says why, and `abandoned` holds the reports it had taken whole.

    The file is locked from its first report to its close with the system's record lock, the
    one mail programs take (`lockf`), and only with it: the system lets it go with the process
    however that ends, where a lock file held as long would be left behind by a killed batch.
    """

    def __init__(self, outbox: Path, name: str, start: bytes = b""):
        self.outbox = outbox
        self.path = outbox / f"{re.sub(r'[^A-Za-z0-9]+', '-', name).strip('-') or 'reports'}.mbox"
        self._start = start  # reports added elsewhere first, as that mailbox held them
        self._box = None
        self._lock: int | None = None  # the descriptor the file's lock is held on
        self._existed, self._size = True, None  # until known: leave the file alone
        self._end = 0
        self.abandoned = b""

    def open(self) -> None:
        """Take the file (and write the reports given as `start`) before the first report comes."""
        try:
            if self._box is None:
                self._open()
        except (OSError, mailbox.Error) as exc:
            self.abandoned = self.abandon()
            raise HostError(f"cannot write the e-mails to {self.path}: {exc}") from None

    def add(self, msg) -> None:
        try:
            if self._box is None:
                self._open()
            self._box.add(msg)
            self._end = self.path.stat().st_size  # the reports it holds whole end here
        except (OSError, mailbox.Error) as exc:
            self.abandoned = self.abandon()
            raise HostError(f"cannot write the e-mails to {self.path}: {exc}") from None

    def _open(self) -> None:
        self.outbox.mkdir(parents=True, exist_ok=True)
        self._existed = self.path.exists()
        self._size = self.path.stat().st_size if self._existed else 0
        if self._start:
            with open(self.path, "ab") as f:
                f.write(self._start)
            self._end = self._size + len(self._start)
        self._box = mailbox.mbox(self.path, create=True)
        self._lock = _locked(self.path)

    def _unlock(self) -> None:
        fd, self._lock = self._lock, None
        if fd is not None:
            with contextlib.suppress(OSError):
                os.close(fd)  # and with it the lock

    def close(self) -> Path | None:
        """The mailbox on the disk and unlocked: its path, or None when nothing was added."""
        if self._box is None:
            return None
        try:
            self._box.close()
        except (OSError, mailbox.Error) as exc:
            self.abandoned = self.abandon()
            raise HostError(f"cannot write the e-mails to {self.path}: {exc}") from None
        self._box = None
        self._unlock()
        return self.path

    def abandon(self) -> bytes:
        """Undo the mailbox; returns the reports it held whole, as the file held them."""
        box, self._box = self._box, None
        held = b""
        with contextlib.suppress(OSError):
            if self._size is not None and self._end > self._size:
                with open(self.path, "rb") as f:
                    f.seek(self._size)
                    held = f.read(self._end - self._size)
        if box is not None:
            with contextlib.suppress(OSError, mailbox.Error):
                box.close()
        with contextlib.suppress(OSError):
            if not self._existed:
                self.path.unlink(missing_ok=True)
            elif self._size is not None:
                os.truncate(self.path, self._size)
        self._unlock()
        self._end = 0
        return held


def _locked(path: Path) -> int | None:
    """A descriptor of `path` holding its record lock, as `mailbox` takes it; None where the
    system has none. Raises ExternalClashError when another process holds it. As every record
    lock, it goes when this process closes any descriptor of the file: nothing else here opens
    a mailbox while it is written."""
    if fcntl is None:
        return None
    fd = os.open(path, os.O_RDWR)
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError as exc:
        os.close(fd)
        if exc.errno in (errno.EAGAIN, errno.EACCES):
            raise mailbox.ExternalClashError(f"lockf: lock unavailable: {path}") from None
        raise
    except BaseException:
        os.close(fd)
        raise
    return fd


def is_loopback(host: str) -> bool:
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def send_smtp(msg: EmailMessage, smtp: SmtpSettings) -> str:
    """Send `msg`; returns a description of where it went (never the credentials)."""
    check_credentials_safe(smtp)
    where = f"smtp://{smtp.host}:{smtp.port}"
    client = smtplib.SMTP_SSL if smtp.security == "ssl" else smtplib.SMTP
    kwargs = {"context": ssl.create_default_context()} if smtp.security == "ssl" else {}
    try:
        with client(smtp.host, smtp.port, timeout=smtp.timeout, **kwargs) as conn:
            if smtp.security == "starttls":
                conn.starttls(context=ssl.create_default_context())
            if smtp.username:
                conn.login(smtp.username, smtp.password or "")
            conn.send_message(msg)
    except (OSError, smtplib.SMTPException) as exc:
        raise HostError(f"sending the e-mail via {where} failed: {_reason(exc)}") from None
    log.info("run report mailed via %s to %s", where, msg["To"])
    return where


def _reason(exc: Exception) -> str:
    # The server's reply or the OS error, never the arguments of the login exchange.
    if isinstance(exc, smtplib.SMTPResponseException):
        return f"{exc.smtp_code} {exc.smtp_error.decode(errors='replace')}"
    if isinstance(exc, OSError) and exc.strerror:
        return exc.strerror
    return type(exc).__name__


def check_credentials_safe(smtp: SmtpSettings) -> None:
    """Refuse settings that would send the login in the clear to another machine."""
    if smtp.host and smtp.username and smtp.security == "none" and not is_loopback(smtp.host):
        raise HostError(f"refusing to send SMTP credentials to {smtp.host} without TLS: "
                        "set smtp.security to \"starttls\" or \"ssl\"")
