"""Errors the host raises into the strategy; the command line shows their text."""


class HostError(Exception):
    """A host operation could not do what was asked."""


class UnknownTable(HostError, LookupError):
    """Casino, table or currency is not in the catalogue."""


class NoChipCombination(HostError, ValueError):
    """The table's chips cannot make an amount exactly."""


class InvalidAddress(HostError, ValueError):
    """An e-mail address that is not a single plain mailbox."""


class TableClosed(HostError):
    """The simulated table ended its session (guards against endless runs)."""
