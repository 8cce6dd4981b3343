"""The package as a whole: its layers, its README, the shield against stop signals, the stake check."""
from support.fixtures import isolated_host, stop_signals, zarvell  # noqa: F401  (fixtures of this folder)
