"""A numeric type that logs every operation made on it, to compare the order
and operands of the module's arithmetic with plain Python's."""
from fractions import Fraction


def _value(other):
    return other.value if isinstance(other, Traced) else other


class Traced:
    __hash__ = None

    def __init__(self, value, log):
        self.value = Fraction(value)
        self.log = log

    def _op(self, name, other, result):
        self.log.append((name, self.value, _value(other)))
        return Traced(result, self.log) if not isinstance(result, bool) else result

    def __mul__(self, o): return self._op("mul", o, self.value * _value(o))
    def __rmul__(self, o): return self._op("rmul", o, _value(o) * self.value)
    def __add__(self, o): return self._op("add", o, self.value + _value(o))
    def __radd__(self, o): return self._op("radd", o, _value(o) + self.value)
    def __sub__(self, o): return self._op("sub", o, self.value - _value(o))
    def __rsub__(self, o): return self._op("rsub", o, _value(o) - self.value)
    def __truediv__(self, o): return self._op("div", o, self.value / _value(o))
    def __lt__(self, o): return self._op("lt", o, self.value < _value(o))
    def __le__(self, o): return self._op("le", o, self.value <= _value(o))
    def __gt__(self, o): return self._op("gt", o, self.value > _value(o))
    def __ge__(self, o): return self._op("ge", o, self.value >= _value(o))
    def __eq__(self, o): return self._op("eq", o, self.value == _value(o))
    def __ne__(self, o): return self._op("ne", o, self.value != _value(o))

    def __round__(self, ndigits=None):
        self.log.append(("round", self.value, ndigits))
        return Traced(round(self.value, ndigits), self.log)

    def __repr__(self):
        return f"Traced({self.value})"
