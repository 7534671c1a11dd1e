// What the fuzz targets share: reading an input byte by byte and stopping
// with the broken rule.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzzing {

// Little-endian numbers; past the end every byte reads as zero, so every
// input decodes.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint64_t little(int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v |= static_cast<std::uint64_t>(byte()) << (8 * i);
        }
        return v;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Prints the heading and the message and aborts, so libFuzzer keeps the input.
[[noreturn]] inline void abortWith(const char* heading, const char* format, va_list args) {
    std::fprintf(stderr, "\n%s", heading);
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    std::abort();
}

// Whether the environment variable asks for every call to be printed.
inline bool traceRequested(const char* variable) {
    return std::getenv(variable) != nullptr;
}

}  // namespace fuzzing
