"""The shield that lets Ctrl-C, SIGTERM and SIGHUP stop the work and never the bookkeeping:
real signals, sent to this process where the shield must hold or raise them."""

import os
import signal
import time

import pytest

from zarvell_lab import interrupts
from zarvell_lab.interrupts import Shield, Stopped

SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
IDS = ["ctrl-c", "term", "hup"]


def send(signum):
    os.kill(os.getpid(), signum)  # its handler runs before the next line


@pytest.mark.parametrize("signum", SIGNALS, ids=IDS)
def test_a_signal_stops_the_block_it_comes_in_and_a_second_waits_out_its_clean_up(stop_signals, signum):
    cleaned = []
    with Shield() as shield:
        with pytest.raises(KeyboardInterrupt) as stopped:
            with shield.allowed():
                try:
                    send(signum)
                    time.sleep(30)
                finally:  # the block's own clean-up, which a second signal must not cut short
                    send(signum)
                    cleaned.append("done")
        assert cleaned == ["done"]
        assert isinstance(stopped.value, Stopped) == (signum != signal.SIGINT)
        # The second is held for the next block, which it stops as it starts; then none is left.
        with pytest.raises(KeyboardInterrupt):
            with shield.allowed():
                cleaned.append("started")
        with shield.allowed():
            cleaned.append("played")
    assert cleaned == ["done", "played"]
    assert shield.interrupted and shield.exit_code == 128 + signum


@pytest.mark.parametrize("signum", SIGNALS, ids=IDS)
def test_a_signal_outside_a_block_is_held_and_stops_the_next_one(stop_signals, signum):
    done = []
    with Shield() as shield:
        send(signum)
        done.append("bookkeeping")  # not cut short
        with pytest.raises(KeyboardInterrupt):
            with shield.allowed():
                done.append("played")
    assert done == ["bookkeeping"] and shield.exit_code == 128 + signum


def test_a_shield_inside_another_tells_it_of_each_signal(stop_signals):
    with Shield() as outer:
        with Shield() as inner:
            with pytest.raises(KeyboardInterrupt):
                with inner.allowed():
                    send(signal.SIGTERM)
                    time.sleep(30)
        assert outer.interrupted and outer.exit_code == 128 + signal.SIGTERM
    # Each signal has its earlier handler back.
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler
    assert signal.getsignal(signal.SIGTERM) is interrupts._stop


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGHUP], ids=["ctrl-c", "hup"])
def test_a_signal_the_program_ignores_stays_ignored(stop_signals, signum):
    previous = signal.signal(signum, signal.SIG_IGN)  # as under nohup
    try:
        with Shield() as shield:
            with shield.allowed():
                send(signum)
            assert signal.getsignal(signum) is signal.SIG_IGN
    finally:
        signal.signal(signum, previous)
    assert not shield.interrupted
