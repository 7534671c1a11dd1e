// Matrix product, LU factorisation with partial pivoting, and what rests on it.
#include <cstddef>
#include <cstdint>

#include "matrix/matrix.h"

namespace {

// Element (i, j) of a row-major view; indices formed in 64 bits.
double& at(const MatrixView* view, std::int64_t i, std::int64_t j) {
    return view->data[i * view->columns + j];
}

// Only a square matrix of non-negative order can be factorised; every other
// shape is answered as singular before anything is read or written.
bool isSquare(const MatrixView* view) {
    return view->rows >= 0 && view->rows == view->columns;
}

std::ptrdiff_t squareSize(std::int32_t n) {
    return static_cast<std::ptrdiff_t>(n) * n;
}

MatrixView viewOver(double* data, std::int32_t rows, std::int32_t columns) {
    return MatrixView{data, rows, columns};
}

// The index that a permutation entry names, or false when its truncation is
// not an index below count.
bool permutationIndex(double entry, std::int32_t count, std::int32_t* index) {
    if (!(entry > -1.0 && entry < static_cast<double>(count))) {
        return false;
    }
    *index = static_cast<std::int32_t>(entry);
    return true;
}

// The length of a vector given as n x 1 or 1 x n; an empty view has none,
// also a 0 x 1 one, whose larger count would name an element it lacks.
std::int32_t vectorLength(const MatrixView* vector) {
    if (vector->rows <= 0 || vector->columns <= 0) {
        return 0;
    }
    return vector->rows > vector->columns ? vector->rows : vector->columns;
}

}  // namespace

void matMultiply(const MatrixView* target, const MatrixView* left, const MatrixView* right) {
    for (std::int64_t i = 0; i < target->rows; ++i) {
        for (std::int64_t j = 0; j < target->columns; ++j) {
            double& sum = at(target, i, j);
            sum = 0.0;
            for (std::int64_t k = 0; k < right->rows; ++k) {
                sum = at(left, i, k) * at(right, k, j) + sum;
            }
        }
    }
}

void matSwapRows(const MatrixView* view, std::int32_t a, std::int32_t b) {
    if (a < 0 || a >= view->rows || b < 0 || b >= view->rows) {
        return;
    }
    for (std::int64_t j = 0; j < view->columns; ++j) {
        const double kept = at(view, a, j);
        at(view, a, j) = at(view, b, j);
        at(view, b, j) = kept;
    }
}

// Strictly greater replaces the best: a tie keeps the earlier row, a NaN is
// never chosen, and a column of zeros keeps row k.
std::int32_t matPivot(const MatrixView* lu, const MatrixView* permutation, std::int32_t k) {
    if (k < 0 || k >= lu->columns) {
        return 1;
    }
    double best = 0.0;
    std::int32_t bestRow = k;
    for (std::int32_t i = k; i < lu->rows; ++i) {
        const double magnitude = realAbs(at(lu, i, k));
        if (magnitude > best) {
            best = magnitude;
            bestRow = i;
        }
    }
    if (bestRow <= k) {
        return 1;
    }
    matSwapRows(lu, k, bestRow);
    matSwapRows(permutation, k, bestRow);
    return -1;
}

// Crout form over lu: L with the pivots on its diagonal, U with a unit
// diagonal that is not stored. The zero test is on the running product, so a
// determinant that underflows counts as singular.
double matLuFactor(const MatrixView* lu, const MatrixView* permutation) {
    if (!isSquare(lu)) {
        return 0.0;
    }
    const std::int32_t n = lu->rows;
    double det = 1.0;
    for (std::int32_t k = 0; k < n; ++k) {
        const std::int32_t s = matPivot(lu, permutation, k);
        const double p = at(lu, k, k);
        det = det * (static_cast<double>(s) * p);
        if (det == 0.0) {
            return 0.0;
        }
        for (std::int32_t j = k + 1; j < n; ++j) {
            at(lu, k, j) = at(lu, k, j) / p;
        }
        for (std::int32_t r = k + 1; r < n; ++r) {
            const double m = at(lu, r, k);
            if (m == 0.0) {
                continue;
            }
            for (std::int32_t j = k + 1; j < n; ++j) {
                at(lu, r, j) = at(lu, r, j) - m * at(lu, k, j);
            }
        }
    }
    return det;
}

void matPermutationInit(const MatrixView* permutation) {
    const std::int32_t n = vectorLength(permutation);
    for (std::int32_t i = 0; i < n; ++i) {
        permutation->data[i] = static_cast<double>(i);
    }
}

void matPermute(const MatrixView* vector, const MatrixView* permutation, double* scratch) {
    const std::int32_t m = vectorLength(vector);
    for (std::int32_t i = 0; i < m; ++i) {
        std::int32_t index;
        if (!permutationIndex(permutation->data[i], m, &index)) {
            return;  // not a permutation of this vector: leave it as it is
        }
        scratch[i] = vector->data[index];
    }
    for (std::int32_t i = 0; i < m; ++i) {
        vector->data[i] = scratch[i];
    }
}

void matLuSubstitute(const MatrixView* lu, const MatrixView* vector) {
    if (!isSquare(lu)) {
        return;
    }
    const std::int32_t n = lu->rows;
    double* v = vector->data;
    for (std::int32_t i = 0; i < n; ++i) {
        double t = v[i];
        for (std::int32_t k = 0; k < i; ++k) {
            t = t - at(lu, i, k) * v[k];
        }
        const double d = at(lu, i, i);
        if (d == 0.0) {
            return;
        }
        v[i] = t / d;
    }
    for (std::int32_t i = n - 1; i >= 0; --i) {
        double t = v[i];
        for (std::int32_t k = i + 1; k < n; ++k) {
            t = t - at(lu, i, k) * v[k];
        }
        v[i] = t;
    }
}

// Workspace: LU factors (n*n), permutation (n), solution rows (n*n), current
// right-hand side (n), permutation scratch (n).
double matInverse(const MatrixView* target, const MatrixView* source, double* workspace) {
    if (!isSquare(source)) {
        return 0.0;
    }
    const std::int32_t n = source->rows;
    const std::ptrdiff_t nn = squareSize(n);
    const MatrixView lu = viewOver(workspace, n, n);
    const MatrixView permutation = viewOver(workspace + nn, n, 1);
    const MatrixView solution = viewOver(workspace + nn + n, n, n);
    const MatrixView rhs = viewOver(workspace + 2 * nn + n, 1, n);
    double* scratch = workspace + 2 * nn + 2 * n;

    matPermutationInit(&permutation);
    matIdentity(&solution);
    matCopy(&lu, source);
    const double det = matLuFactor(&lu, &permutation);
    if (det == 0.0) {
        return 0.0;
    }
    // Each unit vector is solved as a contiguous row; one transpose at the end
    // turns the rows into the columns of the inverse.
    for (std::int32_t i = 0; i < n; ++i) {
        matGetRow(&rhs, &solution, i);
        matPermute(&rhs, &permutation, scratch);
        matLuSubstitute(&lu, &rhs);
        matSetRow(&solution, &rhs, i);
    }
    matTranspose(target, &solution);
    return det;
}

double matSolveInPlace(const MatrixView* a, const MatrixView* b, double* workspace) {
    if (!isSquare(a)) {
        return 0.0;
    }
    const std::int32_t n = a->rows;
    const MatrixView permutation = viewOver(workspace, n, 1);
    matPermutationInit(&permutation);
    const double det = matLuFactor(a, &permutation);
    if (det == 0.0) {
        return 0.0;
    }
    matPermute(b, &permutation, workspace + n);
    matLuSubstitute(a, b);
    return det;
}

double matSolve(const MatrixView* aSource, const MatrixView* aWork, const MatrixView* x,
                const MatrixView* b, double* workspace) {
    matCopy(aWork, aSource);
    matCopy(x, b);
    return matSolveInPlace(aWork, x, workspace);
}

void matDivide(const MatrixView* target, const MatrixView* left, const MatrixView* right,
               double* workspace) {
    if (!isSquare(right)) {
        return;
    }
    const MatrixView inverse = viewOver(workspace, right->rows, right->columns);
    if (matInverse(&inverse, right, workspace + squareSize(right->rows)) != 0.0) {
        matMultiply(target, left, &inverse);
    }
}

void matLeftDivide(const MatrixView* target, const MatrixView* left, const MatrixView* right,
                   double* workspace) {
    if (!isSquare(left)) {
        return;
    }
    const MatrixView inverse = viewOver(workspace, left->rows, left->columns);
    if (matInverse(&inverse, left, workspace + squareSize(left->rows)) != 0.0) {
        matMultiply(target, &inverse, right);
    }
}

void matScalarDivide(const MatrixView* target, double s, const MatrixView* source,
                     double* workspace) {
    if (matInverse(target, source, workspace) != 0.0) {
        matScale(target, s, target);
    }
}

namespace {

// trunc(|exponent| + 0.1) as a 32-bit count; a magnitude with no 32-bit count
// (NaN, infinities, 2^31 and above) counts as no repetition at all.
std::int32_t powerCount(double exponent) {
    const double rounded = realAbs(exponent) + 0.1;
    if (!(rounded < 2147483648.0)) {
        return 0;
    }
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

void matPower(const MatrixView* target, const MatrixView* source, double exponent,
              double* workspace) {
    if (!isSquare(source) || target->rows != source->rows || target->columns != source->columns) {
        return;
    }
    const std::int32_t count = powerCount(exponent);
    const MatrixView product = viewOver(workspace, target->rows, target->columns);
    matIdentity(target);
    for (std::int32_t repetition = 0; repetition < count; ++repetition) {
        matMultiply(&product, target, source);
        matCopy(target, &product);
    }
    if (exponent < 0.0) {
        // A singular power leaves the last product in the view, so the target
        // keeps the uninverted power.
        matInverse(&product, target, workspace + squareSize(target->rows));
        matCopy(target, &product);
    }
}
