"""Live play under faults: a fault at every call of a whole live run, and
answers of the wrong type from every host operation."""
import gc
import math
import sys

import pytest

import Zarvell
from hardening_doubles import Injected, Ledger, assert_reached_caller, install, traceback_names, watchdog

FRENCH = "French Roulette Taable"
# The table is busy twice, then one idle pass, then every outcome case: zero
# with the refund, a red win at a raised step, a dozen win, and red wins at
# step 0 up to the goal.
ANSWERS = {
    "light": [True, True, False],
    "can_bet": [False, True, True, True, True, True, True, True, True, True, True, True],
    "closed": [False],
    "results": [0, 3, 5, 1, 1],
}


def live_args(live=True):
    return ["casino " + str(1), FRENCH, "EUR" + "", float("1.0"), float("100.0"), float("3.0"),
            float("50.0"), 7, "to@" + "example.org", "v" + str(2), live]


def run(fail_at=None, live=True, **host):
    ledger = Ledger(fail_at)
    corvane = install(ledger, **ANSWERS, **host)
    Zarvell.Zarvell_Strategy(*live_args(live))
    return ledger, corvane


def test_the_script_covers_every_operation():
    ledger, host = run()
    assert set(ledger.names()) == {
        "time.time", "max_bets", "is_light", "mute", "speak_message", "time.sleep", "LiveGraph",
        "update_graph", "keep_alive", "can_I_bet", "bet_time_closed", "fibonacci",
        "find_best_combination", "click_at_base_unit", "click_on_red", "click_on_twelve",
        "result_check", "format_time", "datetime.now", "datetime.date", "datetime.strftime",
        "save_balance", "save_data", "send_email", "run"}
    assert host.log.last("save_data").raw[0][7] == "Won"


@pytest.mark.parametrize("live", [True, False], ids=["graph", "no graph"])
def test_a_fault_at_every_call_of_a_live_run(live):
    args = live_args(live)
    refs = [sys.getrefcount(a) for a in args[:7]]
    total = run(live=live)[0].count
    for k in range(1, total + 1):
        ledger = Ledger(k)
        install(ledger, **ANSWERS)
        with pytest.raises(Injected) as caught:
            Zarvell.Zarvell_Strategy(*args)
        assert_reached_caller(caught.value, ledger, "Zarvell.Zarvell_Strategy")
        del caught, ledger
    install(Ledger())
    gc.collect()  # a raised fault and its ledger refer to each other
    assert [sys.getrefcount(a) for a in args[:7]] == refs
    print(f"live run ({'graph' if live else 'no graph'}): {total} calls faulted", file=sys.stderr)


WRONG = [None, "7", 1.5, 10**100, math.nan, -1]
# The operations whose answers the run uses, and how to give a wrong one once.
OPERATIONS = ["max_bets", "is_light", "can_I_bet", "bet_time_closed", "result_check",
              "fibonacci", "find_best_combination", "format_time", "time.time",
              "datetime.now", "datetime.strftime"]


def wrong_once(target, operation, value):
    """Makes `operation` of `target` answer `value` at its first call."""
    name = operation.split(".")[-1]
    original = getattr(target, name)
    state = {"done": False}

    def wrong(*args):
        answer = original(*args)
        if state["done"]:
            return answer
        state["done"] = True
        return value
    setattr(target, name, wrong)


@pytest.mark.parametrize("operation", OPERATIONS)
def test_answers_of_the_wrong_type(operation):
    for value in WRONG:
        ledger = Ledger()
        host = install(ledger, **ANSWERS)
        owner = {"time": Zarvell.time, "datetime": Zarvell.datetime}.get(operation.split(".")[0], host)
        wrong_once(owner, operation, value)
        with watchdog(60):
            try:
                Zarvell.Zarvell_Strategy(*live_args())
            except (TypeError, ValueError, AttributeError, IndexError, OverflowError) as error:
                assert "Zarvell.Zarvell_Strategy" in traceback_names(error), (operation, value)
            else:
                # The run went on: the answer was used for its truth or its value
                label = host.log.last("save_data").raw[0][7]
                assert label in ("Won", "Lost", "Tied", "Table Limit"), (operation, value)
