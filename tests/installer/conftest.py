import importlib.util
import os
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


# The capabilities that let a process write, search or chown files whatever
# their permission bits and owners say.
OVERRIDES = ("dac_override", "dac_read_search", "fowner", "chown")


@pytest.fixture(scope="session")
def unprivileged(tmp_path_factory):
    """A command prefix that runs a program without the capabilities that
    override file permissions and ownership. It is tried on a read-only file
    first, so that no test passes only because it could write anyway."""
    if os.geteuid() == 0:
        if shutil.which("setpriv") is None:
            pytest.skip("setpriv is needed to drop root's override capabilities")
        prefix = ["setpriv", "--bounding-set=" + ",".join("-" + c for c in OVERRIDES)]
    else:
        prefix = []
    probe = tmp_path_factory.mktemp("probe") / "read-only"
    probe.write_text("x")
    probe.chmod(0o444)
    code = f"try:\n    open({str(probe)!r}, 'r+')\nexcept PermissionError:\n    print('refused')\n"
    tried = subprocess.run([*prefix, sys.executable, "-c", code], capture_output=True, text=True,
                           timeout=60)
    if tried.stdout != "refused\n":
        pytest.skip(f"cannot run without the override capabilities here: {tried.stderr.strip()}")
    return prefix


@pytest.fixture(scope="session")
def run_at_import():
    """The installer's run at import, in a fresh interpreter (after `setup`,
    behind the command `prefix`), on `folder` as the frozen build's folder;
    returns what it printed."""
    return run_installer


def run_installer(folder, prefix=(), setup=""):
    code = f"import sys\nsys._MEIPASS = {str(folder)!r}\n{textwrap.dedent(setup)}\nimport {MODULE}\n"
    result = subprocess.run([*prefix, sys.executable, "-c", code],
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise AssertionError(f"exit {result.returncode}: {result.stderr}")
    return result.stdout
