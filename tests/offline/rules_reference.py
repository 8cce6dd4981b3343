"""The plain-Python reading of the rules, bound to a given host and generator."""
from support import plain_rules


def simulate(host, rng, base_unit, initial_balance, goal, max_loss):
    plain_rules.Corvane, plain_rules.random = host, rng
    return plain_rules.simulator(base_unit, initial_balance, goal, max_loss)


def percentage(host, rng, base_unit, initial_balance, goal, max_loss):
    plain_rules.Corvane, plain_rules.random = host, rng
    return plain_rules.percentage(base_unit, initial_balance, goal, max_loss)
