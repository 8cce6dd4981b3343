#pragma once
// What the ends of a solved chain say of the final balances and of the
// player's money at the table, gathered once here rather than by every
// caller of the analysis.
#include <vector>

#include "zarvell_lab/native/chain.hpp"

namespace zarvell::exact {

// Fills report.balances from report.ends: the chance of each final balance,
// ascending.
void gather_balances(Analysis& report);

// Fills the money fields of a live report from its ends and the spun chips:
// each end's balance less the rounded initial balance, plus what the table
// paid beyond the balance, plus what the table pays for the stake left on
// it (even money on red, on zero half of red back at a table that gives it,
// the odd cent kept, two to one on each dozen's half), rounded to the cent
// as the interpreter's round(x, 2) does.
void settle_money(Analysis& report, const Num& initial_balance);

// The correctly rounded sum of `values`, as the interpreter's math.fsum.
double exact_sum(const std::vector<double>& values);

}  // namespace zarvell::exact
