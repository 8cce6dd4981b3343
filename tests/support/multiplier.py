"""The stake multiplier of the tests: Fibonacci numbers from F(0) = F(1) = 1."""
import functools


@functools.lru_cache(maxsize=None)
def fibonacci(step):
    a, b = 1, 1
    for _ in range(step):
        a, b = b, a + b
    return a


def fibonacci_numbers(count=400):
    return [fibonacci(step) for step in range(count)]
