// Matrix operations on MatrixView: plain free functions, allocation-free and
// stateless. The view written comes first, then the operands; single-number
// results go through a pointer given first; the factorising operations return
// the determinant, where exactly 0 means singular.
//
// Every result is fixed bit for bit: each element is one IEEE double
// operation per term, rounded on its own, in the order stated below (running
// sums add each new term onto the sum: term + sum). Nothing is reordered or
// fused.
//
// Contract. The caller sizes every view and its storage and passes shapes that
// fit the operation; shapes are not checked, except where this header says so.
// What the library guarantees beyond that:
//  - Element counts are rows x columns formed in 64 bits; a view with a
//    negative row or column count counts as empty and is never touched.
//  - matIdentity on a view with more rows than columns writes its ones only at
//    (k, k) for k < columns, inside the view.
//  - One-based element numbers whose position trunc(x - 0.9) has no 32-bit
//    value (NaN, infinities, beyond +-2^31) select nothing: matGetElement
//    leaves *out, matSetElement the storage, untouched. Every other position is
//    used unchecked, also outside the view.
//  - A matrix that is to be factorised, inverted, solved with or divided by and
//    is not square (rows != columns, or negative counts) is answered as
//    singular before anything is read or written: the determinant is +0.0 and
//    no target, workspace or operand is changed (matSolve has made its two
//    copies by then). matLuSubstitute with such a matrix leaves the vector
//    unchanged.
//  - A singular result is always +0.0, also when the running determinant
//    reached -0.0.
//  - matPower raises only a square source into a target of the same shape;
//    otherwise nothing is written. An exponent whose rounded magnitude
//    trunc(|e| + 0.1) has no 32-bit value (NaN, infinities, 2^31 and above)
//    means zero repetitions: the target becomes the identity (inverted when the
//    exponent is below 0, which leaves the identity). The work is therefore at
//    most 2^31 - 1 products of the source.
//  - matSwapRows with a row outside the view, and matPivot with k outside the
//    columns or below 0, move nothing (matPivot answers +1).
//  - matPermute leaves the vector unchanged when a permutation entry does not
//    truncate to an index of the vector.
//  - A vector view with a count of 0 (such as the 0 x 1 permutation of an
//    empty matrix) has no elements: matPermutationInit and matPermute touch
//    nothing, so an empty inverse or solve needs no workspace at all.
#pragma once

#include <cstdint>

#include "matrix/matrix_view.h"

// ---- element-wise family: target element k from operand element k, k ascending,
// over the target's rows x columns; the target may be an operand (in place).
// The operands' own counts are not read: each must hold that many doubles.
// Storage that overlaps with an offset is not supported.

// One block copy; a copy onto its own storage changes nothing.
void matCopy(const MatrixView* target, const MatrixView* source);
void matAdd(const MatrixView* target, const MatrixView* left, const MatrixView* right);
void matSubtract(const MatrixView* target, const MatrixView* left, const MatrixView* right);
// Flips the sign bit (never 0 - x): +0.0 becomes -0.0, NaN payloads pass.
void matNegate(const MatrixView* target, const MatrixView* source);
// s * source[k].
void matScale(const MatrixView* target, double s, const MatrixView* source);
// s * source[k], as matScale.
void matMultiplyScalar(const MatrixView* target, const MatrixView* source, double s);
// s + source[k].
void matAddScalar(const MatrixView* target, const MatrixView* source, double s);
// s + source[k].
void matScalarAdd(const MatrixView* target, double s, const MatrixView* source);
// source[k] - s.
void matSubtractScalar(const MatrixView* target, const MatrixView* source, double s);
// s - source[k].
void matScalarSubtract(const MatrixView* target, double s, const MatrixView* source);
// source[k] / s.
void matDivideScalar(const MatrixView* target, const MatrixView* source, double s);
void matFill(const MatrixView* target, double value);
// The fills of two scalars combine a and b once and store that one value.
void matFillSum(const MatrixView* target, double a, double b);
void matFillDifference(const MatrixView* target, double a, double b);
void matFillProduct(const MatrixView* target, double a, double b);
void matFillQuotient(const MatrixView* target, double a, double b);
// pow(a, b), the power function called once.
void matFillPower(const MatrixView* target, double a, double b);

// ---- structural operations. Source and target must not share storage.

// Zeros over rows x columns, then 1.0 at data[k * (columns + 1)], k < rows
// (rows <= columns; see the contract for tall views).
void matIdentity(const MatrixView* target);
// target(i, j) = source.data[j * target.rows + i]: the source is read as a
// (target columns) x (target rows) matrix; its own counts are not read.
void matTranspose(const MatrixView* target, const MatrixView* source);
// Copies source columns doubles from row r of source into target.data.
void matGetRow(const MatrixView* target, const MatrixView* source, std::int32_t r);
// Copies source columns doubles from source.data into row r of target; both
// the row length and the row stride come from the (1 x n) source vector.
void matSetRow(const MatrixView* target, const MatrixView* source, std::int32_t r);
// target.data[k] = source(k, c) for k < source rows.
void matGetColumn(const MatrixView* target, const MatrixView* source, std::int32_t c);
// target(k, c) = source.data[k] for k < target rows.
void matSetColumn(const MatrixView* target, const MatrixView* source, std::int32_t c);

// ---- reductions, starting from +0.0
// *out = source[k] + *out over all source elements.
void matSum(double* out, const MatrixView* source);
// *out = left[k] * right[k] + *out for k < left columns (row vectors: an
// n x 1 column vector contributes one term). The counts of right are not read.
void matDot(double* out, const MatrixView* left, const MatrixView* right);

// ---- one-based element access: position trunc(x - 0.9), storage read flat, so
// 1.0 and 1.9 select position 0 and 1.95 position 1. The position is not
// checked against the element count.
void matGetElement(double* out, const MatrixView* source, double x);
void matSetElement(const MatrixView* target, double x, double value);

// ---- scalar helpers
// Clears the sign bit: -0.0 gives +0.0.
double realAbs(double x);
double realSquare(double x);
double realPow(double a, double b);
std::int64_t realToBits(double x);
double bitsToReal(std::int64_t n);

// ---- products, factorisation and inverse

// target(i, j) starts at +0.0, then target(i, j) = left(i, k) * right(k, j) +
// target(i, j) for k < right rows. Left's row count is not read; each operand
// is strided by its own column count. The target must not share storage with
// either operand.
void matMultiply(const MatrixView* target, const MatrixView* left, const MatrixView* right);
// LU factorisation in place with partial pivoting (Crout form: L holds the
// pivots on its diagonal, U has an unstored unit diagonal); the permutation is
// an n x 1 view initialised by matPermutationInit. Returns the product of
// (+-1 * pivot) over the steps, and stops with +0.0 as soon as that running
// product is exactly 0 (a zero pivot or underflow), after that step's row swap.
// An empty matrix returns 1.0.
double matLuFactor(const MatrixView* lu, const MatrixView* permutation);
// Chooses the row of largest magnitude in column k from row k down (strictly
// greater wins: ties keep the earlier row, NaN is never chosen), swaps it with
// row k in lu and in the permutation, and returns -1; returns +1 when row k
// stays.
std::int32_t matPivot(const MatrixView* lu, const MatrixView* permutation, std::int32_t k);
// Exchanges the view's column count of elements between rows a and b.
void matSwapRows(const MatrixView* view, std::int32_t a, std::int32_t b);
// Writes 0, 1, ... into the first max(rows, columns) elements (none when a
// count is 0).
void matPermutationInit(const MatrixView* permutation);
// Reorders the vector's max(rows, columns) elements (none when a count is 0)
// as the rows of the factors were: element i becomes old element
// trunc(permutation[i]). The scratch holds as many doubles.
void matPermute(const MatrixView* vector, const MatrixView* permutation, double* scratch);
// Solves in place with the factors, forward with L and back with U; the vector
// is n consecutive doubles. A zero diagonal element of L stops the whole
// operation there.
void matLuSubstitute(const MatrixView* lu, const MatrixView* vector);
// target = source^-1, returning the determinant of the source. Workspace:
// 2n^2 + 3n doubles. A singular source returns +0.0 and leaves the target as
// it was. The source is copied first, so target and source may be one view.
double matInverse(const MatrixView* target, const MatrixView* source, double* workspace);
// Factorises a in place and overwrites b (n elements, row or column) with the
// solution of a x = b. Workspace: n + m doubles, m the length of b. A
// singular a returns +0.0, b is untouched and a is left partly factorised.
double matSolveInPlace(const MatrixView* a, const MatrixView* b, double* workspace);
// Copies aSource into aWork (aWork's counts) and b into x (x's counts), then
// matSolveInPlace(aWork, x, workspace).
double matSolve(const MatrixView* aSource, const MatrixView* aWork, const MatrixView* x,
                const MatrixView* b, double* workspace);
// target = left * right^-1; workspace 3n^2 + 3n. A singular right leaves the
// target unwritten.
void matDivide(const MatrixView* target, const MatrixView* left, const MatrixView* right,
               double* workspace);
// target = left^-1 * right; workspace 3n^2 + 3n. A singular left leaves the
// target unwritten.
void matLeftDivide(const MatrixView* target, const MatrixView* left, const MatrixView* right,
                   double* workspace);
// target = s * source^-1 (each inverse element times s); workspace 2n^2 + 3n.
// A singular source leaves the target unwritten.
void matScalarDivide(const MatrixView* target, double s, const MatrixView* source,
                     double* workspace);
// target = source^N with N = trunc(|exponent| + 0.1) (2.95 gives 3, 2.85 gives
// 2), built as N products onto the right of the identity, then inverted when
// the exponent is below 0 (NaN is not). A singular power is left uninverted.
// Workspace: n^2, or 3n^2 + 3n for a negative exponent. The target must not
// share storage with the source.
void matPower(const MatrixView* target, const MatrixView* source, double exponent,
              double* workspace);
