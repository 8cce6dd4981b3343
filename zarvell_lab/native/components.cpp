/*
 * Runs Tarjan's depth-first search over the edge table, with an explicit call stack in place of
 * recursion. Opening a state numbers it and puts it on two stacks: `calls` holds the path being
 * explored, `stack` the states whose component is still open. A state with no edges left passes
 * its low to its parent and, if that low still equals its own number, closes its component and
 * hands it to `visit`.
 */
#include "zarvell_lab/native/components.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace zarvell::exact {

void for_each_component(const BigVector<Edges>& edges,
                        const std::function<void(const std::vector<std::int32_t>& members)>& visit,
                        const std::function<void()>& pace) {
    constexpr std::uint32_t pace_interval = 4096;
    std::uint32_t since_pace = 0;
    const std::size_t n = edges.size();
    // A state's visit number and the lowest one it reaches, side by side, as
    // every edge followed reads both: one cache line, not two. A state
    // whose component is known gets the highest number, which leaves every
    // lowest one as it is, as Tarjan's test of the stack would.
    struct Visit {
        std::int32_t order, low;
    };
    constexpr std::int32_t done = std::numeric_limits<std::int32_t>::max();
    BigVector<Visit> visit_of;
    assign_paced(visit_of, n, Visit{-1, 0}, pace);
    BigVector<std::int32_t> stack;
    struct Frame {
        std::int32_t v;
        int next;
    };
    BigVector<Frame> calls;
    std::vector<std::int32_t> members;
    std::int32_t counter = 0;
    const auto open = [&](std::int32_t v) {
        Visit& at = visit_of[static_cast<std::size_t>(v)];
        at.order = at.low = counter++;
        stack.push_back(v);
        calls.push_back({v, 0});
    };
    for (std::size_t root = 0; root < n; ++root) {
        if (visit_of[root].order >= 0) continue;
        if (++since_pace >= pace_interval) {
            since_pace = 0;
            pace();
        }
        open(static_cast<std::int32_t>(root));
        while (!calls.empty()) {
            if (++since_pace == pace_interval) {
                since_pace = 0;
                pace();
            }
            const std::int32_t v = calls.back().v;
            const auto vi = static_cast<std::size_t>(v);
            if (calls.back().next < edges_per_state) {
                // Advanced before `open` pushes another frame, so the state resumes at its
                // following edge.
                const int k = calls.back().next++;
                if (!leads_to_state(edges[vi], k)) continue;
                const std::int32_t t = edges[vi].target[k];
                const std::int32_t reached = visit_of[static_cast<std::size_t>(t)].order;
                if (reached < 0) {
                    open(t);
                } else {
                    visit_of[vi].low = std::min(visit_of[vi].low, reached);  // no change once done
                }
                continue;
            }
            calls.pop_back();
            if (!calls.empty()) {
                Visit& parent = visit_of[static_cast<std::size_t>(calls.back().v)];
                // A child that closes its own component has a low above the parent's number, so
                // this changes nothing then.
                parent.low = std::min(parent.low, visit_of[vi].low);
            }
            // With edges 0 to 1, 1 to 0 and 1 to 2, state 2 closes alone; state 1 has number 1 but
            // low 0, so it waits on the stack until state 0 closes {1, 0}.
            if (visit_of[vi].low != visit_of[vi].order) continue;
            members.clear();
            std::int32_t w;
            do {
                if (++since_pace == pace_interval) {
                    since_pace = 0;
                    pace();
                }
                w = stack.back();
                stack.pop_back();
                visit_of[static_cast<std::size_t>(w)].order = done;
                members.push_back(w);
            } while (w != v);
            // The buffer is reused for the next component, so a callback must copy what it keeps.
            visit(members);
        }
    }
}

}  // namespace zarvell::exact
