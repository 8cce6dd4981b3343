"""A bad settings file is named with the key at fault, before anything runs."""

import pytest


@pytest.mark.parametrize(("text", "message"), [
    ("data_dir = 5\n", "data_dir must be a path in quotes, not 5"),
    ('headless = "yes"\n', "headless must be true or false, not 'yes'"),
    ("smtp = 3\n", "smtp must be a table ([smtp]), not 3"),
    ('[smtp]\nport = "25"\n', "smtp.port must be a whole number from 1 to 65535, not '25'"),
    ("[smtp]\nport = true\n", "smtp.port must be a whole number from 1 to 65535, not True"),
    ('[smtp]\nsecurity = "tls"\n', "smtp.security must be one of 'starttls', 'ssl', 'none', not 'tls'"),
    ("[smtp]\ntimeout = 0\n", "smtp.timeout must be a number of seconds above 0, not 0"),
    ("[smtp]\nhost = 1\n", "smtp.host must be a host name in quotes, not 1"),
    ("colour = 1\n", "unknown keys colour"),
    ("[smtp]\nsender = 1\n", "unknown keys smtp.sender"),
    ("data_dir = \n", "Invalid value"),
])
@pytest.mark.parametrize("command", [["runs"], ["play", "--speed", "max"]])
def test_a_bad_settings_file_is_named_with_its_key(cli, tmp_path, text, message, command):
    path = tmp_path / "settings.toml"
    path.write_text(text)
    code, out, err = cli(*command, "--settings", path)
    assert (code, out) == (1, "")
    assert err.count("\n") == 1 and err.startswith(f"zarvell-lab: error: settings file {path}: ")
    assert message in err
