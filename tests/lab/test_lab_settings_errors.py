"""A bad settings file is named with the line and the key at fault, before anything runs."""

import pytest


@pytest.mark.parametrize(("text", "line", "message"), [
    ("data_dir = 5\n", 1, "data_dir must be a path in quotes, not 5"),
    ('# lab\n\nheadless = "yes"\n', 3, "headless must be true or false, not 'yes'"),
    ("smtp = 3\n", 1, "smtp must be a table ([smtp]), not 3"),
    ('[smtp]\nport = "25"\n', 2, "smtp.port must be a whole number from 1 to 65535, not '25'"),
    ('# port = 25\n[smtp]\nhost = "h"\nport = true\n', 4, "smtp.port must be a whole number from 1 to 65535, not True"),
    ('[smtp]\nsecurity = "tls"\n', 2, "smtp.security must be one of 'starttls', 'ssl', 'none', not 'tls'"),
    ("[smtp]\ntimeout = 0\n", 2, "smtp.timeout must be a number of seconds above 0, not 0"),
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
