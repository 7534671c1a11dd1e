// Element-wise, structural and scalar operations on matrix views.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "matrix/matrix.h"

#if defined(__GLIBC__) && defined(__x86_64__)
// glibc 2.29 gave pow a new symbol version; the original one computes the same
// results, and binding it keeps the library loadable on older distributions.
__asm__(".symver pow,pow@GLIBC_2.2.5");
#elif defined(__GLIBC__) && defined(__aarch64__)
// The same on aarch64, whose original version is glibc's first there.
__asm__(".symver pow,pow@GLIBC_2.17");
#endif

namespace {

constexpr std::int64_t signBit = INT64_MIN;  // the sign bit alone

// Element count; a view with a negative count holds nothing. Formed in 64 bits
// so that no shape can overflow the product.
std::int64_t elementCount(const MatrixView* view) {
    if (view->rows <= 0 || view->columns <= 0) {
        return 0;
    }
    return static_cast<std::int64_t>(view->rows) * view->columns;
}

void fillWith(const MatrixView* target, double value) {
    const std::int64_t n = elementCount(target);
    for (std::int64_t k = 0; k < n; ++k) {
        target->data[k] = value;
    }
}

// The flat position of a one-based element number. A number whose truncation
// has no 32-bit value (NaN included) names no position at all.
bool elementPosition(double x, std::int32_t* position) {
    const double shifted = x - 0.9;
    if (!(shifted > -2147483649.0 && shifted < 2147483648.0)) {
        return false;
    }
    *position = static_cast<std::int32_t>(shifted);
    return true;
}

}  // namespace

// ---- element-wise family

void matCopy(const MatrixView* target, const MatrixView* source) {
    const std::int64_t n = elementCount(target);
    if (n > 0 && target->data != source->data) {
        std::memcpy(target->data, source->data, static_cast<std::size_t>(n) * sizeof(double));
    }
}

void matAdd(const MatrixView* target, const MatrixView* left, const MatrixView* right) {
    const std::int64_t n = elementCount(target);
    for (std::int64_t k = 0; k < n; ++k) {
        target->data[k] = left->data[k] + right->data[k];
    }
}

void matSubtract(const MatrixView* target, const MatrixView* left, const MatrixView* right) {
    const std::int64_t n = elementCount(target);
    for (std::int64_t k = 0; k < n; ++k) {
        target->data[k] = left->data[k] - right->data[k];
    }
}

// A sign-bit flip, not 0 - x: zeros keep a defined sign, NaN payloads survive.
void matNegate(const MatrixView* target, const MatrixView* source) {
    const std::int64_t n = elementCount(target);
    for (std::int64_t k = 0; k < n; ++k) {
        target->data[k] = bitsToReal(realToBits(source->data[k]) ^ signBit);
    }
}

void matScale(const MatrixView* target, double s, const MatrixView* source) {
    const std::int64_t n = elementCount(target);
    for (std::int64_t k = 0; k < n; ++k) {
        target->data[k] = s * source->data[k];
    }
}

void matMultiplyScalar(const MatrixView* target, const MatrixView* source, double s) {
    matScale(target, s, source);
}

void matAddScalar(const MatrixView* target, const MatrixView* source, double s) {
    matScalarAdd(target, s, source);
}

void matScalarAdd(const MatrixView* target, double s, const MatrixView* source) {
    const std::int64_t n = elementCount(target);
    for (std::int64_t k = 0; k < n; ++k) {
        target->data[k] = s + source->data[k];
    }
}

void matSubtractScalar(const MatrixView* target, const MatrixView* source, double s) {
    const std::int64_t n = elementCount(target);
    for (std::int64_t k = 0; k < n; ++k) {
        target->data[k] = source->data[k] - s;
    }
}

void matScalarSubtract(const MatrixView* target, double s, const MatrixView* source) {
    const std::int64_t n = elementCount(target);
    for (std::int64_t k = 0; k < n; ++k) {
        target->data[k] = s - source->data[k];
    }
}

void matDivideScalar(const MatrixView* target, const MatrixView* source, double s) {
    const std::int64_t n = elementCount(target);
    for (std::int64_t k = 0; k < n; ++k) {
        target->data[k] = source->data[k] / s;
    }
}

void matFill(const MatrixView* target, double value) {
    fillWith(target, value);
}

// The two scalars are combined once, before the loop.
void matFillSum(const MatrixView* target, double a, double b) {
    fillWith(target, a + b);
}

void matFillDifference(const MatrixView* target, double a, double b) {
    fillWith(target, a - b);
}

void matFillProduct(const MatrixView* target, double a, double b) {
    fillWith(target, a * b);
}

void matFillQuotient(const MatrixView* target, double a, double b) {
    fillWith(target, a / b);
}

void matFillPower(const MatrixView* target, double a, double b) {
    fillWith(target, std::pow(a, b));
}

// ---- structural operations

void matIdentity(const MatrixView* target) {
    const std::int64_t n = elementCount(target);
    if (n <= 0) {
        return;
    }
    std::memset(target->data, 0, static_cast<std::size_t>(n) * sizeof(double));
    // A tall view gets its ones only where a diagonal element exists.
    const std::int32_t ones = target->rows < target->columns ? target->rows : target->columns;
    const std::int64_t stride = static_cast<std::int64_t>(target->columns) + 1;
    for (std::int32_t k = 0; k < ones; ++k) {
        target->data[k * stride] = 1.0;
    }
}

void matTranspose(const MatrixView* target, const MatrixView* source) {
    const std::int64_t rows = target->rows;
    const std::int64_t columns = target->columns;
    for (std::int64_t i = 0; i < rows; ++i) {
        for (std::int64_t j = 0; j < columns; ++j) {
            target->data[i * columns + j] = source->data[j * rows + i];
        }
    }
}

void matGetRow(const MatrixView* target, const MatrixView* source, std::int32_t r) {
    const std::int64_t length = source->columns;
    if (length > 0) {
        std::memcpy(target->data, source->data + r * length,
                    static_cast<std::size_t>(length) * sizeof(double));
    }
}

// Row length and row stride both come from the vector.
void matSetRow(const MatrixView* target, const MatrixView* source, std::int32_t r) {
    const std::int64_t length = source->columns;
    if (length > 0) {
        std::memcpy(target->data + r * length, source->data,
                    static_cast<std::size_t>(length) * sizeof(double));
    }
}

void matGetColumn(const MatrixView* target, const MatrixView* source, std::int32_t c) {
    const std::int64_t stride = source->columns;
    for (std::int64_t k = 0; k < source->rows; ++k) {
        target->data[k] = source->data[k * stride + c];
    }
}

void matSetColumn(const MatrixView* target, const MatrixView* source, std::int32_t c) {
    const std::int64_t stride = target->columns;
    for (std::int64_t k = 0; k < target->rows; ++k) {
        target->data[k * stride + c] = source->data[k];
    }
}

// ---- reductions: the running sum lives in *out and each term is added onto it.

void matSum(double* out, const MatrixView* source) {
    const std::int64_t n = elementCount(source);
    *out = 0.0;
    for (std::int64_t k = 0; k < n; ++k) {
        *out = source->data[k] + *out;
    }
}

void matDot(double* out, const MatrixView* left, const MatrixView* right) {
    *out = 0.0;
    for (std::int32_t k = 0; k < left->columns; ++k) {
        *out = left->data[k] * right->data[k] + *out;
    }
}

// ---- one-based element access

void matGetElement(double* out, const MatrixView* source, double x) {
    std::int32_t p;
    if (elementPosition(x, &p)) {
        *out = source->data[p];
    }
}

void matSetElement(const MatrixView* target, double x, double value) {
    std::int32_t p;
    if (elementPosition(x, &p)) {
        target->data[p] = value;
    }
}

// ---- scalar helpers

double realAbs(double x) {
    return bitsToReal(realToBits(x) & ~signBit);
}

double realSquare(double x) {
    return x * x;
}

double realPow(double a, double b) {
    return std::pow(a, b);
}

std::int64_t realToBits(double x) {
    std::int64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

double bitsToReal(std::int64_t n) {
    double x;
    std::memcpy(&x, &n, sizeof x);
    return x;
}
