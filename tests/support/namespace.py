"""Names of a module's namespace put back as they were: tests rebind their own
doubles there. Importing this module does nothing else."""
import contextlib


@contextlib.contextmanager
def names_kept(module, *names):
    """The given names of `module` are as they were afterwards."""
    saved = {name: getattr(module, name) for name in names}
    try:
        yield
    finally:
        for name, value in saved.items():
            setattr(module, name, value)
