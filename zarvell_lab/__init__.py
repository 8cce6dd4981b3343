"""Reference host and tools for the Zarvell strategy modules."""


def _portions(path, name):
    """`path` with every other folder of package `name` on sys.path, found by the path
    finders as pkgutil.extend_path finds them, without pkgutil (and typing, which it
    imports) at every start of a command."""
    import os
    import sys

    path = path[:]
    for entry in sys.path:
        if not isinstance(entry, str):
            continue
        entry = os.fsdecode(entry)
        try:
            finder = sys.path_importer_cache[entry]
        except KeyError:
            for hook in sys.path_hooks:
                try:
                    finder = hook(entry)
                except ImportError:
                    continue
                sys.path_importer_cache.setdefault(entry, finder)
                break
            else:
                finder = None
        spec = finder.find_spec(name) if finder is not None and hasattr(finder, "find_spec") else None
        for portion in (spec.submodule_search_locations or []) if spec is not None else []:
            if portion not in path:
                path.append(portion)
    return path


# Run from a source checkout (python -m pytest, python -m zarvell_lab), the
# package is found in the checkout first; its compiled modules exist only in
# the installed copy, so look there too.
__path__ = _portions(__path__, __name__)
