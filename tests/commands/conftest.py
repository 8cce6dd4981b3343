"""The command line as a user meets it, through `main` in this process."""
from support.fixtures import cli, closed_port, data, isolated_host, stop_signals, zarvell  # noqa: F401  (fixtures of this folder)
