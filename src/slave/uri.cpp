/*
 * Decodes in one forward pass, writing one byte for each character or escape read, so the output
 * never outgrows the input.
 */
#include "slave/uri.h"

namespace quaystone {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::size_t uriDecodePath(char* out, const char* in, char separator) {
    std::size_t o = 0;
    for (std::size_t i = 0; in[i] != '\0'; ++i) {
        char c = in[i];
        // Tested in order, so a string ending in "%" or "%4" is not read past its terminator.
        if (c == '%' && in[i + 1] != '\0' && in[i + 2] != '\0') {
            const int high = hexValue(in[i + 1]);
            const int low = hexValue(in[i + 2]);
            if (high >= 0 && low >= 0) {
                // "%2F" gives 2 * 16 + 15 = 47, a slash, which the line below still turns into
                // separator.
                c = static_cast<char>(high * 16 + low);
                i += 2;
            }
        }
        out[o++] = (c == '/') ? separator : c;
    }
    return o;
}

}  // namespace quaystone
