"""Reference host and tools for the Zarvell strategy modules."""

# Run from a source checkout (python -m pytest, python -m zarvell_lab), the
# package is found in the checkout first; its compiled modules exist only in
# the installed copy, so look there too.
__path__ = __import__("pkgutil").extend_path(__path__, __name__)
