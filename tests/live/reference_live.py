"""A plain-Python reading of a live run, the oracle for the extension.

It takes the host, the graph module, the clock and the datetime class as
arguments instead of module globals, so the same scripted doubles can drive
both. It includes the two deliberate changes of the extension: a base unit
that is not above zero is refused, and the zero refund is rounded.
"""

from support.roulette import FIRST_DOZEN, RED, REFUND_TABLE, SECOND_DOZEN


def live_run(env, casino, table, currency, base_unit, initial_balance, goal, max_loss,
             number, to_addr, version, liveStats, sender):
    Corvane, Plotvane, time, datetime = env.Corvane, env.Plotvane, env.time, env.datetime
    start_time = time.time()
    initial_balance = round(initial_balance, 2)
    max_loss = round(max_loss, 2)
    goal = round(goal, 2)
    balance = round(initial_balance, 2)
    step = 0
    bet_amount = round(base_unit, 2)
    if not base_unit > 0:
        raise ValueError(f"Zarvell_Strategy() needs a base_unit greater than zero, got {base_unit!r}: "
                         "such a run never ends")
    spin = 1
    spins = []
    balances = []
    on_red, on_dozens = True, False
    max_dozen = Corvane.max_bets(casino, table)[5]
    max_color = Corvane.max_bets(casino, table)[6]

    mute_called = message_told = False
    while Corvane.is_light(casino, table):
        if not mute_called:
            Corvane.mute(casino, table)
            mute_called = True
        if not message_told:
            Corvane.speak_message()
            time.sleep(7)
            Corvane.speak_message()
            message_told = True

    if liveStats:
        graph = Plotvane.LiveGraph("Live Stats", "zarvell", "assets/Corvane_logo.ico", initial_balance)
        graph.update_graph("zarvell", [0], [initial_balance], 0)
        graph.keep_alive()

    def place(amount, click):
        for base_unit_0, count in Corvane.find_best_combination(
                casino, table, currency, amount, version).items():
            Corvane.click_at_base_unit(casino, table, currency, base_unit_0, balance,
                                       initial_balance, version)
            for _ in range(count):
                click()
                time.sleep(0.05)

    while balance - bet_amount >= initial_balance - max_loss and balance < initial_balance + goal:
        if Corvane.can_I_bet(casino, table):
            spins.append(spin - 1)
            balances.append(balance)
            if on_red:
                bet_amount = round(base_unit * Corvane.fibonacci(step), 2)
                if balance - bet_amount < initial_balance - max_loss or bet_amount > max_color:
                    break
                place(round(bet_amount, 2), lambda: Corvane.click_on_red(casino, table))
            elif on_dozens:
                bet_amount = (2 * base_unit) * Corvane.fibonacci(step)
                if balance - bet_amount < initial_balance - max_loss or round(bet_amount / 2, 2) > max_dozen:
                    break
                place(round(bet_amount / 2, 2), lambda: Corvane.click_on_twelve(casino, table, 1))
                place(round(bet_amount / 2, 2), lambda: Corvane.click_on_twelve(casino, table, 2))
            balance -= round(bet_amount, 2)
            balance = round(balance, 2)
            if liveStats:
                graph.update_graph("zarvell", spins, balances, round(bet_amount, 2))
                graph.keep_alive()
        if Corvane.bet_time_closed(casino, table):
            time.sleep(0.5)
            if Corvane.can_I_bet(casino, table):
                spin += 1
                time.sleep(0.5)
                result = Corvane.result_check(casino, table, 1)
                if result in RED and on_red and step == 0:
                    balance = round(balance + 2 * base_unit, 2)
                elif result not in RED and on_red:
                    step += 1
                    if table == REFUND_TABLE and result == 0:
                        balance = round(balance + round(bet_amount / 2, 2), 2)
                elif result in RED and on_red and step > 0:
                    balance = round(balance + (2 * base_unit) * Corvane.fibonacci(step), 2)
                    on_red, on_dozens = False, True
                elif result not in FIRST_DOZEN and result not in SECOND_DOZEN and on_dozens:
                    step += 1
                    on_red, on_dozens = True, False
                else:
                    balance = round(balance + (3 * base_unit) * Corvane.fibonacci(step), 2)
                    step = 0
                    on_red, on_dozens = True, False

    spins.append(spin - 1)
    balances.append(balance)
    if liveStats:
        graph.update_graph("zarvell", spins, balances, 0)
        graph.keep_alive()
    if balance >= initial_balance + goal:
        result = "Won"
    elif balance - bet_amount < initial_balance - max_loss and balance != initial_balance:
        result = "Lost"
    elif balance == initial_balance:
        result = "Tied"
    else:
        result = "Table Limit"
    end_time = time.time()
    total_time = Corvane.format_time(int(end_time - start_time))
    formatted_date = datetime.now().date().strftime("%d/%m/%Y")
    Corvane.save_balance(spins)
    Corvane.save_balance(balances)
    Corvane.save_data([formatted_date, casino, "Zarvell", base_unit, initial_balance, goal, balance,
                       result, total_time])
    Corvane.send_email(casino, table, to_addr, result, currency, base_unit, initial_balance, balance,
                       goal, total_time, "Zarvell", from_addr=sender)
    if liveStats:
        graph.run()
