import pytest

from zarvell_lab.host.settings import PASSWORD_ENV, Settings


def test_settings_file_with_relative_paths_and_password_from_the_environment(tmp_path):
    (tmp_path / "settings.toml").write_text(
        'data_dir = "lab"\nheadless = true\n'
        '[smtp]\nhost = "mail.example.org"\nport = 2525\nusername = "lab"\n')
    s = Settings.load(tmp_path / "settings.toml", environ={PASSWORD_ENV: "pw-from-env"})
    assert s.db_path == tmp_path / "lab" / "records.sqlite3"
    assert s.outbox_dir == tmp_path / "lab" / "outbox"
    assert (s.smtp.host, s.smtp.port, s.smtp.security, s.smtp.password) == ("mail.example.org", 2525, "starttls", "pw-from-env")
    assert "pw-from-env" not in repr(s)


@pytest.mark.parametrize(("text", "message"), [
    ("colour = 1\n", "unknown key colour"),
    ("[smtp]\nsecurity = \"tls\"\n", "security must be one of"),
    ("[smtp]\nport = 0\n", "port must be"),
    ("data_dir = \n", "settings file"),
])
def test_bad_settings_are_explained(tmp_path, text, message):
    (tmp_path / "s.toml").write_text(text)
    with pytest.raises(ValueError, match=message):
        Settings.load(tmp_path / "s.toml", environ={})


def test_defaults_follow_the_environment(tmp_path):
    s = Settings.load(environ={"ZARVELL_LAB_HOME": str(tmp_path), "XDG_CONFIG_HOME": str(tmp_path / "none")})
    assert s.db_path == tmp_path / "records.sqlite3"
    assert s.smtp.host is None
