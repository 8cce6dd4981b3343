import importlib.util
import shutil
import subprocess
import sys
import textwrap

import pytest

MODULE = "Add_strategy_Zarvell"


@pytest.fixture(scope="session")
def module_file():
    spec = importlib.util.find_spec(MODULE)
    assert spec is not None, f"{MODULE} is not built and installed"
    return spec.origin


@pytest.fixture(scope="session")
def installer(tmp_path_factory):
    """The module in this process. Its run at import is pointed at an empty
    folder, so it cannot touch anything beside the installed module."""
    if MODULE in sys.modules:
        return sys.modules[MODULE]
    sys._MEIPASS = str(tmp_path_factory.mktemp("unpacked"))
    try:
        return importlib.import_module(MODULE)
    finally:
        del sys._MEIPASS


@pytest.fixture
def host(tmp_path, module_file):
    """A host folder holding a copy of the built module, and a way to run code
    in a fresh interpreter that imports from there."""
    folder = tmp_path / "host"
    folder.mkdir()
    shutil.copy(module_file, folder)

    def run(code, check=True):
        prelude = f"import sys\nsys.path.insert(0, {str(folder)!r})\n"
        result = subprocess.run(
            [sys.executable, "-c", prelude + textwrap.dedent(code)],
            capture_output=True, text=True, timeout=120, cwd=tmp_path,
        )
        if check and result.returncode != 0:
            raise AssertionError(result.stderr)
        return result

    run.folder = folder
    return run
