"""One analysis layer under the two faces: the analyses and the reference host import
neither the command line nor the page, and the commands import no other command's
module round in a circle, nor the page (but `serve`, which starts it)."""

import ast
from pathlib import Path

import pytest

PACKAGE = Path(__file__).parents[2] / "zarvell_lab"


def module_name(path: Path) -> str:
    parts = path.relative_to(PACKAGE.parent).with_suffix("").parts
    return ".".join(parts[:-1] if parts[-1] == "__init__" else parts)


def imports(path: Path) -> set[str]:
    """The zarvell_lab modules a file imports anywhere in it, relative imports resolved."""
    name = module_name(path)
    package = name if path.name == "__init__.py" else name.rpartition(".")[0]
    found = set()
    for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
        if isinstance(node, ast.Import):
            found |= {alias.name for alias in node.names}
        elif isinstance(node, ast.ImportFrom):
            base = node.module or ""
            if node.level:
                anchor = package.rsplit(".", node.level - 1)[0] if node.level > 1 else package
                base = f"{anchor}.{base}" if base else anchor
            found.add(base)
            found |= {f"{base}.{alias.name}" for alias in node.names}
    return {m for m in found if m.split(".")[0] == "zarvell_lab"}


MODULES = {module_name(p): imports(p) for p in PACKAGE.rglob("*.py")}
FACES = ("zarvell_lab.commands", "zarvell_lab.web", "zarvell_lab.cli")


def under(module: str, prefix: str) -> bool:
    return module == prefix or module.startswith(prefix + ".")


def test_the_import_reader_sees_what_a_module_imports():
    assert "zarvell_lab.analysis" in MODULES["zarvell_lab.commands.compare"]
    assert "zarvell_lab.commands.common" in MODULES["zarvell_lab.commands.compare"]


@pytest.mark.parametrize("module", sorted(m for m in MODULES if not any(under(m, f) for f in FACES)))
def test_the_analyses_and_the_host_import_no_face(module):
    assert not {m for m in MODULES[module] if any(under(m, f) for f in FACES)}


def test_the_page_imports_no_command():
    assert not {m: found for m, found in MODULES.items() if under(m, "zarvell_lab.web")
                and any(under(i, "zarvell_lab.commands") for i in found)}


def test_the_commands_import_the_page_only_to_serve_it():
    reaching = {m for m, found in MODULES.items() if under(m, "zarvell_lab.commands")
                and any(under(i, "zarvell_lab.web") for i in found)}
    assert reaching <= {"zarvell_lab.commands.serve"}


def test_no_command_module_imports_one_that_imports_it_back():
    commands = {m: {i for i in found if under(i, "zarvell_lab.commands") and i != m and i in MODULES}
                for m, found in MODULES.items() if under(m, "zarvell_lab.commands")}

    def reach(start):
        seen, todo = set(), [start]
        while todo:
            for nxt in commands.get(todo.pop(), ()):
                if nxt not in seen and nxt != "zarvell_lab.commands":
                    seen.add(nxt)
                    todo.append(nxt)
        return seen

    assert [m for m in commands if m != "zarvell_lab.commands" and m in reach(m)] == []


def test_no_page_module_imports_one_that_imports_it_back():
    # What the jobs and the answers share (web.lab) sits below them: it is handed them, never imports them.
    page = {m: {i for i in found if i in MODULES and under(i, "zarvell_lab.web") and i != "zarvell_lab.web"}
            for m, found in MODULES.items() if under(m, "zarvell_lab.web")}

    def reach(start):
        seen, todo = set(), [start]
        while todo:
            for nxt in page.get(todo.pop(), ()):
                if nxt not in seen:
                    seen.add(nxt)
                    todo.append(nxt)
        return seen

    assert [m for m in page if m in reach(m)] == []
