/*
 * Copies a text, terminator included, into a block from the host: "ab" takes 3 bytes. The text
 * must not be null.
 */
#include "instance/host_services.h"

#include <cstring>

namespace quaystone {

char* hostCopyText(const HostServices& host, const char* text) {
    const std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>(host.allocate(length + 1, 1));
    if (copy != nullptr) {
        std::memcpy(copy, text, length + 1);
    }
    return copy;
}

}  // namespace quaystone
