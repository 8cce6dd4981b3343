"""The reference host: the operations `Corvane` and `Plotvane` offer a strategy,
on a simulated table with records, e-mail and a live graph."""

from .clock import VirtualClock, datetime_class
from .errors import HostError
from .session import HostSession, configure, current, use
from .settings import Settings, SmtpSettings

__all__ = ["HostError", "HostSession", "Settings", "SmtpSettings", "VirtualClock", "configure",
           "current", "datetime_class", "use"]
