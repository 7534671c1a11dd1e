// What an instance asks of the program that hosts it: memory. Plain function
// pointers, the same for every FMI version; each version's adapter fills them
// from its master's callbacks (or with calloc and free).
#pragma once

#include <cstddef>

namespace quaystone {

struct HostServices {
    // count blocks of size bytes each; null when refused. Need not zero-fill.
    void* (*allocate)(std::size_t count, std::size_t size);
    void (*release)(void* block);
};

// A copy of the zero-terminated text in a block of its own (length + 1 bytes
// of one byte each); null when the host refuses it.
char* hostCopyText(const HostServices& host, const char* text);

}  // namespace quaystone
