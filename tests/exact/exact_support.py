"""Multipliers shared by the tests of the exact analysis."""


def fibonacci(step):
    a, b = 1, 1
    for _ in range(step):
        a, b = b, a + b
    return a
