"""Reference host and tools for the Zarvell strategy modules."""
