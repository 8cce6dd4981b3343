"""The `zarvell-lab` command line."""

from __future__ import annotations

import argparse
import os
import re
import signal
import sys

from . import interrupts
from .commands import COMMANDS
from .commands.common import host_options

PROG = "zarvell-lab"


class Parser(argparse.ArgumentParser):
    """argparse, with a refusal in one line and values such as "-5,0,5" taken as values."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        # A grid may start with a negative number; no option of ours looks like one.
        self._negative_number_matcher = re.compile(r"^-\.?\d[\d.,:eE+-]*$")

    def error(self, message):
        self.exit(2, f"{self.prog}: error: {message} (see {self.prog} --help)\n")


def _version() -> str:
    from .live import lab_version

    return lab_version()


def build_parser() -> argparse.ArgumentParser:
    parser = Parser(
        prog=PROG, description="Run the Zarvell strategy on the reference host: estimates, "
        "base-unit search and live runs on a simulated table.")
    parser.add_argument("-V", "--version", action="version", version=f"%(prog)s {_version()}")
    sub = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)
    shared = host_options()
    for command in COMMANDS:
        p = sub.add_parser(command.NAME, help=command.HELP, description=command.HELP, parents=[shared])
        command.add_arguments(p)
        p.set_defaults(run=command.run)
    parser.commands = sub.choices
    return parser


def parse(parser, argv):
    """The options; an option the subcommand does not know is refused with a pointer to its own --help."""
    args, unknown = parser.parse_known_args(argv)
    if unknown:
        parser.commands[args.command].error(f"unrecognized arguments: {' '.join(unknown)}")
    return args


def main(argv=None) -> int:
    from .preflight import Refused

    args = parse(build_parser(), argv)
    try:
        with interrupts.stop_signals():  # SIGTERM and SIGHUP end the work as Ctrl-C does
            code = args.run(args)
        sys.stdout.flush()  # here, where a closed pipe is still ours to handle
        return code
    except BrokenPipeError:
        return _closed_pipe()
    except Refused as exc:  # input that makes no sense: like a usage error
        if args.debug:
            raise
        print(f"{PROG} {args.command}: error: {exc}", file=sys.stderr)
        return 2
    except KeyboardInterrupt as exc:
        print(f"{PROG}: interrupted" + (f" ({exc})" if isinstance(exc, interrupts.Stopped) else ""), file=sys.stderr)
        return interrupts.exit_code(exc)
    except Exception as exc:  # one line for the user; --debug for the traceback
        if args.debug:
            raise
        print(f"{PROG}: error: {_describe(exc)}", file=sys.stderr)
        return 1


def _closed_pipe() -> int:
    """The reader of our output went away (`zarvell-lab runs | head -1`): end quietly, and keep
    the interpreter's flush at exit from failing on the same pipe."""
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
    except (OSError, ValueError, AttributeError):  # no real stdout: nothing left to flush
        pass
    return 141  # as a shell reports a command ended by SIGPIPE


def _describe(exc: Exception) -> str:
    from .host.errors import HostError
    from .live import RunFailed
    from .strategy import StrategyNotInstalled

    if isinstance(exc, RunFailed) and isinstance(exc.cause, Exception):
        return _describe(exc.cause)
    text = " ".join(str(exc).split())
    if isinstance(exc, (HostError, StrategyNotInstalled)) or not text:
        return text or type(exc).__name__
    return f"{text} ({type(exc).__name__})"


def entry() -> None:
    """The command's process: `main`, then exit with its code. A Ctrl-C (or SIGTERM, SIGHUP)
    that comes as the process ends (the user's last of several) must not turn that code into
    death by the signal, which the interpreter's own handler, removed at exit, would."""
    try:
        code = main()
    except KeyboardInterrupt as exc:  # as main returned
        code = interrupts.exit_code(exc)
    finally:
        for signum in interrupts.STOP_SIGNALS:
            signal.signal(signum, signal.SIG_IGN)
    sys.exit(code)


if __name__ == "__main__":
    entry()
