"""A bad settings file or catalogue is named with the line, the key or the entry at fault, before anything runs."""

from importlib import resources

import pytest


@pytest.mark.parametrize(("text", "line", "message"), [
    ("data_dir = 5\n", 1, "data_dir must be a path in quotes, not 5"),
    ('# lab\n\nheadless = "yes"\n', 3, "headless must be true or false, not 'yes'"),
    ("smtp = 3\n", 1, "smtp must be a table ([smtp]), not 3"),
    ('[smtp]\nport = "25"\n', 2, "smtp.port must be a whole number from 1 to 65535, not '25'"),
    ('# port = 25\n[smtp]\nhost = "h"\nport = true\n', 4, "smtp.port must be a whole number from 1 to 65535, not True"),
    ('[smtp]\nsecurity = "tls"\n', 2, "smtp.security must be one of 'starttls', 'ssl', 'none', not 'tls'"),
    ("[smtp]\ntimeout = 0\n", 2, "smtp.timeout must be a number of seconds above 0, at most 86400 (a day), not 0"),
    ("[smtp]\ntimeout = inf\n", 2, "smtp.timeout must be a number of seconds above 0, at most 86400 (a day), not inf"),
    ("[smtp]\ntimeout = nan\n", 2, "smtp.timeout must be a number of seconds above 0, at most 86400 (a day), not nan"),
    ("[smtp]\ntimeout = 1e10\n", 2, "at most 86400 (a day), not 10000000000.0"),
    ('data_dir = "~zarvell-no-such-user/x"\n', 1,
     "data_dir '~zarvell-no-such-user/x' is not a usable path: could not determine home directory"),
    ('headless = true\ndata_dir = "a\\u0000b"\n', 2, "data_dir 'a\\x00b' is not a usable path: embedded null byte"),
    ('catalogue_path = "c\\u0000.toml"\n', 1, "catalogue_path 'c\\x00.toml' is not a usable path: embedded null byte"),
    ("[smtp]\nhost = 1\n", 2, "smtp.host must be a host name in quotes, not 1"),
    ('headless = true\ncolour = 1\n', 2, "unknown key colour"),
    ("[smtp]\nsender = 1\n", 2, "unknown key smtp.sender"),
    ("data_dir = \n", 1, "invalid value (column 12)"),
])
@pytest.mark.parametrize("command", [["runs"], ["play", "--speed", "max"]])
def test_a_bad_settings_file_is_named_with_its_line_and_key(cli, tmp_path, text, line, message, command):
    path = tmp_path / "settings.toml"
    path.write_text(text)
    code, out, err = cli(*command, "--settings", path)
    assert (code, out) == (1, "")
    assert err.count("\n") == 1 and err.startswith(f"zarvell-lab: error: settings file {path}, line {line}: ")
    assert message in err and "Error)" not in err


def test_a_data_folder_in_the_environment_that_is_no_path_is_named(cli, monkeypatch):
    monkeypatch.setenv("ZARVELL_LAB_HOME", "~zarvell-no-such-user/lab")
    code, out, err = cli("runs")
    assert (code, out) == (1, "")
    assert err == ("zarvell-lab: error: $ZARVELL_LAB_HOME '~zarvell-no-such-user/lab' is not a usable path: "
                   "could not determine home directory\n")


BUILT_IN = resources.files("zarvell_lab.host").joinpath("catalogue.toml").read_text(encoding="utf-8")
EUROPEAN = "table 'European Roulette' of 'Aldermere Casino'"


@pytest.mark.parametrize(("change", "message"), [
    (("max_bets = [50, 100, 150, 200, 300, 1000, 2000]", "max_bets = [50, 100, 150, 200, 300, nan, 2000]"),
     f"{EUROPEAN}: max_bets must hold finite amounts above 0, not nan"),
    (("max_bets = [50, 100, 150, 200, 300, 1000, 2000]", "max_bets = [50, 100, 150, 200, 300, 1000, inf]"),
     f"{EUROPEAN}: max_bets must hold finite amounts above 0, not inf"),
    (("base_units = [0.2, 0.5, 1, 2]", "base_units = [0.2, nan, 1, 2]"),
     f"{EUROPEAN}, currency EUR: base_units must hold finite amounts above 0, not nan"),
    (("base_units = [0.2, 0.5, 1, 2]", "base_units = [0.2, -1]"),
     f"{EUROPEAN}, currency EUR: base_units must hold finite amounts above 0, not -1"),
    (("chips = [0.2, 0.5, 1, 2, 5, 25, 100, 500]", 'chips = ["0.2", "0.5"]'),
     f"{EUROPEAN}, currency EUR: chips must hold finite amounts above 0, not '0.2'"),
    (("chips = [0.2, 0.5, 1, 2, 5, 25, 100, 500]", "chips = [0.005, 0.5]"),
     f"{EUROPEAN}, currency EUR: chips: chip 0.005 is not a whole number of cents"),
    (("chips = [0.2, 0.5, 1, 2, 5, 25, 100, 500]", 'chips = "0.2"'),
     f"{EUROPEAN}, currency EUR: chips must be a list of amounts, not '0.2'"),
    (("zero_returns_half_even_money = true", 'zero_returns_half_even_money = "no"'),
     "table 'French Roulette Taable' of 'Aldermere Casino': zero_returns_half_even_money must be true or false"),
    ((BUILT_IN, BUILT_IN + "\n[casinos.x]\ntables = 3\n"), "casino 'x': tables must be tables"),
    ((BUILT_IN, "not a catalogue [["), ", line 1: not TOML: expected '=' after a key in a key/value pair (column 5)"),
    ((BUILT_IN, BUILT_IN + "\n[casinos.\"Aldermere Casino\"\n"), ", line 55: not TOML: "),
])
@pytest.mark.parametrize("command", [["tables"], ["compare", "--no-plot"]])
def test_a_bad_catalogue_is_named_with_its_entry_before_anything_runs(cli, data, tmp_path, change, message, command):
    path = tmp_path / "catalogue.toml"
    old, new = change
    assert old in BUILT_IN
    path.write_text(BUILT_IN.replace(old, new, 1))
    code, out, err = cli(*command, *data, "--catalogue", path)
    assert (code, out) == (1, "")
    assert err.count("\n") == 1 and err.startswith(f"zarvell-lab: error: catalogue file {path}")
    assert message in err and "Error)" not in err
