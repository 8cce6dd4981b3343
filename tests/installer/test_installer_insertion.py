"""The three insertion functions, called in this process on small files."""
import inspect
import locale
import os
import pydoc
import subprocess
import sys
import tempfile
import textwrap
import traceback
import types
from pathlib import Path

import pytest
from hypothesis import given, strategies as st

NOT_FOUND = "Target line '{}' not found in file. Code not added.\n"


def written(text):
    """What a text-mode write of `text` leaves on disk on this platform."""
    return text.replace("\n", os.linesep).encode(locale.getencoding())


def runtime_error_text(action):
    try:
        action()
    except Exception as error:
        return f"An error occurred: {error}\n"
    raise AssertionError("the action did not fail")


def edit(installer, function, path, code, anchor):
    result = getattr(installer, function)(str(path), code, anchor)
    assert result is None
    return path.read_bytes()


@pytest.mark.parametrize("function, before, code, anchor, after", [
    ("add_code_after_line", b"abc\ndef\n", "\nX\n", "b", "abc\nX\ndef\n"),
    ("add_code_after_line", b"abc\r\ndef\r\n", "\nX\n", "b", "abc\nX\ndef\n"),
    ("add_code_after_line", b"abc\rdef\r", "\nX\n", "b", "abc\nX\ndef\n"),
    ("add_code_after_line", b"abc\ndef", "\nX\n", "def", "abc\ndef\nX\n"),
    ("add_code_after_line", b"a1\na2\n", "\nX\n", "a", "a1\nX\na2\n"),
    ("add_code_after_line", b"  <b> tail  \nz\n", "\nX\n", "<b>", "  <b> tail  \nX\nz\n"),
    ("add_code_after_line", b"abc\ndef\n", "X\n", "abc", "abcX\ndef\n"),
    # The following lines go before the text once and are not copied again.
    ("add_code_after_two_lines", b"a\nT\nb\nc\n", "X\n", "T", "a\nT\nb\nX\nc\n"),
    ("add_code_after_two_lines", b"T1\nT2\nz\n", "X\n", "T", "T1\nT2\nX\nz\n"),
    ("add_code_after_two_lines", b"a\nT\n", "X\n", "T", "a\nT\nX\n"),
    ("add_code_after_two_lines", b"a\nT", "X\n", "T", "a\nTX\n"),
    ("add_code_after_three_lines", b"T\n1\n2\n3\n4\n", "X\n", "T", "T\n1\n2\n3\nX\n4\n"),
    ("add_code_after_three_lines", b"T\n1\n2\n3", "\nX\n", "T", "T\n1\n2\n3\nX\n"),
    ("add_code_after_three_lines", b"T\n1\n2\n", "X\n", "T", "T\nX\n1\n2\n"),
], ids=[
    "lf", "crlf", "cr", "last-line-without-lf", "anchor-twice", "anchor-mid-line",
    "text-joined-onto-anchor", "two", "two-anchor-in-placed-line", "two-anchor-last",
    "two-anchor-last-without-lf", "three", "three-exactly-three-follow", "three-too-few-follow",
])
def test_insertion(installer, tmp_path, capsys, function, before, code, anchor, after):
    page = tmp_path / "page.html"
    page.write_bytes(before)
    assert edit(installer, function, page, code, anchor) == written(after)
    assert capsys.readouterr().out == ""
    assert os.listdir(tmp_path) == ["page.html"]


@pytest.mark.parametrize("function", [
    "add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"])
@pytest.mark.parametrize("before, anchor", [
    (b"", "a"),
    (b"abc\ndef\n", "abd"),
    (b"abc\n", "ABC"),
], ids=["empty", "absent", "other-case"])
def test_missing_anchor_leaves_the_file_alone(installer, tmp_path, capsys, function, before, anchor):
    page = tmp_path / "page.html"
    page.write_bytes(before)
    mtime = page.stat().st_mtime_ns
    assert edit(installer, function, page, "X\n", anchor) == before
    assert capsys.readouterr().out == NOT_FOUND.format(anchor)
    assert page.stat().st_mtime_ns == mtime


def test_calling_twice_inserts_twice_newest_first(installer, tmp_path):
    page = tmp_path / "page.html"
    page.write_bytes(b"anchor\nend\n")
    installer.add_code_after_line(str(page), "\nfirst\n", "anchor")
    installer.add_code_after_line(str(page), "\nsecond\n", "anchor")
    assert page.read_bytes() == written("anchor\nsecond\nfirst\nend\n")


def undecodable():
    data = b"ok\n\xff\xfe\xc3\n"
    try:
        data.decode(locale.getencoding())
    except UnicodeDecodeError:
        return data
    pytest.skip(f"every byte decodes in {locale.getencoding()}")


def page_with(data):
    def setup(folder):
        (folder / "page.html").write_bytes(data() if callable(data) else data)
        return folder / "page.html"
    return setup


@pytest.mark.parametrize("setup, anchor", [
    (lambda folder: folder / "missing.html", "a"),
    (lambda folder: folder, "a"),
    (page_with(undecodable), "ok"),
    (page_with(b"abc\n"), 7),
], ids=["missing", "directory", "undecodable", "anchor-not-a-string"])
def test_errors_are_printed_in_the_runtimes_words(installer, tmp_path, capsys, setup, anchor):
    path = setup(tmp_path)
    before = sorted(os.listdir(tmp_path))
    content = path.read_bytes() if path.is_file() else None

    def as_python_does():
        with open(path) as file:
            lines = file.readlines()
        [anchor in line for line in lines]

    expected = runtime_error_text(as_python_does)
    assert installer.add_code_after_line(str(path), "X\n", anchor) is None
    assert capsys.readouterr().out == expected
    assert sorted(os.listdir(tmp_path)) == before
    if content is not None:
        assert path.read_bytes() == content


def failing_os(error):
    def replace(*args):
        raise error
    proxy = types.SimpleNamespace(**vars(os))
    proxy.replace = replace
    return proxy


# A move the system refuses (an OSError) is not a failure: the page is then
# rewritten in place (test_installer_writing.py).
@pytest.mark.parametrize("code, os_module, raised, printed", [
    (42, os, None, "An error occurred: write() argument must be str, not int\n"),
    ("\nX\n", failing_os(LookupError("no move today")), None, "An error occurred: no move today\n"),
    ("\nX\n", failing_os(KeyboardInterrupt()), KeyboardInterrupt, ""),
], ids=["write-fails", "move-fails", "move-interrupted"])
def test_a_failed_rewrite_keeps_the_page_and_leaves_nothing_behind(
        installer, tmp_path, capsys, monkeypatch, code, os_module, raised, printed):
    page = tmp_path / "page.html"
    page.write_bytes(b"anchor\nend\n")
    monkeypatch.setattr(installer, "os", os_module)
    if raised:
        with pytest.raises(raised):
            installer.add_code_after_line(str(page), code, "anchor")
    else:
        installer.add_code_after_line(str(page), code, "anchor")
    assert capsys.readouterr().out == printed
    assert page.read_bytes() == b"anchor\nend\n"
    assert os.listdir(tmp_path) == ["page.html"]


@pytest.mark.parametrize("mode", [
    0o640,
    pytest.param(0o444, marks=pytest.mark.skipif(
        os.geteuid() != 0, reason="only a user who may override permissions writes a read-only page")),
])
def test_permission_bits_and_owner_are_kept(installer, tmp_path, mode):
    page = tmp_path / "page.html"
    page.write_bytes(b"anchor\n")
    page.chmod(mode)
    if os.geteuid() == 0:
        os.chown(page, 1234, 2345)
    installer.add_code_after_line(str(page), "\nX\n", "anchor")
    status = page.stat()
    assert oct(status.st_mode & 0o7777) == oct(mode)
    if os.geteuid() == 0:
        assert (status.st_uid, status.st_gid) == (1234, 2345)
    assert page.read_bytes() == written("anchor\nX\n")


def test_a_linked_page_stays_a_link_and_its_target_is_edited(installer, tmp_path):
    (tmp_path / "real").mkdir()
    (tmp_path / "ui").mkdir()
    target = tmp_path / "real" / "index.html"
    target.write_bytes(b"anchor\n")
    link = tmp_path / "ui" / "index.html"
    link.symlink_to(os.path.relpath(target, link.parent))
    installer.add_code_after_line(str(link), "\nX\n", "anchor")
    assert link.is_symlink() and link.resolve() == target
    assert target.read_bytes() == written("anchor\nX\n")
    assert os.listdir(tmp_path / "real") == ["index.html"]
    assert os.listdir(tmp_path / "ui") == ["index.html"]


@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit, GeneratorExit])
def test_interrupts_and_exit_requests_reach_the_caller(installer, tmp_path, capsys, monkeypatch, error):
    def open(*args):
        raise error()
    monkeypatch.setattr(installer, "open", open, raising=False)
    with pytest.raises(error) as caught:
        installer.add_code_after_two_lines(str(tmp_path / "page.html"), "X\n", "a")
    assert capsys.readouterr().out == ""
    names = [frame.name for frame in traceback.extract_tb(caught.value.__traceback__)]
    assert "Add_strategy_Zarvell.add_code_after_two_lines" in names


def test_names_resolve_in_the_module_namespace_at_each_call(installer, tmp_path, capsys, monkeypatch):
    page = tmp_path / "page.html"
    page.write_bytes(b"anchor\n")
    printed = []
    monkeypatch.setattr(installer, "print", printed.append, raising=False)
    installer.add_code_after_line(str(page), "\nX\n", "nowhere")
    assert printed == [NOT_FOUND.format("nowhere").rstrip("\n")]
    assert capsys.readouterr().out == ""


F = "add_code_after_line"


@pytest.mark.parametrize("args, kwargs, message", [
    ((), {}, f"{F}() takes exactly 3 positional arguments (0 given)"),
    (("p", "c"), {}, f"{F}() takes exactly 3 positional arguments (2 given)"),
    (("p", "c", "t", "x"), {}, f"{F}() takes exactly 3 positional arguments (4 given)"),
    (("p",), {"target_line": "t"}, f"{F}() takes exactly 3 positional arguments (1 given)"),
    (("p", "c"), {"nope": 1}, f"{F}() takes exactly 3 positional arguments (2 given)"),
    (("p", "c"), {"target_line": "t", "nope": 1}, f"{F}() got an unexpected keyword argument 'nope'"),
    (("p", "c", "t"), {"file_path": "p"}, f"{F}() got multiple values for keyword argument 'file_path'"),
])
def test_argument_errors_are_raised_not_printed(installer, capsys, args, kwargs, message):
    with pytest.raises(TypeError) as caught:
        installer.add_code_after_line(*args, **kwargs)
    assert str(caught.value) == message
    assert capsys.readouterr().out == ""


def test_keywords_that_are_not_strings(installer):
    _testcapi = pytest.importorskip("_testcapi")
    with pytest.raises(TypeError, match=r"^add_code_after_three_lines\(\) keywords must be strings$"):
        _testcapi.pyobject_vectorcall(installer.add_code_after_three_lines, ("p", "c", "t", 1), (1,))


def test_arguments_by_keyword_in_any_order(installer, tmp_path):
    page = tmp_path / "page.html"
    page.write_bytes(b"anchor\n")
    installer.add_code_after_line(target_line="anchor", code_to_add="\nX\n", file_path=page)
    assert page.read_bytes() == written("anchor\nX\n")


@given(
    lines=st.lists(st.text(alphabet="ab ", max_size=4).map(lambda s: s + "\n"), max_size=6),
    last=st.text(alphabet="ab ", max_size=3),
    anchor=st.text(alphabet="ab ", min_size=1, max_size=2),
    code=st.text(alphabet="X\n", max_size=3),
)
def test_first_matching_line_receives_the_text(installer, lines, last, anchor, code):
    lines = lines + ([last] if last else [])
    with tempfile.TemporaryDirectory() as folder:
        page = Path(folder) / "page.html"
        page.write_bytes("".join(lines).encode())
        installer.add_code_after_line(str(page), code, anchor)
        matches = [i for i, line in enumerate(lines) if anchor in line]
        if matches:
            k = matches[0]
            expected = "".join(lines[:k]) + lines[k].rstrip("\n") + code + "".join(lines[k + 1:])
            assert page.read_bytes() == written(expected)
        else:
            assert page.read_bytes() == "".join(lines).encode()


@pytest.mark.parametrize("function, after", [
    ("add_code_after_line", "a\nanchorX\nb\nc\nd\n"),
    ("add_code_after_two_lines", "a\nanchor\nb\nX\nc\nd\n"),
    ("add_code_after_three_lines", "a\nanchor\nb\nc\nd\nX\n"),
])
def test_lines_that_empty_the_list_being_scanned(tmp_path, function, after):
    """Each line's test for the anchor clears the list readlines() gave; the
    scan goes on over the lines as read. In a child process, since reading
    freed lines would end this one."""
    page = tmp_path / "page.html"
    page.write_bytes(b"a\nanchor\nb\nc\nd\n")
    (tmp_path / "unpacked").mkdir()
    code = textwrap.dedent(f"""
        import builtins, sys
        sys._MEIPASS = {str(tmp_path / "unpacked")!r}
        import Add_strategy_Zarvell as installer
        read = []

        class Line(str):
            def __contains__(self, text):
                read.clear()
                return str.__contains__(self, text)

        class Page:
            def __init__(self, path):
                self.path = path
            def readlines(self):
                with builtins.open(self.path) as file:
                    read[:] = [Line(line) for line in file]
                return read
            def close(self):
                pass

        def open(path, mode="r"):
            return Page(path) if mode == "r" else builtins.open(path, mode)

        installer.open = open
        print("edit")
        installer.{function}({str(page)!r}, "X\\n", "anchor")
    """)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split("edit\n")[1] == ""
    assert page.read_bytes() == written(after)


@pytest.mark.parametrize("function", ["add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines"])
def test_help_and_inspect_show_the_three_parameters(installer, function):
    f = getattr(installer, function)
    signature = inspect.signature(f)
    assert tuple(signature.parameters) == ("file_path", "code_to_add", "target_line")
    assert {p.kind for p in signature.parameters.values()} == {inspect.Parameter.POSITIONAL_OR_KEYWORD}
    assert f.__doc__ is None
    assert pydoc.render_doc(f, renderer=pydoc.plaintext).splitlines()[-1].strip() == f"{function}{signature}"
