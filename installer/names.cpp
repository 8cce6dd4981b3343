#include "installer/names.hpp"

namespace installer {
namespace {

// Kept for the life of the process, as the interned names are.
const Names* made = nullptr;

}  // namespace

void prepare_names() {
    if (made == nullptr) made = new Names();
}

const Names& names() noexcept { return *made; }

}  // namespace installer
