"""Time of the page's answer with the module's choice (`POST /api/answer?module=1`) against the same
search on the command line, at the same amounts.

    python bench/bench_answer.py [--repeat N] [--amounts BALANCE GOAL MAX_LOSS]

Figures, best of N, in one process: `compare` with the module's choice as the command line runs it
(the module's namespace holding the reference host itself); the page's answer with the module computed
afresh, as the server computes it in a worker thread with its per-thread bindings installed, after the
plain answer for the same amounts (the page asks for that one first, at every change); the same answer
asked again for the same amounts and table; and the ratio of the fresh answer to the command line's. Run it
from a source tree to time that tree (`cd TREE && python bench/bench_answer.py`), alternating trees
for a before and after.
"""

import contextlib
import io
import random
import sys
import tempfile
import threading

from timing import best_time, machine, repeat_parser

TABLE = ("Aldermere Casino", "French Roulette Taable", "EUR")


def in_thread(work):
    """`work()` in a thread of its own, as the server runs an answer."""
    failed = []

    def run():
        try:
            work()
        except BaseException as exc:  # noqa: BLE001  (raised again in the caller)
            failed.append(exc)

    thread = threading.Thread(target=run)
    thread.start()
    thread.join()
    if failed:
        raise failed[0]


def main() -> int:
    parser = repeat_parser(__doc__)
    parser.add_argument("--amounts", type=float, nargs=3, default=(100.0, 20.0, 50.0),
                        metavar=("BALANCE", "GOAL", "MAX_LOSS"))
    args = parser.parse_args()

    from zarvell_lab import analysis
    from zarvell_lab.host.catalogue import Catalogue
    from zarvell_lab.host.settings import Settings
    from zarvell_lab.strategy import load_zarvell
    from zarvell_lab.web import answer as answers
    from zarvell_lab.web import binding, forms
    from zarvell_lab.web.lab import Lab

    print(f"{machine()}; tree {analysis.__file__.rpartition('/zarvell_lab/')[0]}")
    balance, goal, max_loss = args.amounts
    words = io.StringIO()
    with tempfile.TemporaryDirectory() as data:
        zarvell = load_zarvell()
        lab = Lab(zarvell, Settings.in_dir(__import__("pathlib").Path(data)), Catalogue.builtin())

        def command_line():
            random.seed(1)
            with lab.session(), contextlib.redirect_stdout(words):
                analysis.compare(*TABLE, balance, goal, max_loss, zarvell=zarvell)

        cli = best_time(args.repeat, lambda: in_thread(command_line))
        body = dict(zip(("casino", "table", "currency"), TABLE), initial_balance=str(balance), goal=str(goal),
                    max_loss=str(max_loss))
        params = forms.parse("answer", body, lab.catalogue, ["Zarvell"])
        binding.install(zarvell)
        try:
            def page():
                random.seed(1)
                with contextlib.redirect_stdout(words):
                    result = answers.answer(lab, params, True)
                assert result["module_choice"] is not None, result

            def forget():
                """The module's pass not kept yet; the plain answer just asked, as the page does."""
                kept = getattr(lab, "module_choices", None)
                if kept is not None:
                    kept.__init__()
                in_thread(lambda: answers.answer(lab, params, False))

            fresh = best_time(args.repeat, lambda: in_thread(page), before=forget)
            again = best_time(args.repeat, lambda: in_thread(page))
        finally:
            binding.uninstall(zarvell)
    print(f"balance {balance:g}, goal +{goal:g}, max loss {max_loss:g} at {TABLE[1]}; best of {args.repeat}")
    for what, seconds in (("the command line's compare with the module", cli),
                          ("the page's answer with the module, afresh", fresh),
                          ("the same answer asked again", again)):
        print(f"{what:<46} {seconds * 1000:>8.1f} ms")
    print(f"{'afresh / command line':<46} {fresh / cli:>8.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
