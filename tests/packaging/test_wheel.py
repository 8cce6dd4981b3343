"""The wheel installs and works where nothing can be built, and the sdist
builds the same wheel again."""
import json
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import zipfile
from pathlib import Path

import pytest

from packaging_support import OPTION_LINE, estimate, lines_after_anchor, plain_env

pytestmark = pytest.mark.slow

SUFFIX = sysconfig.get_config_var("EXT_SUFFIX")
MODULES = {f"Zarvell{SUFFIX}", f"Add_strategy_Zarvell{SUFFIX}", f"zarvell_lab/_exact{SUFFIX}"}
# Every manylinux system has them; auditwheel checks that their symbol versions fit the tag.
SYSTEM_LIBRARIES = {"libc.so.6", "libm.so.6", "ld-linux-x86-64.so.2", "libgcc_s.so.1", "libstdc++.so.6"}
BUNDLED = "zarvell.libs/"  # where auditwheel puts the libraries it copies into the wheel
BUILD_TOOLS = ["cc", "c++", "gcc", "g++", "clang", "clang++", "cmake", "ninja", "make"]


def members(wheel):
    """The files in the wheel (auditwheel adds entries for folders)."""
    with zipfile.ZipFile(wheel) as archive:
        return {name for name in archive.namelist() if not name.endswith("/")}


def test_the_wheel_holds_the_modules_under_their_platform_names(dist):
    names = members(dist["wheel"])
    assert MODULES <= names
    assert not any(name.startswith("zarvell_lab/native/") for name in names)
    assert not any(name.endswith("plain_rules.py") for name in names)  # the tests' oracle stays with them


@pytest.mark.skipif(sys.platform != "linux", reason="manylinux is the Linux wheels' tag")
def test_the_linux_wheel_is_manylinux_and_brings_what_the_system_does_not(dist, tmp_path):
    from elftools.elf.dynamic import DynamicSection
    from elftools.elf.elffile import ELFFile

    tag = re.search(r"-cp312-cp312-(manylinux_\d+_\d+_x86_64)\.whl$", dist["wheel"].name).group(1)
    show = subprocess.run([Path(sys.prefix, "bin", "auditwheel"), "show", dist["wheel"]],
                          capture_output=True, text=True, check=True).stdout
    show = " ".join(show.split())
    assert f'is consistent with the following platform tag: "{tag}"' in show
    assert "external shared libraries are required" not in show
    with zipfile.ZipFile(dist["wheel"]) as archive:
        archive.extractall(tmp_path)
    bundled = {path.name for path in (tmp_path / BUNDLED).glob("*.so*")}
    for name in MODULES:
        with open(tmp_path / name, "rb") as stream:
            dynamic = next(s for s in ELFFile(stream).iter_sections() if isinstance(s, DynamicSection))
            needed = {tag.needed for tag in dynamic.iter_tags("DT_NEEDED")}
            runpath = [path for tag in dynamic.iter_tags("DT_RUNPATH") for path in tag.runpath.split(":")]
            runpath += [path for tag in dynamic.iter_tags("DT_RPATH") for path in tag.rpath.split(":")]
        assert needed <= SYSTEM_LIBRARIES | bundled, name
        # The modules find what the wheel brings beside themselves, never on the build machine.
        assert all(path.startswith("$ORIGIN") for path in runpath), (name, runpath)


def test_the_wheel_runs_in_a_fresh_venv_without_build_tools(dist, tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", venv], check=True)
    env = plain_env(tmp_path, [venv / "bin"])
    assert [tool for tool in BUILD_TOOLS if shutil.which(tool, path=env["PATH"])] == []

    def run(*command):
        return subprocess.run(command, capture_output=True, text=True, check=True, env=env, cwd=tmp_path,
                              timeout=600).stdout

    run(venv / "bin" / "python", "-m", "pip", "install", "--no-index", "--no-deps", "--only-binary", ":all:",
        dist["wheel"])
    installed = json.loads(run(venv / "bin" / "python", "-m", "pip", "list", "--format", "json"))
    assert {p["name"] for p in installed} == {"pip", "zarvell"}

    found = estimate(venv / "bin" / "python", tmp_path / "fresh-data", env=env, cwd=tmp_path)
    assert found == estimate(sys.executable, tmp_path / "dev-data", cwd=tmp_path)
    assert 0 < found["simulator_estimate"] < 100

    run(venv / "bin" / "zarvell-lab", "install-ui", tmp_path / "ui")
    assert lines_after_anchor((tmp_path / "ui" / "index.html").read_text())[0] == OPTION_LINE


def test_the_sdist_builds_the_same_wheel(dist, tmp_path):
    with tarfile.open(dist["sdist"]) as archive:
        tops = {Path(name).parts[1] for name in archive.getnames() if len(Path(name).parts) > 1}
        archive.extractall(tmp_path / "src", filter="data")
    assert not tops & {"build", "dist", ".venv", ".git"}
    (source,) = (tmp_path / "src").iterdir()
    subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "-q",
                    "-C", f"build-dir={tmp_path / 'build'}", "-w", tmp_path / "out", source],
                   capture_output=True, text=True, check=True, cwd=tmp_path, timeout=1200)
    (rebuilt,) = (tmp_path / "out").glob("zarvell-*.whl")
    assert members(rebuilt) == members(dist["wheel"])
