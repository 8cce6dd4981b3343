"""The subcommands; each module has NAME, HELP, add_arguments(parser) and run(args) -> exit code."""

from . import compare, estimate, exact, install_ui, optimal, play, runs, serve, tables, tour

COMMANDS = [compare, estimate, optimal, exact, play, runs, tables, install_ui, serve, tour]
