// Decoding the path of a file: URI into a path the platform opens, shared by
// the version adapters (FMI 1.0's fmuLocation, FMI 2.0's resource folder).
#pragma once

#include <cstddef>

namespace quaystone {

// Writes the path with every "%xx" escape decoded into its byte and every
// slash, written or decoded, turned into separator; returns the length
// written, without a terminating zero (out needs room for strlen(in) bytes).
// An escape that is not two hexadecimal digits stays as it is.
std::size_t uriDecodePath(char* out, const char* in, char separator);

}  // namespace quaystone
