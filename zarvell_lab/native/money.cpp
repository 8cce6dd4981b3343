#include "zarvell_lab/native/money.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

#include "rules/rounding.hpp"
#include "zarvell_lab/native/builder.hpp"
#include "zarvell_lab/native/edges.hpp"

namespace zarvell::exact {
namespace {

// Exact order of the values, ints and floats together: 100 and 100.0 are one balance.
struct ExactLess {
    bool operator()(const Num& a, const Num& b) const noexcept { return less(a, b); }
};

// balance - start as the interpreter computes it: ints exactly, then
// rounded once; otherwise each as a double, then subtracted.
double difference(const Num& balance, const Num& start) noexcept {
    if (balance.is_int() && start.is_int()) return exact_difference(balance, start);
    return balance.as_double() - start.as_double();
}

// (what the table pays for `left` chips, its chance), for the kind of spin
// the table gives them.
struct Payout {
    double paid, chance;
};

// What the table pays for `left` on a spin of `kind`, on each edge that
// can be taken: the chips in currency units, and in whole cents where zero
// gives half of them back, the odd cent kept.
int payouts(double left, Kind kind, Payout (&out)[3]) {
    if (kind == NoSpin || left == 0) {
        out[0] = {0.0, 1.0};
        return 1;
    }
    // The win, then zero, then the other losing numbers.
    int count = 0;
    for (const int k : {win_edge, zero_edge, 1}) {
        const double chance = edge_chance[kind][k];
        if (chance == 0) continue;
        const double paid = landing_of(k) == rules::Landing::Zero
                                ? pays_on_edge(kind, k, std::nearbyint(left * 100)) / 100
                                : pays_on_edge(kind, k, left);
        out[count++] = {paid, chance};
    }
    return count;
}

}  // namespace

void gather_balances(Analysis& report) {
    std::map<Num, double, ExactLess> by_balance;
    for (const End& end : report.ends) by_balance.try_emplace(end.balance, 0.0).first->second += end.chance;
    report.balances.assign(by_balance.begin(), by_balance.end());
}

void settle_money(Analysis& report, const Num& initial_balance) {
    const Num start = initial_balance.is_int() ? initial_balance : Num::of_float(rules::round2(initial_balance.as_double()));
    std::map<double, double> by_change;
    std::array<double, 2> left_by_kind{};  // red, dozens
    report.stops = {};
    for (const End& end : report.ends) {
        if (end.left_kind != NoSpin) left_by_kind[end.left_kind == DozensSpin ? 1 : 0] += end.chance * end.left;
        double moved = difference(end.balance, start);
        if (end.apart != 0) moved += end.apart;
        Payout table[3];
        const int count = payouts(end.left, static_cast<Kind>(end.left_kind), table);
        for (int k = 0; k < count; ++k) {
            by_change.try_emplace(rules::round2(moved + table[k].paid), 0.0).first->second += end.chance * table[k].chance;
        }
        report.stops[static_cast<std::size_t>(end.stop)] += end.chance;
    }
    report.money_changes.assign(by_change.begin(), by_change.end());
    std::vector<double> terms;
    terms.reserve(report.money_changes.size());
    double largest = 0;
    for (const auto& [change, chance] : report.money_changes) {
        terms.push_back(change * chance);
        largest = std::max(largest, std::abs(change));
    }
    report.expected_money_change = exact_sum(terms);
    // The end chances together are within error_bound, and each change is at most the largest one.
    report.money_error = (report.error_bound + 4e-16 * static_cast<double>(report.money_changes.size())) * largest;
    report.money_staked = {report.staked[RedSpin] + report.staked[RedSpinZeroApart] + left_by_kind[0],
                           report.staked[DozensSpin] + left_by_kind[1]};
    report.money_staked_error = report.staked_error + report.error_bound * largest;
}

double exact_sum(const std::vector<double>& values) {
    // Shewchuk's partials: nonoverlapping, increasing in magnitude, summing exactly to the values so far.
    std::vector<double> partials;
    for (double x : values) {
        std::size_t i = 0;
        for (double y : partials) {
            if (std::abs(x) < std::abs(y)) std::swap(x, y);
            const double hi = x + y;
            const double lo = y - (hi - x);
            if (lo != 0) partials[i++] = lo;
            x = hi;
        }
        partials.resize(i);
        if (x != 0) partials.push_back(x);
    }
    std::size_t n = partials.size();
    if (n == 0) return 0.0;
    double hi = partials[--n], lo = 0;
    while (n > 0) {
        const double x = hi, y = partials[--n];
        hi = x + y;
        lo = y - (hi - x);
        if (lo != 0) break;
    }
    // Round half to even where the rest of the partials breaks a tie.
    if (n > 0 && ((lo < 0 && partials[n - 1] < 0) || (lo > 0 && partials[n - 1] > 0))) {
        const double y = lo * 2, x = hi + y;
        if (y == x - hi) hi = x;
    }
    return hi;
}

}  // namespace zarvell::exact
