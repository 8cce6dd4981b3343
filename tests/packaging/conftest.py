"""Builds with the project's own make targets, into temporary folders: the
wheel and sdist (`make wheel`) and the frozen sample host (`make frozen`)."""
from importlib import resources

import pytest

from packaging_support import make


@pytest.fixture(scope="session")
def dist(tmp_path_factory):
    folder = tmp_path_factory.mktemp("dist")
    out = make("wheel", DIST_DIR=folder)
    (wheel,) = folder.glob("zarvell-*.whl")
    (sdist,) = folder.glob("zarvell-*.tar.gz")
    return dict(wheel=wheel, sdist=sdist, make_output=out)


@pytest.fixture(scope="session")
def frozen(tmp_path_factory):
    work = tmp_path_factory.mktemp("frozen")
    make("frozen", DIST_DIR=work / "dist", FROZEN_DIR=work / "apps", FREEZE_VENV=work / "venv",
         FREEZE_WORK=work / "work")
    return work / "apps"


@pytest.fixture
def sample_page():
    return resources.files("zarvell_lab.host").joinpath("ui", "index.html").read_text(encoding="utf-8")
