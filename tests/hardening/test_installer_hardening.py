"""The installer's insertion functions: against a plain-Python reading of
their algorithm on random files, their argument binder against the binding
model, a fault at every file operation, and repeated calls without leaks."""
import builtins
import contextlib
import errno
import importlib
import io
import os
import subprocess
import sys
import tempfile
import textwrap

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import binding_model as model
from hardening_doubles import Injected, Ledger, assert_no_leak, vectorcall

MODULE = "Add_strategy_Zarvell"
FUNCTIONS = ("add_code_after_line", "add_code_after_two_lines", "add_code_after_three_lines")
SETTINGS = settings(max_examples=300, deadline=None, suppress_health_check=list(HealthCheck))


@pytest.fixture(scope="module")
def installer(tmp_path_factory):
    """The module in this process; its run at import edits nothing but an
    empty folder."""
    if MODULE in sys.modules:
        return sys.modules[MODULE]
    sys._MEIPASS = str(tmp_path_factory.mktemp("unpacked"))
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            return importlib.import_module(MODULE)
    finally:
        del sys._MEIPASS


@pytest.fixture(autouse=True)
def restore_installer_namespace(installer):
    saved = {name: vars(installer).get(name, None) for name in ("open", "os", "print")}
    yield
    for name, value in saved.items():
        if value is None:
            vars(installer).pop(name, None)
        else:
            setattr(installer, name, value)


def reference_insert(function, file_path, code_to_add, target_line):
    """The algorithm in Python: text mode both ways; a line placed before the
    text is passed over by the scan."""
    try:
        with open(file_path, "r") as f:
            lines = f.readlines()
        new_lines, found, i = [], False, 0
        while i < len(lines):
            line = lines[i]
            new_lines.append(line)
            if target_line in line and not found:
                if function == "add_code_after_line":
                    if line.endswith("\n"):
                        new_lines[-1] = line.rstrip("\n")
                elif function == "add_code_after_two_lines":
                    if i + 1 < len(lines):
                        i += 1
                        new_lines.append(lines[i])
                elif i + 3 < len(lines):
                    new_lines.extend(lines[i + 1:i + 4])
                    i += 3
                new_lines.append(code_to_add)
                found = True
            i += 1
        if not found:
            print(f"Target line '{target_line}' not found in file. Code not added.")
            return
        with open(file_path, "w") as f:
            f.writelines(new_lines)
    except Exception as error:
        print(f"An error occurred: {error}")


TEXT = st.text(alphabet="ab <>\t=é", max_size=8)
ENDS = st.sampled_from(["\n", "\r\n", "\r"])


@st.composite
def edits(draw):
    lines = draw(st.lists(st.tuples(TEXT, ENDS), max_size=8))
    body = "".join(text + end for text, end in lines)
    if draw(st.booleans()):
        body += draw(TEXT)  # no line end at the end
    if body and draw(st.booleans()):
        start = draw(st.integers(0, len(body) - 1))
        anchor = body[start:start + draw(st.integers(1, 4))].replace("\r", "").replace("\n", "")
    else:
        anchor = draw(TEXT)
    code = draw(st.sampled_from(["\n", ""])) + draw(TEXT) + draw(st.sampled_from(["\n", "", "\nz\n"]))
    return body, code, anchor or "a"


@SETTINGS
@given(st.sampled_from(FUNCTIONS), edits())
def test_insertion_against_the_reference(installer, function, edit):
    body, code, anchor = edit
    with tempfile.TemporaryDirectory() as folder:
        ours, theirs = os.path.join(folder, "ours.html"), os.path.join(folder, "theirs.html")
        for path in (ours, theirs):
            with open(path, "w", newline="") as f:
                f.write(body)
        printed = {}
        for path, run in ((ours, getattr(installer, function)),
                          (theirs, lambda *a: reference_insert(function, *a))):
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                assert run(path, code, anchor) is None
            printed[path] = out.getvalue().replace(path, "PATH")
        assert printed[ours] == printed[theirs]
        with open(ours, "rb") as a, open(theirs, "rb") as b:
            assert a.read() == b.read()
        assert sorted(os.listdir(folder)) == ["ours.html", "theirs.html"]


@SETTINGS
@given(st.sampled_from(FUNCTIONS), model.calls(model.INSERTION))
def test_binding_against_the_model(installer, function, call):
    nargs, names = call
    expected = model.bind(function, model.INSERTION, nargs, names)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "page.html")
        with open(path, "w") as f:
            f.write("anchor\nnext\n")
        values = {"file_path": path, "code_to_add": "\nX\n", "target_line": "anchor"}
        positional = [values[p] for p in model.INSERTION[:nargs]] + ["stray"] * (nargs - 3)
        keywords = []
        for k, name in enumerate(names):
            first = isinstance(name, str) and name in values and names.index(name) == k
            keywords.append((name, values[name] if first else "stray"))
        out = io.StringIO()
        with contextlib.redirect_stdout(out):
            if isinstance(expected, str):
                with pytest.raises(TypeError) as caught:
                    vectorcall(getattr(installer, function), positional, keywords)
                assert str(caught.value) == expected
                want = "anchor\nnext\n"
            else:
                assert vectorcall(getattr(installer, function), positional, keywords) is None
                want = {"add_code_after_line": "anchor\nX\nnext\n",
                        "add_code_after_two_lines": "anchor\nnext\n\nX\n",
                        "add_code_after_three_lines": "anchor\n\nX\nnext\n"}[function]
        assert out.getvalue() == ""
        with open(path) as f:
            assert f.read() == want


class Faulty:
    """Calls through to `target`, hitting the ledger first: callables come
    back wrapped, and so do the files that `open` returns."""

    def __init__(self, target, ledger, label):
        self._target, self._ledger, self._label = target, ledger, label

    def __getattr__(self, name):
        value = getattr(self._target, name)
        if name == "path":
            return Faulty(value, self._ledger, "os.path")
        if not callable(value):
            return value
        label = f"{self._label}.{name}"

        def call(*args, **kwargs):
            self._ledger.hit(label)
            result = value(*args, **kwargs)
            return Faulty(result, self._ledger, "file") if label == "open.open" else result
        return call


def faulty_namespace(installer, ledger):
    installer.os = Faulty(os, ledger, "os")
    installer.open = Faulty(builtins, ledger, "open").open


ORIGINAL = "<select>\n  <option>Halvarine</option> \n</select>\n"
# A page with one name is replaced through a file of ours; one with two is
# rewritten in place.
LAYOUTS = {"one name": ["index.html"], "two names": ["copy.html", "index.html"]}


def reset(folder, layout):
    page = folder / "index.html"
    page.write_text(ORIGINAL)
    if layout == "two names" and not (folder / "copy.html").exists():
        os.link(page, folder / "copy.html")


def assert_whole(folder, layout, text):
    assert (folder / "index.html").read_text() == text
    assert sorted(os.listdir(folder)) == LAYOUTS[layout]
    if layout == "two names":
        assert os.path.samefile(folder / "index.html", folder / "copy.html")


def edit_under(installer, ledger, folder, function="add_code_after_line"):
    path = os.path.join(folder, "index.html")
    faulty_namespace(installer, ledger)
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        result = getattr(installer, function)(path, "\n  <option>Zarvell</option>\n",
                                              "<option>Halvarine</option> ")
    return result, out.getvalue(), path


class SystemFaults(Ledger):
    """A Ledger whose fault is an OSError, as the system raises."""

    def hit(self, name, call=None):
        try:
            super().hit(name, call)
        except Injected as fault:
            self.raised = OSError(errno.EIO, str(fault))
            raise self.raised from None


@pytest.mark.parametrize("faults", [Ledger, SystemFaults], ids=["ordinary", "system"])
@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("function", FUNCTIONS)
def test_a_fault_at_every_file_operation_leaves_the_page_whole(
        installer, tmp_path, function, layout, faults):
    reset(tmp_path, layout)
    counting = Ledger()
    edit_under(installer, counting, str(tmp_path), function)
    edited = (tmp_path / "index.html").read_text()
    assert {"open.open", "file.readlines", "file.write"} <= set(counting.names())
    assert ("os.replace" in counting.names()) == (layout == "one name")
    reported = set()
    for k in range(1, counting.count + 1):
        reset(tmp_path, layout)
        ledger = faults(k)
        result, printed, path = edit_under(installer, ledger, str(tmp_path), function)
        assert result is None
        if printed:
            assert printed == f"An error occurred: {ledger.raised}\n", ledger.raised
            assert_whole(tmp_path, layout, ORIGINAL)
        else:
            # The system refused a step with our own file: rewritten in place.
            assert faults is SystemFaults and layout == "one name", ledger.raised
            assert_whole(tmp_path, layout, edited)
        reported.add(bool(printed))
    assert reported == ({True, False} if faults is SystemFaults and layout == "one name" else {True})
    print(f"{function}, {layout}: {counting.count} file operations faulted", file=sys.stderr)


@pytest.mark.parametrize("layout", LAYOUTS)
def test_an_interrupt_at_any_file_operation_reaches_the_caller(installer, tmp_path, layout):
    reset(tmp_path, layout)
    counting = Ledger()
    edit_under(installer, counting, str(tmp_path))
    for k in range(1, counting.count + 1):
        reset(tmp_path, layout)
        ledger = Ledger(k)
        ledger.hit = interrupting(ledger.hit, k)
        with pytest.raises(KeyboardInterrupt):
            edit_under(installer, ledger, str(tmp_path))
        assert_whole(tmp_path, layout, ORIGINAL)


def interrupting(hit, k):
    count = [0]

    def hit_or_interrupt(name):
        count[0] += 1
        if count[0] == k:
            raise KeyboardInterrupt(name)
    return hit_or_interrupt


def test_a_closed_stdout_for_the_report_line_is_raised(installer, tmp_path):
    stdout = io.StringIO()
    stdout.close()
    with contextlib.redirect_stdout(stdout), pytest.raises(ValueError) as caught:
        installer.add_code_after_line(str(tmp_path / "missing.html"), "x", "y")
    # The failure that was being reported stays attached.
    assert isinstance(caught.value.__context__, FileNotFoundError)


@pytest.mark.parametrize("case", ["inserted", "in place", "not found", "missing file", "bad arguments"])
def test_repeated_calls_keep_memory_stable(installer, tmp_path, case):
    path = str(tmp_path / "index.html")
    if case == "in place":
        reset(tmp_path, "two names")
    anchor = "<option>Halvarine</option> " if case != "not found" else "absent"
    target = path if case != "missing file" else str(tmp_path / "gone.html")
    function = installer.add_code_after_line

    def call():
        with open(path, "w") as f:
            f.write(ORIGINAL)
        with contextlib.redirect_stdout(io.StringIO()):
            if case == "bad arguments":
                with pytest.raises(TypeError):
                    function(target, "x", anchor, colour=1)
            else:
                function(target, "\nx\n", anchor)

    # With the interpreter's allocator switched to malloc, tracemalloc sees
    # the interpreter's own file I/O keep memory (plain open() does too), so
    # only the object count is checked then.
    assert_no_leak(call, runs=300, count_bytes=os.environ.get("PYTHONMALLOC") != "malloc")


# AddressSanitizer does not follow a forced unwind: the frames it ends stay
# marked as live stack, and the next check in the thread reports them.
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer misreads the stack after a forced unwind")
@pytest.mark.parametrize("stuck_in", ["open", "os.replace", "write in place"])
def test_interpreter_exit_while_a_daemon_thread_is_inside_an_insertion(tmp_path, stuck_in):
    """At exit the interpreter ends a daemon thread that waits for it by
    unwinding the thread's stack: nothing of ours may stop that unwinding or
    touch the interpreter on its way, and the page stays whole."""
    page = tmp_path / "index.html"
    page.write_text(ORIGINAL)
    if stuck_in == "write in place":
        os.link(page, tmp_path / "copy.html")
    code = textwrap.dedent(f"""
        import builtins, os, sys, threading, time, types
        sys._MEIPASS = {str(tmp_path)!r}
        import Add_strategy_Zarvell as installer
        page = {str(page)!r}
        inside = threading.Event()

        def stuck(*args, **kwargs):
            inside.set()
            while True:
                time.sleep(0.001)

        class StuckWrite:
            def __init__(self, file):
                self.file = file
            def write(self, text):
                stuck()
            def close(self):
                self.file.close()

        def open_stuck_in_place(path, mode="r"):
            file = builtins.open(path, mode)
            return StuckWrite(file) if mode == "r+" else file

        stuck_in = {stuck_in!r}
        if stuck_in == "open":
            installer.open = stuck
        elif stuck_in == "os.replace":
            installer.os = types.SimpleNamespace(**{{**vars(os), "replace": stuck}})
        else:
            installer.open = open_stuck_in_place
        threading.Thread(target=installer.add_code_after_line,
                         args=(page, "\\nX\\n", "Halvarine"), daemon=True).start()
        inside.wait()
    """)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert page.read_text() == ORIGINAL
