"""Input that makes no sense is refused before any work, in one line, with exit 2."""

import pytest

NO_CASINO = "no casino 'Nowhere' in the built-in catalogue; casinos: Aldermere Casino, Harrowgate Lounge"
REACH = "(the balance plus twice goal and loss limit), and money is counted to the cent up to 11258999068426"


@pytest.mark.parametrize(("argv", "message"), [
    (["estimate", "--balance", "-100"], "--balance must be greater than 0, not -100"),
    (["estimate", "--goal", "0"], "--goal must be greater than 0, not 0"),
    (["estimate", "--max-loss", "0"], "--max-loss must be greater than 0, not 0"),
    (["estimate", "--base-unit", "0"], "--base-unit must be greater than 0, not 0"),
    (["estimate", "--base-unit", "200"], "--base-unit 200 is more than the balance 100"),
    (["optimal", "--goal", "-1"], "--goal must be greater than 0, not -1"),
    (["optimal", "--casino", "Nowhere"], f"--casino: {NO_CASINO}"),
    (["play", "--balance", "-100"], "--balance must be greater than 0, not -100"),
    (["play", "--to", "not an address"], "--to: not a single plain e-mail address: 'not an address'"),
    (["play", "--casino", "Nowhere"], f"--casino: {NO_CASINO}"),
    (["play", "--table", "Roulette"], "--table: no table 'Roulette' at casino 'Aldermere Casino'"),
    (["play", "--table", "French Roulette Table"], "--table: no table 'French Roulette Table' at casino "
                                                   "'Aldermere Casino' in the built-in catalogue (did you mean "
                                                   "'French Roulette Taable'?); its tables: French Roulette Taable"),
    (["play", "--casino", "harrowgate lounge", "--table", "Speed Roulette"],
     "--casino: no casino 'harrowgate lounge' in the built-in catalogue (did you mean 'Harrowgate Lounge'?)"),
    (["play", "--currency", "JPY"], "--currency: table 'French Roulette Taable' of 'Aldermere Casino' "
                                    "does not play in 'JPY' (offers EUR, USD)"),
    (["play", "--base-unit", "0.3"], "--base-unit 0.3 cannot be staked at French Roulette Taable"),
    # Stakes that round to nothing, or whose multipliers outgrow 64 bits, end no run.
    (["play", "--base-unit", "0.004"], "--base-unit 0.004 rounds to a stake of 0.00"),
    (["play", "--base-unit", "1e-300"], "--base-unit 1e-300 rounds to a stake of 0.00"),
    (["play", "--runs", "3", "--base-unit", "0.004"], "--base-unit 0.004 rounds to a stake of 0.00"),
    (["estimate", "--base-unit", "1e-300"], "--base-unit 1e-300 rounds to a stake of 0.00"),
    (["exact", "--base-units", "0.004,1"], "--base-units 0.004 rounds to a stake of 0.00"),
    (["exact", "--balance", "1e300", "--goal", "1e299", "--max-loss", "1e299"],
     "--balance 1e+300 is too large: a run may reach 1.4e+300"),
    # Money beyond what a double keeps to the cent: the balance, or what goal and loss limit reach from it.
    (["compare", "--balance", "8e15"], "--balance 8e+15 is too large: a run may reach 8.00000000000014e+15 "
                                       f"{REACH}"),
    (["compare", "--balance", "1e16"], "--balance 1e+16 is too large"),
    (["play", "--balance", "1e30", "--seed", "5"], "--balance 1e+30 is too large"),
    (["estimate", "--balance", "11258999068000", "--goal", "200"],
     f"--balance 11258999068000 is too large: a run may reach 11258999068500 {REACH}"),
    (["optimal", "--balance", "1e12", "--goal", "9e12"], "--goal 9000000000000 is too large"),
    (["exact", "--balance", "1.1e13", "--goals", "20,2e11"], "--goals 200000000000 is too large"),
    (["compare", "--balance", "1e300", "--goal", "1e300", "--max-loss", "1e300"], "--goal 1e+300 is too large"),
    # A loss limit the balance cannot pay: the money at the table would go below zero.
    (["play", "--speed", "max", "--balance", "100", "--max-loss", "1000"],
     "--max-loss 1000 is more than the --balance 100: the money at the table would go below zero"),
    (["compare", "--max-loss", "150"], "--max-loss 150 is more than the --balance 100"),
    (["compare", "--goal", "1e300", "--max-loss", "1e300"], "--max-loss 1e+300 is more than the --balance 100"),
    (["exact", "--goals", "10,20", "--max-loss", "100.01"], "--max-loss 100.01 is more than the --balance 100"),
    # compare's lists, each value as the amount it stands for, and the widest pair of them.
    (["compare", "--goals", "-5,0,1e300"], "--goals must be greater than 0, not -5"),
    (["compare", "--goals", "10,1e300"], "--goals 1e+300 is too large"),
    (["compare", "--max-losses", "50,150"], "--max-losses 150 is more than the --balance 100"),
    (["compare", "--balance", "6e12", "--goals", "20,2e12", "--max-losses", "50,1e12"],
     "--goals 2000000000000 is too large: a run may reach 12000000000000"),
    (["compare", "--bankroll", "1e20", "--target", "2e20"], "--bankroll 1e+20 is too large: money is counted to "
                                                             "the cent up to 11258999068426"),
    (["compare", "--bankroll", "500", "--target", "2e13"], "--target 20000000000000 is too large"),
    (["compare", "--base-units", "0:5:1"], "--base-units must be greater than 0, not 0"),
    (["compare", "--base-units", "1,0.001"], "--base-units 0.001 rounds to a stake of 0.00"),
    # Nothing left to analyse: why, rather than an empty table.
    (["compare", "--base-units", "0.3"], "--base-units: none can be played at French Roulette Taable with these "
                                         "amounts: 0.3 cannot be staked at French Roulette Taable: the stake 0.30"),
    (["compare", "--base-units", "0.3,60,80"], "--base-units: none can be played at French Roulette Taable with "
                                               "these amounts: 0.3 cannot be staked"),
    (["compare", "--goal", "0.3"], "no base unit the host offers in EUR can be played at French Roulette Taable "
                                   "with these amounts: 0.5, 1, 2.5, 5 are above the balance, goal or max loss"),
    (["exact", "--distribution", "--base-unit", "0.001"], "--base-unit 0.001 rounds to a stake of 0.00"),
    # Every stake of the run, not only the first: 0.75 makes 0.75 at step 0 from no chips of 0.5.
    (["play", "--base-unit", "0.75"], "--base-unit 0.75 cannot be staked at French Roulette Taable: the stake 0.75 "
                                      "at step 0"),
    (["play", "--base-unit", "1.25", "--goal", "40"], "--base-unit 1.25 cannot be staked at French Roulette "
                                                      "Taable: the stake 1.25 at step 0"),
    # The seed is stored with the run: one SQLite cannot keep is refused before the first spin.
    (["play", "--seed", "1208925819614629174706176"], "--seed 1208925819614629174706176 is beyond the 64-bit"),
    (["play", "--runs", "3", "--seed", str(2**63 - 2)], f"--seed {2**63} is beyond the 64-bit"),
    (["tables", "--casino", "Nowhere"], f"--casino: {NO_CASINO}"),
    (["exact", "--goals", "-5,0,5"], "--goals must be greater than 0, not -5"),
    (["tour", "--max-loss", "0"], "--max-loss must be greater than 0, not 0"),
    (["tour", "--to", "me"], "--to: not a single plain e-mail address: 'me'"),
])
def test_nonsense_is_refused_in_one_line_naming_the_option(cli, data, argv, message):
    code, out, err = cli(*argv, *data)
    assert (code, out) == (2, "")
    assert err.count("\n") == 1 and err.startswith(f"zarvell-lab {argv[0]}: error: {message}")
    assert "host:" not in err  # nothing was played


@pytest.mark.parametrize(("argv", "message"), [
    (["play", "--speed", "0"], "argument --speed: must be greater than 0 (or 'max' for no waiting), not '0'"),
    (["estimate", "--goal", "lots"], "argument --goal: not a number: 'lots'"),
    (["exact", "--goals", "1:0:1"], "argument --goals: need start <= stop"),
    (["compare", "--goals", "nan,inf,-5,0,1e300"], "argument --goals: not a finite amount: nan"),
    (["compare", "--max-losses", "10,inf"], "argument --max-losses: not a finite amount: inf"),
    (["compare", "--base-units", "1,1e999"], "argument --base-units: not a finite amount: inf"),
    (["exact", "--goals", "0:nan:1"], "argument --goals: not a list a,b,c or a range"),
    (["nonsense"], "argument COMMAND: invalid choice: 'nonsense'"),
])
def test_usage_errors_are_one_line_with_exit_2(cli, data, argv, message):
    code, out, err = cli(*argv, *data)
    assert (code, out) == (2, "")
    assert err.count("\n") == 1 and message in err and err.rstrip().endswith("--help)")
