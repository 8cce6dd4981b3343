import pytest

from zarvell_lab.host import corvane
from zarvell_lab.host.plotvane import LiveGraph, has_display

pytest.importorskip("matplotlib")
PNG = b"\x89PNG\r\n\x1a\n"


def test_headless_graph_leaves_a_png_named_after_the_run(session):
    graph = LiveGraph("Live Stats", "zarvell", "assets/Corvane_logo.ico", 100.0)  # no such icon here
    spins, balances = [0], [100.0]
    graph.update_graph("zarvell", [0], [100.0], 0)
    graph.keep_alive()
    for spin, balance in enumerate([99.0, 101.0, 98.0, 104.0], start=1):
        spins.append(spin)
        balances.append(balance)
        graph.update_graph("zarvell", spins, balances, 1.0)
        graph.keep_alive()
    corvane.save_data(["06/05/2024", "Aldermere Casino", "Zarvell", 1, 100.0, 4.0, 104.0, "Won", "00:02:00"])
    graph.run()

    assert graph.png_path.read_bytes().startswith(PNG)
    assert graph.png_path.name == f"run-{session.last_run_id}.png"
    assert session.records.run(session.last_run_id)["graph_path"] == str(graph.png_path)


@pytest.mark.parametrize(("environ", "platform", "expected"), [
    ({}, "linux", False),
    ({"DISPLAY": ":0"}, "linux", True),
    ({"WAYLAND_DISPLAY": "wayland-0"}, "linux", True),
    ({}, "win32", True),
])
def test_display_detection(environ, platform, expected):
    assert has_display(environ, platform) is expected
