// A host for instances made straight through the core: the C library's
// memory, counted, with refusals on request. One per test, never shared.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "instance/host_services.h"

namespace coretest {

using quaystone::HostServices;

struct CountingHost {
    int live = 0;
    int refuseAt = 0;  // the n-th allocation from now is refused; 0 for none
    int made = 0;
};

// The host services have no context argument: one host at a time.
inline CountingHost*& currentHost() {
    static CountingHost* host = nullptr;
    return host;
}

inline void* hostAllocate(std::size_t count, std::size_t size) {
    CountingHost* h = currentHost();
    if (++h->made == h->refuseAt) return nullptr;
    ++h->live;
    return std::calloc(count, size);
}

inline void hostRelease(void* block) {
    --currentHost()->live;
    std::free(block);
}

inline HostServices hostOf(CountingHost* host) {
    currentHost() = host;
    return HostServices{hostAllocate, hostRelease};
}

}  // namespace coretest
