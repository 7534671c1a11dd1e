// What the fuzz targets share: their limits, reading an input byte by byte,
// stopping with the broken rule and tracing.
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

// How many calls one input makes at the most, on how many instances, and the
// model seconds one step may integrate and all steps of one input: at most
// some 2000 sub-steps a call, a few milliseconds under ASan.
constexpr int slotCount = 3;
constexpr int maxCalls = 48;
constexpr double maxStepSpan = 20.0;
constexpr double maxInputSpan = 60.0;

// Each target names itself once: the heading of the message of a broken rule
// and the environment variable that asks for every call to be printed.
struct Target {
    const char* brokenHeading;
    const char* traceVariable;
};
extern const Target thisTarget;

// Prints the heading and the message and aborts, so libFuzzer keeps the input.
[[noreturn]] inline void abortWith(const char* heading, const char* format, va_list args) {
    std::fprintf(stderr, "\n%s", heading);
    std::vfprintf(stderr, format, args);
    std::fprintf(stderr, "\n");
    std::abort();
}

// A broken rule: the target's heading and the message, then abort.
[[noreturn]] __attribute__((format(printf, 1, 2))) inline void broken(const char* format, ...) {
    va_list args;
    va_start(args, format);
    abortWith(thisTarget.brokenHeading, format, args);
}

// Whether the target's environment variable asks for every call to be printed.
inline bool tracing() {
    static const bool on = std::getenv(thisTarget.traceVariable) != nullptr;
    return on;
}

}  // namespace fuzzing
