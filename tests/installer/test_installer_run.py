"""The run at import, each in a fresh interpreter: it happens once per process."""
import json
import os

import pytest

ANCHOR = '<option value="Halvarine">Halvarine</option> '
OPTION_LINE = " " * 44 + '<option value="Zarvell">Zarvell</option>'

PAGE = (
    "<select id=\"strategy\">\n"
    f"{' ' * 44}<option value=\"Martens\">Martens</option>\n"
    f"{' ' * 44}{ANCHOR}\n"
    f"{' ' * 44}<option value=\"Quillon\">Quillon</option>\n"
    "</select>\n"
)


def page_lines(path):
    return path.read_text().split("\n")


def option_lines_after_anchor(path):
    lines = page_lines(path)
    after = lines[lines.index(" " * 44 + ANCHOR) + 1:]
    return [line for line in after if line == OPTION_LINE], after


def test_the_run_adds_the_option_beside_the_module_and_leaves_its_names(host):
    page = host.folder / "index.html"
    page.write_text(PAGE)
    result = host("""
        import json, os, Add_strategy_Zarvell as m
        names = list(vars(m))
        print(json.dumps({
            "names": names[names.index("__builtins__") + 1:],
            "modules": [m.os is os, m.sys is sys],
            "paths": [m.base_path, m.file_path_html, m.file_path_js],
            "code1": m.code1,
        }))
    """)
    found = json.loads(result.stdout)
    assert found["names"] == [
        "os", "sys", "add_code_after_line", "add_code_after_two_lines",
        "add_code_after_three_lines", "code1", "base_path", "file_path_html", "file_path_js",
    ]
    assert found["modules"] == [True, True]
    folder = str(host.folder)
    assert found["paths"] == [folder, os.path.join(folder, "index.html"), os.path.join(folder, "scripts.js")]
    assert found["code1"] == "\n" + OPTION_LINE + "\n"
    lines = page_lines(page)
    anchor = lines.index(" " * 44 + ANCHOR)
    assert lines[anchor + 1:anchor + 3] == [OPTION_LINE, ' ' * 44 + '<option value="Quillon">Quillon</option>']
    assert len(lines) == len(PAGE.split("\n")) + 1


@pytest.mark.parametrize("getattr_error, edited", [
    (None, "unpacked"),
    ("AttributeError", "beside"),
])
def test_the_frozen_builds_folder_wins_when_present(host, tmp_path, getattr_error, edited):
    unpacked = tmp_path / "unpacked"
    unpacked.mkdir()
    for folder in (unpacked, host.folder):
        (folder / "index.html").write_text(PAGE)
    if getattr_error:
        setup = f"def missing(name):\n    raise {getattr_error}(name)\nsys.__getattr__ = missing\n"
    else:
        setup = f"sys._MEIPASS = {str(unpacked)!r}\n"
    out = host(setup + "import Add_strategy_Zarvell as m\nprint(m.base_path)\n").stdout
    chosen = unpacked if edited == "unpacked" else host.folder
    other = host.folder if edited == "unpacked" else unpacked
    assert out == f"{chosen}\n"
    assert len(option_lines_after_anchor(chosen / "index.html")[0]) == 1
    assert (other / "index.html").read_text() == PAGE


def test_a_failing_lookup_of_the_frozen_folder_fails_the_import(host):
    (host.folder / "index.html").write_text(PAGE)
    host("""
        import traceback
        def broken(name):
            raise LookupError("no such table") if name == "_MEIPASS" else AttributeError(name)
        sys.__getattr__ = broken
        try:
            import Add_strategy_Zarvell
        except LookupError as error:
            assert "init Add_strategy_Zarvell" in "".join(traceback.format_exception(error))
        else:
            raise AssertionError("imported")
        assert "Add_strategy_Zarvell" not in sys.modules
        del sys.__getattr__
        import Add_strategy_Zarvell
    """)
    assert len(option_lines_after_anchor(host.folder / "index.html")[0]) == 1


def test_an_interrupt_during_the_insertion_fails_the_import(host):
    (host.folder / "index.html").write_text(PAGE)
    result = host("""
        import builtins, traceback
        real_open = builtins.open
        def interrupted(path, *args, **kwargs):
            if str(path).endswith("index.html"):
                raise KeyboardInterrupt
            return real_open(path, *args, **kwargs)
        builtins.open = interrupted
        try:
            import Add_strategy_Zarvell
        except KeyboardInterrupt as error:
            names = [frame.name for frame in traceback.extract_tb(error.__traceback__)]
            assert "init Add_strategy_Zarvell" in names, names
        else:
            raise AssertionError("imported")
        assert "Add_strategy_Zarvell" not in sys.modules
        builtins.open = real_open
        import Add_strategy_Zarvell
    """)
    assert result.stdout == ""
    assert len(option_lines_after_anchor(host.folder / "index.html")[0]) == 1


def test_one_insertion_per_process(host):
    page = host.folder / "index.html"
    page.write_text(PAGE)
    host("""
        import importlib, Add_strategy_Zarvell
        first = Add_strategy_Zarvell
        del sys.modules["Add_strategy_Zarvell"]
        import Add_strategy_Zarvell
        assert Add_strategy_Zarvell is first
        importlib.reload(Add_strategy_Zarvell)
    """)
    assert len(option_lines_after_anchor(page)[0]) == 1
    for _ in range(2):
        host("import Add_strategy_Zarvell")
    options, after = option_lines_after_anchor(page)
    assert after[:4] == [OPTION_LINE] * 3 + [' ' * 44 + '<option value="Quillon">Quillon</option>']


def test_the_run_reports_and_the_import_succeeds(host):
    missing = host("import Add_strategy_Zarvell").stdout
    assert missing == f"An error occurred: [Errno 2] No such file or directory: '{host.folder / 'index.html'}'\n"
    assert not (host.folder / "index.html").exists()

    without_blank = PAGE.replace(ANCHOR, ANCHOR.rstrip())
    (host.folder / "index.html").write_text(without_blank)
    out = host("import Add_strategy_Zarvell").stdout
    assert out == f"Target line '{ANCHOR}' not found in file. Code not added.\n"
    assert (host.folder / "index.html").read_text() == without_blank


def test_scripts_js_is_never_opened(host):
    (host.folder / "index.html").write_text(PAGE)
    (host.folder / "scripts.js").write_text("// the host's code\n")
    out = host("""
        opened = []
        sys.addaudithook(lambda event, args: event == "open" and opened.append(str(args[0])))
        import Add_strategy_Zarvell
        print("\\n".join(opened))
    """).stdout
    opened = [os.path.basename(path) for path in out.split("\n") if str(host.folder) in path]
    assert "index.html" in opened
    assert "scripts.js" not in opened


def test_a_second_interpreter_is_refused(host):
    (host.folder / "index.html").write_text(PAGE)
    out = host("""
        import Add_strategy_Zarvell, _testcapi
        _testcapi.run_in_subinterp(
            f"import sys; sys.path[:0] = {sys.path[:1]!r}\\n"
            "try:\\n    import Add_strategy_Zarvell\\nexcept ImportError as error:\\n    print(error, end='')\\n"
        )
    """).stdout
    assert out == "Interpreter change detected - this module can only be loaded into one interpreter per process."
    assert len(option_lines_after_anchor(host.folder / "index.html")[0]) == 1
