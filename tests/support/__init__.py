"""What the test folders share: the host stand-ins the strategy module needs
at import, one multiplier function, and one recording host with a script of
answers and fault injection."""
