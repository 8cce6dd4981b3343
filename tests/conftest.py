"""What every test folder shares about the process the suite runs in."""
import signal


def pytest_configure(config):
    # A suite started in the background by a shell without job control
    # inherits Ctrl-C ignored, and every interpreter it starts would too: the
    # tests of Ctrl-C would then see a user who cannot press it. Restore the
    # interpreter's own handler, which its children reset to the default.
    if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
        signal.signal(signal.SIGINT, signal.default_int_handler)
