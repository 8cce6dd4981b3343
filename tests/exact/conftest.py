from support.fibonacci_host import zarvell  # noqa: F401  (the fixture of this folder)
