"""Host stand-in and draw observer of the draw tests."""

import sys
import types

from support.multiplier import fibonacci as multiplier


def make_host(on_request=None):
    """A plain host module (the kind whose look-ups the module caches) whose
    fibonacci logs each requested step and may run `on_request(count)` after
    each request."""
    host = types.ModuleType("Corvane")
    host.steps = []

    def fibonacci(step):
        host.steps.append(step)
        if on_request is not None:
            on_request(len(host.steps))
        return multiplier(step)

    host.fibonacci = fibonacci
    return host


class ChoiceFrames:
    """Counts the frames of random.Random.choice (its own code or a copy)
    entered while `active`: each one is a draw that went through Python."""

    def __init__(self):
        self.active = False
        self.count = 0

    def __call__(self, frame, event, arg):
        if event == "call" and self.active and frame.f_code.co_qualname == "Random.choice":
            self.count += 1

    def __enter__(self):
        sys.setprofile(self)
        return self

    def __exit__(self, *exc):
        sys.setprofile(None)
