#pragma once
// The strongly connected components of the chain.
#include <cstdint>
#include <functional>
#include <vector>

#include "zarvell_lab/native/big_vector.hpp"
#include "zarvell_lab/native/edges.hpp"

namespace zarvell::exact {

// Calls `visit` with the states of each strongly connected component, in
// reverse topological order (Tarjan's order): every component is visited
// after all the components it leads to. Iterative, so a chain of millions
// of states needs no deep call stack. `pace` is called every few thousand
// steps of the search, inside a large component too.
void for_each_component(const BigVector<Edges>& edges,
                        const std::function<void(const std::vector<std::int32_t>& members)>& visit,
                        const std::function<void()>& pace);

}  // namespace zarvell::exact
