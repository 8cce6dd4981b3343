"""The rules of a simulated run and of the estimate, read as plain Python.

The clearest statement of what `Zarvell_Simulator` and `Zarvell_Percentage`
compute, kept beside the tests as their reference: they compare the module
with it, and the benchmark times it. Like the extension, it resolves
`Corvane` and `random` in this module's namespace at each use; bind both
before calling.
"""

Corvane = None
random = None


def simulator(base_unit, initial_balance, goal, max_loss):
    first_dozen = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12]
    second_dozen = [13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24]
    red = [1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36]
    initial_balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    balance = round(initial_balance, 2)
    step = 0
    on_red = True
    bet_amount = round(base_unit, 2)
    if not base_unit > 0:
        raise ValueError("base_unit must be greater than zero: such a run never ends")
    while balance >= initial_balance - max_loss and balance < initial_balance + goal:
        if on_red:
            bet_amount = round(base_unit * Corvane.fibonacci(step), 2)
        else:
            bet_amount = (2 * base_unit) * Corvane.fibonacci(step)
        if balance - bet_amount < initial_balance - max_loss:
            break
        balance = round(balance - round(bet_amount, 2), 2)
        number = random.choice(range(37))
        if on_red:
            if number in red:
                if step == 0:
                    balance = round(balance + 2 * base_unit, 2)
                else:
                    balance = round(balance + (2 * base_unit) * Corvane.fibonacci(step), 2)
                    on_red = False
            else:
                step += 1
        else:
            on_red = True
            if number in first_dozen or number in second_dozen:
                balance = round(balance + (3 * base_unit) * Corvane.fibonacci(step), 2)
                step = 0
            else:
                step += 1
    if balance >= initial_balance + goal:
        return "yes"
    if balance - bet_amount < initial_balance - max_loss:
        return "no"
    return None


def percentage(base_unit, initial_balance, goal, max_loss):
    result = 0
    repetition = 10000
    for _ in range(repetition):
        if simulator(base_unit, initial_balance, goal, max_loss) == "yes":
            result += 1
    return result * 100 / repetition
