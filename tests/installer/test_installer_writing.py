"""How the new page reaches the disk: replaced in one step where the system
allows it, rewritten in place where it does not, refused where the user may
not write it, and never left empty, short or with a file of ours beside it."""
import builtins
import errno
import os
import shutil
import signal
import subprocess
import sys
import types

import pytest

ANCHOR = '<option value="Halvarine">Halvarine</option> '
OPTION = " " * 44 + '<option value="Zarvell">Zarvell</option>'
CODE = f"\n{OPTION}\n"
PAGE = f"<select>\n    {ANCHOR}\n    <option>Quillon</option>\n</select>\n"
EDITED = PAGE.replace(f"{ANCHOR}\n", f"{ANCHOR}\n{OPTION}\n")


def error_line(number, path=None):
    where = f": '{path}'" if path else ""
    return f"An error occurred: [Errno {number}] {os.strerror(number)}{where}\n"


def ui_folder(tmp_path, page_text=PAGE):
    folder = tmp_path / "ui"
    folder.mkdir()
    (folder / "index.html").write_text(page_text)
    return folder


@pytest.mark.parametrize("page_mode, folder_mode, owner, edited", [
    (0o444, 0o755, None, False),
    (0o444, 0o555, None, False),
    (0o644, 0o555, None, True),
    (0o666, 0o755, (1234, 2345), True),
], ids=["read-only-page", "read-only-page-and-folder", "read-only-folder", "another-owners-page"])
def test_permissions_hold_for_a_user_who_cannot_override_them(
        tmp_path, unprivileged, run_at_import, page_mode, folder_mode, owner, edited):
    folder = ui_folder(tmp_path)
    page = folder / "index.html"
    if owner:
        if os.geteuid() != 0:
            pytest.skip("only root can give a page to another owner")
        os.chown(page, *owner)
    page.chmod(page_mode)
    folder.chmod(folder_mode)
    try:
        printed = run_at_import(folder, unprivileged)
    finally:
        folder.chmod(0o755)
    assert printed == ("" if edited else error_line(errno.EACCES, page))
    assert page.read_text() == (EDITED if edited else PAGE)
    status = page.stat()
    assert status.st_mode & 0o7777 == page_mode
    if owner:
        assert (status.st_uid, status.st_gid) == owner
    assert os.listdir(folder) == ["index.html"]


def mount_namespace():
    """The command prefix of a private mount namespace, or a skip."""
    prefix = ["unshare", "-m", "--propagation", "private"]
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("mount"):
        pytest.skip("bind mounts need root, unshare and mount")
    if subprocess.run([*prefix, "true"], capture_output=True, timeout=60).returncode != 0:
        pytest.skip("no private mount namespace here")
    return prefix


def test_a_page_mounted_on_its_own_is_rewritten_in_place(tmp_path):
    prefix = mount_namespace()
    source = tmp_path / "source.html"
    source.write_text(PAGE)
    folder = ui_folder(tmp_path, "not yet mounted\n")
    run = f"import sys\nsys._MEIPASS = {str(folder)!r}\nimport Add_strategy_Zarvell\n"
    script = 'mount --bind "$1" "$2" && exec "$3" -c "$4"'
    result = subprocess.run(
        [*prefix, "sh", "-c", script, "sh", str(source), str(folder / "index.html"), sys.executable, run],
        capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout == ""
    assert source.read_text() == EDITED
    assert os.listdir(folder) == ["index.html"]


def refusing(number):
    """An os function that fails as the system's do, naming its first path."""
    def refuse(path, *args, **kwargs):
        raise OSError(number, os.strerror(number), path)
    return refuse


def os_with(**overrides):
    return types.SimpleNamespace(**{**vars(os), **overrides})


class FullDisk:
    """A file whose writes find no room."""

    def __init__(self, file):
        self.file = file

    def write(self, text):
        raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))

    def close(self):
        self.file.close()


def open_where_creating(fault):
    def open(path, mode="r", *args, **kwargs):
        if mode == "x":
            return fault(builtins.open(path, mode, *args, **kwargs))
        return builtins.open(path, mode, *args, **kwargs)
    return open


def refused_creation(file):
    file.close()
    os.remove(file.name)
    raise OSError(errno.EACCES, os.strerror(errno.EACCES), file.name)


@pytest.mark.parametrize("rebound", [
    {"os": os_with(replace=refusing(errno.EBUSY))},
    {"os": os_with(replace=refusing(errno.EXDEV))},
    {"os": os_with(chown=refusing(errno.EPERM))},
    {"os": os_with(chmod=refusing(errno.EPERM))},
    {"open": open_where_creating(refused_creation)},
    {"open": open_where_creating(FullDisk)},
], ids=["mounted-page", "other-file-system", "owner-refused", "mode-refused", "creation-refused",
        "no-room-for-a-copy"])
def test_where_our_file_is_refused_the_page_is_rewritten_in_place(
        installer, tmp_path, capsys, monkeypatch, rebound):
    page = tmp_path / "index.html"
    page.write_text(PAGE)
    for name, value in rebound.items():
        monkeypatch.setattr(installer, name, value, raising=False)
    installer.add_code_after_line(str(page), CODE, ANCHOR)
    assert capsys.readouterr().out == ""
    assert page.read_text() == EDITED
    assert os.listdir(tmp_path) == ["index.html"]


@pytest.mark.skipif(not hasattr(os, "pathconf"), reason="no name length limit to ask for")
def test_a_name_too_long_for_ours_is_rewritten_in_place(installer, tmp_path, capsys):
    page = tmp_path / ("p" * (os.pathconf(tmp_path, "PC_NAME_MAX") - 5))
    page.write_text(PAGE)
    installer.add_code_after_line(str(page), CODE, ANCHOR)
    assert capsys.readouterr().out == ""
    assert page.read_text() == EDITED
    assert os.listdir(tmp_path) == [page.name]


# Rewritten with one-character line ends (as on POSIX), the second page comes
# out shorter than it was, so the old text's end must be cut off.
@pytest.mark.parametrize("before, after", [
    (PAGE, EDITED),
    (PAGE.replace("\n", "\r\n") + "<br>\r\n" * 100, EDITED + "<br>\n" * 100),
], ids=["longer", "shorter"])
def test_a_page_with_several_names_keeps_them_all(installer, tmp_path, capsys, before, after):
    page = tmp_path / "index.html"
    page.write_bytes(before.encode())
    other = tmp_path / "copy.html"
    os.link(page, other)
    installer.add_code_after_line(str(page), CODE, ANCHOR)
    assert capsys.readouterr().out == ""
    assert os.path.samefile(page, other) and page.stat().st_nlink == 2
    expected = after.replace("\n", os.linesep).encode()
    assert other.read_bytes() == expected
    assert sorted(os.listdir(tmp_path)) == ["copy.html", "index.html"]


def test_the_file_of_a_killed_run_is_removed_by_the_next(tmp_path, run_at_import):
    folder = ui_folder(tmp_path)
    killed = ("import os, signal\n"
              "os.replace = lambda *args: os.kill(os.getpid(), signal.SIGKILL)\n")
    with pytest.raises(AssertionError, match=f"exit {-signal.SIGKILL}"):
        run_at_import(folder, setup=killed)
    assert len(os.listdir(folder)) == 2
    assert run_at_import(folder) == ""
    assert (folder / "index.html").read_text() == EDITED
    assert os.listdir(folder) == ["index.html"]


@pytest.mark.parametrize("leftover", ["read-only file", "link"])
def test_a_leftover_is_removed_and_never_followed(installer, tmp_path, capsys, leftover):
    page = tmp_path / "index.html"
    page.write_text(PAGE)
    elsewhere = tmp_path / "elsewhere.txt"
    elsewhere.write_text("kept\n")
    stale = tmp_path / ".index.html.zarvell.tmp"
    if leftover == "link":
        stale.symlink_to(elsewhere)
    else:
        stale.write_text(PAGE[:12])
        stale.chmod(0o444)
    installer.add_code_after_line(str(page), CODE, ANCHOR)
    assert capsys.readouterr().out == ""
    assert page.read_text() == EDITED
    assert elsewhere.read_text() == "kept\n"
    assert sorted(os.listdir(tmp_path)) == ["elsewhere.txt", "index.html"]


@pytest.mark.parametrize("names", [1, 2])
def test_a_write_that_finds_no_room_keeps_the_page(tmp_path, run_at_import, names):
    pytest.importorskip("resource")
    original = PAGE + f"<!-- {'x' * 3000} -->\n"
    folder = ui_folder(tmp_path, original)
    page = folder / "index.html"
    if names == 2:
        os.link(page, tmp_path / "copy.html")
    # Room for the page as it is, not for the option line.
    limit = page.stat().st_size + 10
    printed = run_at_import(folder, setup=(
        "import resource\n"
        f"resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, {limit}))\n"))
    assert printed == error_line(errno.EFBIG)
    assert page.read_text() == original
    assert page.stat().st_nlink == names
    assert os.listdir(folder) == ["index.html"]
