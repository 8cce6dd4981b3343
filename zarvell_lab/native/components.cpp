/*
 * Finds the groups of states that can reach one another by a depth-first search with its own call
 * stack. Each state gets a number on first sight and a low mark that sinks when an edge leads back
 * to an open state. A state whose mark still equals its number closes a group, which is popped and
 * handed to the visitor.
 */
#include "zarvell_lab/native/components.hpp"

#include <algorithm>
#include <cstddef>

namespace zarvell::exact {

void for_each_component(const BigVector<Edges>& edges,
                        const std::function<void(const std::vector<std::int32_t>& members)>& visit,
                        const std::function<void()>& pace) {
    constexpr std::uint32_t pace_interval = 4096;
    std::uint32_t since_pace = 0;
    const std::size_t n = edges.size();
    BigVector<std::int32_t> order, low;
    BigVector<char> on_stack;
    assign_paced(order, n, std::int32_t{-1}, pace);
    assign_paced(low, n, std::int32_t{0}, pace);
    assign_paced(on_stack, n, char{0}, pace);
    BigVector<std::int32_t> stack;
    struct Frame {
        std::int32_t v;
        // The edge to try next, so that the scan resumes where it stopped once a target's own
        // search is done.
        int next;
    };
    BigVector<Frame> calls;
    std::vector<std::int32_t> members;
    std::int32_t counter = 0;
    const auto open = [&](std::int32_t v) {
        order[static_cast<std::size_t>(v)] = low[static_cast<std::size_t>(v)] = counter++;
        stack.push_back(v);
        on_stack[static_cast<std::size_t>(v)] = 1;
        calls.push_back({v, 0});
    };
    for (std::size_t root = 0; root < n; ++root) {
        if (order[root] >= 0) continue;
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
            // Copied out, since open() may grow the call stack and move its frames.
            const std::int32_t v = calls.back().v;
            const auto vi = static_cast<std::size_t>(v);
            if (calls.back().next < edges_per_state) {
                const int k = calls.back().next++;
                if (!leads_to_state(edges[vi], k)) continue;
                const std::int32_t t = edges[vi].target[k];
                const auto ti = static_cast<std::size_t>(t);
                if (order[ti] < 0) {
                    open(t);
                } else if (on_stack[ti]) {
                    // A numbered target that is off the stack belongs to a component already
                    // visited, and must not lower the mark.
                    low[vi] = std::min(low[vi], order[ti]);
                }
                continue;
            }
            calls.pop_back();
            if (!calls.empty()) {
                const auto parent = static_cast<std::size_t>(calls.back().v);
                low[parent] = std::min(low[parent], low[vi]);
            }
            // For edges 0 to 1, 1 to 2 and 2 to 1, low[2] falls to 1, so state 2 waits; state 1
            // then closes {2, 1}, and {0} follows.
            if (low[vi] != order[vi]) continue;
            members.clear();
            std::int32_t w;
            do {
                if (++since_pace == pace_interval) {
                    since_pace = 0;
                    pace();
                }
                w = stack.back();
                stack.pop_back();
                on_stack[static_cast<std::size_t>(w)] = 0;
                members.push_back(w);
            } while (w != v);
            // The vector is refilled for the next component, so a visitor that keeps the members
            // must copy them.
            visit(members);
        }
    }
}

}  // namespace zarvell::exact
