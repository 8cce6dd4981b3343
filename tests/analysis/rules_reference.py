"""The rules of a simulated run in plain Python: the oracle for the module."""

RED = [1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36]
FIRST_DOZEN = list(range(1, 13))
SECOND_DOZEN = list(range(13, 25))


def simulate(host, rng, base_unit, initial_balance, goal, max_loss):
    initial_balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    balance = round(initial_balance, 2)
    step = 0
    on_red = True
    bet_amount = round(base_unit, 2)
    if not base_unit > 0:
        raise ValueError("base_unit must be greater than zero")
    while balance >= initial_balance - max_loss and balance < initial_balance + goal:
        if on_red:
            bet_amount = round(base_unit * host.fibonacci(step), 2)
        else:
            bet_amount = (2 * base_unit) * host.fibonacci(step)
        if balance - bet_amount < initial_balance - max_loss:
            break
        balance = round(balance - round(bet_amount, 2), 2)
        number = rng.choice(range(37))
        if on_red:
            if number in RED:
                if step == 0:
                    balance = round(balance + 2 * base_unit, 2)
                else:
                    balance = round(balance + (2 * base_unit) * host.fibonacci(step), 2)
                    on_red = False
            else:
                step += 1
        else:
            on_red = True
            if number in FIRST_DOZEN or number in SECOND_DOZEN:
                balance = round(balance + (3 * base_unit) * host.fibonacci(step), 2)
                step = 0
            else:
                step += 1
    if balance >= initial_balance + goal:
        return "yes"
    if balance - bet_amount < initial_balance - max_loss:
        return "no"
    return None


def percentage(host, rng, base_unit, initial_balance, goal, max_loss):
    result = 0
    for _ in range(10000):
        if simulate(host, rng, base_unit, initial_balance, goal, max_loss) == "yes":
            result += 1
    return result * 100 / 10000
