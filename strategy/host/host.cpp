#include "strategy/host/host.hpp"

namespace zarvell {
namespace {

constexpr int no_watcher_yet = -2;
int watcher = no_watcher_yet;
std::uint64_t epoch = 1;

int on_namespace_change(PyDict_WatchEvent, PyObject*, PyObject*, PyObject*) {
    ++epoch;
    return 0;
}

}  // namespace

std::uint64_t namespaces_epoch() noexcept { return epoch; }

bool watch_namespace(PyObject* dict) noexcept {
    if (watcher == no_watcher_yet) {
        watcher = PyDict_AddWatcher(on_namespace_change);
        if (watcher < 0) PyErr_Clear();  // none left: nothing is cached
    }
    if (watcher < 0) return false;
    if (PyDict_Watch(watcher, dict) < 0) {
        PyErr_Clear();
        return false;
    }
    return true;
}

}  // namespace zarvell
