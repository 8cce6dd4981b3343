"""Where the host keeps its records and how it mails; read from an optional TOML file."""

from __future__ import annotations

import os
import re
import sys
import tomllib
from dataclasses import dataclass, field, replace
from pathlib import Path

from .errors import HostError

PASSWORD_ENV = "ZARVELL_LAB_SMTP_PASSWORD"


class SettingsError(HostError, ValueError):
    """A settings file that cannot be used: the message names the file, the line and the key."""
SETTINGS_ENV = "ZARVELL_LAB_SETTINGS"
HOME_ENV = "ZARVELL_LAB_HOME"
SECURITY_MODES = ("starttls", "ssl", "none")


@dataclass(frozen=True)
class SmtpSettings:
    host: str | None = None
    port: int = 587
    security: str = "starttls"
    username: str | None = None
    password: str | None = field(default=None, repr=False)
    timeout: float = 30.0

    def __post_init__(self):
        if self.security not in SECURITY_MODES:
            raise ValueError(f"smtp security must be one of {', '.join(SECURITY_MODES)}, not {self.security!r}")
        if not isinstance(self.port, int) or not 0 < self.port < 65536:
            raise ValueError(f"smtp port must be 1 to 65535, not {self.port!r}")


@dataclass(frozen=True)
class Settings:
    data_dir: Path
    db_path: Path
    outbox_dir: Path
    graph_dir: Path
    smtp: SmtpSettings = field(default_factory=SmtpSettings)
    catalogue_path: Path | None = None
    headless: bool | None = None  # None: decide from the presence of a display

    @classmethod
    def in_dir(cls, data_dir: str | Path, **overrides) -> Settings:
        data_dir = Path(data_dir)
        paths = dict(
            data_dir=data_dir,
            db_path=data_dir / "records.sqlite3",
            outbox_dir=data_dir / "outbox",
            graph_dir=data_dir / "graphs",
        )
        paths.update({k: v for k, v in overrides.items() if v is not None})
        return cls(**paths)

    @classmethod
    def load(cls, path: str | Path | None = None, data_dir: str | Path | None = None, environ=os.environ) -> Settings:
        """Settings from `path`, else $ZARVELL_LAB_SETTINGS, else the user's config file if present."""
        if path is None:
            path = environ.get(SETTINGS_ENV) or None
            if path is None and default_settings_file(environ).is_file():
                path = default_settings_file(environ)
        values = _read(Path(path)) if path is not None else {}
        smtp = values.pop("smtp", {})
        if data_dir is None:
            data_dir = values.pop("data_dir", None) or default_data_dir(environ)
        else:
            values.pop("data_dir", None)
        password = environ.get(PASSWORD_ENV) or smtp.pop("password", None)
        smtp.pop("password", None)
        settings = cls.in_dir(data_dir, **values)
        return replace(settings, smtp=SmtpSettings(**smtp, password=password))


_PATH_KEYS = {"data_dir", "db_path", "outbox_dir", "graph_dir", "catalogue_path"}


def _is_text(value) -> bool:
    return isinstance(value, str) and value.strip() != ""


def _is_port(value) -> bool:
    return isinstance(value, int) and not isinstance(value, bool) and 0 < value < 65536


# A mail exchange that has not answered in a day will not; beyond this, socket timeouts and the
# clock's deadlines overflow.
MAX_TIMEOUT = 86400


def _is_seconds(value) -> bool:
    return isinstance(value, (int, float)) and not isinstance(value, bool) and 0 < value <= MAX_TIMEOUT


# key -> (test, what a valid value is), for the messages
_SMTP_KEYS = {
    "host": (_is_text, "a host name in quotes"),
    "port": (_is_port, "a whole number from 1 to 65535"),
    "security": (lambda v: v in SECURITY_MODES, f"one of {', '.join(map(repr, SECURITY_MODES))}"),
    "username": (_is_text, "a user name in quotes"),
    "password": (lambda v: isinstance(v, str), "a password in quotes"),
    "timeout": (_is_seconds, f"a number of seconds above 0, at most {MAX_TIMEOUT} (a day)"),
}
_TOP_KEYS = {
    **{key: (_is_text, "a path in quotes") for key in _PATH_KEYS},
    "headless": (lambda v: isinstance(v, bool), "true or false"),
    "smtp": (lambda v: isinstance(v, dict), "a table ([smtp])"),
}


def _line_of(text: str, key: str, table: str | None) -> int | None:
    """The line (from 1) where `key` is set, in `[table]` when given, else at the top."""
    in_table = table is None
    for number, line in enumerate(text.splitlines(), 1):
        header = re.match(r"\s*\[\s*([^\]]+?)\s*\]", line)
        if header:
            in_table = header.group(1) == table
        elif in_table and re.match(rf"\s*{re.escape(key)}\s*=", line):
            return number
    return None


def _problem(path: Path, text: str, key: str, table: str | None, message: str) -> SettingsError:
    line = _line_of(text, key, table)
    if line is None and table is not None:
        line = _line_of(text, table, None)  # smtp = 3, not a table
    where = f", line {line}" if line is not None else ""
    return SettingsError(f"settings file {path}{where}: {message}")


def _check(path: Path, text: str, values: dict, keys: dict, table: str | None = None) -> None:
    prefix = f"{table}." if table else ""
    for key in values:
        if key not in keys:
            raise _problem(path, text, key, table, f"unknown key {prefix}{key} "
                                                   f"(known: {', '.join(prefix + k for k in sorted(keys))})")
    for key, value in values.items():
        test, wanted = keys[key]
        if not test(value):
            raise _problem(path, text, key, table, f"{prefix}{key} must be {wanted}, not {value!r}")


def _read(path: Path) -> dict:
    try:
        text = path.read_text(encoding="utf-8")
    except OSError as exc:
        raise SettingsError(f"cannot read settings file {path}: {exc.strerror}") from None
    except UnicodeDecodeError:
        raise SettingsError(f"settings file {path}: not UTF-8 text") from None
    try:
        data = tomllib.loads(text)
    except tomllib.TOMLDecodeError as exc:
        found = re.fullmatch(r"(.*) \(at line (\d+), column (\d+)\)", str(exc))
        if found is None:
            raise SettingsError(f"settings file {path}: {exc}") from None
        what, line, column = found.groups()
        raise SettingsError(f"settings file {path}, line {line}: {what[0].lower()}{what[1:]} (column {column}); "
                            "a value is a number, true or false, or text in quotes") from None
    _check(path, text, data, _TOP_KEYS)
    _check(path, text, data.get("smtp", {}), _SMTP_KEYS, "smtp")
    for key in sorted(_PATH_KEYS & set(data)):
        try:
            # Relative paths are taken from the settings file's folder, not the current one.
            data[key] = (path.parent / Path(data[key]).expanduser()).resolve()
        except (RuntimeError, ValueError, OSError) as exc:  # ~nobody, a NUL byte, a loop of links
            raise _problem(path, text, key, None, f"{key} {data[key]!r} is not a usable path: "
                                                  f"{_reason(exc)}") from None
    return data


def _reason(exc: Exception) -> str:
    text = getattr(exc, "strerror", None) or str(exc)
    return text[:1].lower() + text[1:].rstrip(".")


def default_data_dir(environ=os.environ) -> Path:
    if environ.get(HOME_ENV):
        try:
            return Path(environ[HOME_ENV]).expanduser()
        except RuntimeError as exc:  # ~nobody
            raise SettingsError(f"${HOME_ENV} {environ[HOME_ENV]!r} is not a usable path: {_reason(exc)}") from None
    if sys.platform == "win32" and environ.get("LOCALAPPDATA"):
        return Path(environ["LOCALAPPDATA"]) / "zarvell-lab"
    base = environ.get("XDG_DATA_HOME") or Path.home() / ".local" / "share"
    return Path(base) / "zarvell-lab"


def default_settings_file(environ=os.environ) -> Path:
    if sys.platform == "win32" and environ.get("APPDATA"):
        return Path(environ["APPDATA"]) / "zarvell-lab" / "settings.toml"
    base = environ.get("XDG_CONFIG_HOME") or Path.home() / ".config"
    return Path(base) / "zarvell-lab" / "settings.toml"
