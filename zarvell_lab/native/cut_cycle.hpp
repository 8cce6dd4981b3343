#pragma once
// One cycle of the chain solved through the states where it can be cut.
//
// Without its states at step 0 a cycle falls apart into states that a run
// passes at most once, in an order the search finds. The flow from each
// step-0 state back to the step-0 states, pushed through the others in
// that order, gives a dense system over the step-0 states alone: I - R,
// with R[t][s] the chance that a run from s comes back to the step-0 states
// first at t. It is factorised once, by Gaussian elimination, and serves
// the solves both ways. Every part calls the pacer now and then.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zarvell_lab/native/big_vector.hpp"
#include "zarvell_lab/native/chain.hpp"
#include "zarvell_lab/native/edges.hpp"

namespace zarvell::exact {

// The most step-0 states the dense system over them may have (128 MB).
constexpr std::size_t most_cut_states = 4096;

class CutCycle {
public:
    CutCycle(const BigVector<Edges>& edges, const Pacer& pace) : edges_(edges), pace_(pace) {}

    // Numbers the states of the cycle `members` and factorises its system.
    // False when the cycle has more than `most_cut_states` states at step 0
    // or without them still holds a cycle. `local` is scratch of one entry
    // per state of the chain, -1 outside the calls, as they leave it.
    bool prepare(const std::vector<std::int32_t>& members, BigVector<std::int32_t>& local);

    // The cycle's states in its own numbering.
    std::size_t size() const { return global_.size(); }
    std::size_t state(std::size_t p) const { return static_cast<std::size_t>(global_[p]); }
    // Sets each state's own number in `local`, or -1 again.
    void mark(BigVector<std::int32_t>& local, bool on) const;

    // y with (I - Q)^T y = b over the cycle (y: expected visits, b: the
    // inflow from outside), with one step of refinement.
    std::vector<double> forwards(const std::vector<double>& b);
    // t with (I - Q) t = c over the cycle (c: what each state gets from
    // outside the cycle and on its own), with one step of refinement.
    std::vector<double> backwards(const std::vector<double>& c);

private:
    struct Link {
        std::int32_t to[edges_per_state];  // own numbers; -1 outside the cycle
        Kind kind;
    };

    bool order(const std::vector<std::int32_t>& members, BigVector<std::int32_t>& local);
    void factorise();
    void paced(std::size_t row) const;
    template <class Vector>
    void zeroed(Vector& v, std::size_t size) const;
    void copied(const std::vector<double>& from, std::size_t size, std::vector<double>& into) const;
    template <class Visit>
    void push(std::size_t p, double amount, Visit&& visit) const;
    template <std::size_t width, bool clear>
    void sweep(std::vector<double>& w, std::vector<double>& out, std::size_t from) const;
    void solve_cut(std::vector<double>& g) const;
    void solve_cut_transposed(std::vector<double>& g) const;
    std::vector<double> forwards_once(const std::vector<double>& b) const;
    std::vector<double> backwards_once(const std::vector<double>& c) const;

    const BigVector<Edges>& edges_;
    const Pacer& pace_;
    // Off step 0 first, in an order where every edge between them leads
    // forwards, then the step-0 states.
    std::size_t cut_ = 0, acyclic_ = 0;
    std::vector<std::int32_t> global_;  // own number -> state
    std::vector<Link> links_;
    BigVector<double> lu_;              // I - R, factorised in place (row-major)
    std::vector<std::size_t> pivot_;
};

}  // namespace zarvell::exact
