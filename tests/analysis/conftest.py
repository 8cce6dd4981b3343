"""The analyses, called as the faces call them and through the command line."""
from support.fixtures import cli, data, isolated_host, zarvell  # noqa: F401  (fixtures of this folder)
