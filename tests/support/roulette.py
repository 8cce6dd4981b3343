"""The table as the oracles read it, written once for all of them: the sets
the strategy bets on, the table that refunds on zero, and live play's labels.
Kept apart from the code under test, which has its own."""

RED = [1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36]
FIRST_DOZEN = list(range(1, 13))
SECOND_DOZEN = list(range(13, 25))
REFUND_TABLE = "French Roulette Taable"
LIVE_LABELS = ("Won", "Lost", "Tied", "Table Limit")
