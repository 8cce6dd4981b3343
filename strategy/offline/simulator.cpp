#include "strategy/offline/simulator.hpp"

#include <cstdint>
#include <optional>
#include <utility>

#include "boundary/pacing.hpp"
#include "rules/offline.hpp"
#include "strategy/host/host.hpp"
#include "strategy/offline/machine_number.hpp"
#include "strategy/offline/spin_draw.hpp"

// A run whose amounts are plain ints and floats is played over machine
// numbers, with none of the interpreter's objects in its arithmetic. When a
// spin meets what they cannot hold (a multiplier of another type, a Decimal,
// an int result past 64 bits), that spin is played again from its start
// over interpreter objects, with what the host already answered in it, and
// the run goes on that way: the host sees each call once, in the same order.

namespace zarvell {

namespace {

using boundary::Ref;
using rules::PlainNumber;

// A long run lets the interpreter in every so many spins.
constexpr std::uint32_t spins_between_turns = 4096;


bool draw_wins(Phase phase) {
    Ref number = draw_spin();
    return bet_wins(phase, number.get());
}

SimulatorLabel play_objects(Progression& run, std::uint32_t spins) {
    const auto multiplier = [](std::int64_t step) { return host_multiplier(step); };
    while (rules::simulator_spin(run, multiplier, draw_wins)) {
        // After a whole spin, so an interrupted run has drawn whole spins only.
        if (++spins % spins_between_turns == 0) state.pacing.let_interpreter_in();
    }
    return run.simulator_label();
}

// What the host answered in one spin of a machine run.
struct SpinAnswers {
    PlainNumber factors[2];
    int factor_count = 0;
    Ref refused;  // the multiplier the machine run cannot hold
    bool drawn = false;
    bool won = false;
};

// Which plain numbers each kind of machine run holds: as an amount of the
// run, as a multiplier, and back to a plain number.
template <class N>
struct MachineKind;
template <>
struct MachineKind<MachineInt> {
    static bool amount(PlainNumber p) noexcept { return p.is_int(); }
    static bool factor(PlainNumber p) noexcept { return p.is_int(); }
    static MachineInt of(PlainNumber p) noexcept { return {p.int_value()}; }
    static PlainNumber plain(MachineInt n) noexcept { return PlainNumber::of_int(n.value); }
};
template <>
struct MachineKind<MachineFloat> {
    static bool amount(PlainNumber p) noexcept { return !p.is_int(); }
    // An int multiplier converts as the interpreter converts it for float * int.
    static bool factor(PlainNumber) noexcept { return true; }
    static MachineFloat of(PlainNumber p) noexcept {
        return p.is_int() ? MachineFloat::of_int(p.int_value()) : MachineFloat{p.float_value()};
    }
    static PlainNumber plain(MachineFloat n) noexcept { return PlainNumber::of_float(n.value); }
};
template <>
struct MachineKind<MachineMixed> {
    static bool amount(PlainNumber) noexcept { return true; }
    static bool factor(PlainNumber) noexcept { return true; }
    static MachineMixed of(PlainNumber p) noexcept { return {p}; }
    static PlainNumber plain(MachineMixed n) noexcept { return n.value; }
};

// The spin that `before` starts, over objects, with the host's answers so
// far, then the rest of the run.
template <class N>
SimulatorLabel replay_over_objects(const rules::Progression<N>& before, SpinAnswers& answers,
                                   std::uint32_t spins) {
    Progression run = before.template converted<Amount>([](N n) { return Amount(MachineKind<N>::plain(n)); });
    int used = 0;
    const auto multiplier = [&](std::int64_t step) {
        if (used < answers.factor_count) return Amount(answers.factors[used++]);
        if (answers.refused) return Amount::adopt(std::move(answers.refused));
        return host_multiplier(step);
    };
    const auto draw = [&](Phase phase) {
        if (!std::exchange(answers.drawn, false)) return draw_wins(phase);
        return answers.won;
    };
    if (!rules::simulator_spin(run, multiplier, draw)) return run.simulator_label();
    return play_objects(run, spins + 1);
}

// F(step) as a machine number of the run's kind.
template <class N>
N machine_factor(Ref factor, SpinAnswers& answers) {
    PlainNumber plain;
    if (read_plain(factor.get(), plain) && MachineKind<N>::factor(plain)) {
        answers.factors[answers.factor_count++] = plain;
        return MachineKind<N>::of(plain);
    }
    answers.refused = std::move(factor);
    throw LeaveMachine{};
}

template <class N>
SimulatorLabel play_machine(rules::Progression<N>& run) {
    SpinAnswers answers;
    const auto multiplier = [&answers](std::int64_t step) { return machine_factor<N>(host_factor(step), answers); };
    const auto draw = [&answers](Phase phase) {
        answers.won = draw_wins(phase);
        answers.drawn = true;
        return answers.won;
    };
    for (std::uint32_t spins = 0;; ++spins) {
        if (spins != 0 && spins % spins_between_turns == 0) state.pacing.let_interpreter_in();
        const rules::Progression<N> before = run;
        answers.factor_count = 0;
        answers.drawn = false;
        // A value the machine numbers cannot hold, in the spin or in the
        // label after it: the spin, then the run, over objects.
        try {
            if (!rules::simulator_spin(run, multiplier, draw)) return run.simulator_label();
        } catch (const LeaveMachine&) {
            return replay_over_objects(before, answers, spins);
        }
    }
}

// The run over machine numbers of kind N when every amount is one, else null.
template <class N>
std::optional<rules::Progression<N>> as_machine(const Progression& run) {
    bool fits = true;
    auto machine = run.converted<N>([&fits](const Amount& a) {
        const PlainNumber plain = a.is_plain() ? a.plain() : PlainNumber();
        fits = fits && a.is_plain() && MachineKind<N>::amount(plain);
        return MachineKind<N>::of(plain);
    });
    if (!fits) return std::nullopt;
    return machine;
}

}  // namespace

SimulatorLabel simulate_run(const RunAmounts& amounts) {
    Progression run = start_run(amounts);
    require_positive_base_unit(run, "Zarvell_Simulator");
    if (auto ints = as_machine<MachineInt>(run)) return play_machine(*ints);
    if (auto floats = as_machine<MachineFloat>(run)) return play_machine(*floats);
    if (auto mixed = as_machine<MachineMixed>(run)) return play_machine(*mixed);
    return play_objects(run, 0);
}

PyObject* label_object(SimulatorLabel label) noexcept {
    switch (label) {
        case SimulatorLabel::Yes: return Py_NewRef(constants().yes);
        case SimulatorLabel::No: return Py_NewRef(constants().no);
        default: Py_RETURN_NONE;
    }
}

}  // namespace zarvell
