// Matrix operations on MatrixView: plain free functions, allocation-free and
// stateless. The view written comes first, then the operands; single-number
// results go through a pointer given first; the factorising operations return
// the determinant, where exactly 0 means singular.
#pragma once

#include <cstdint>

#include "matrix/matrix_view.h"

// ---- element-wise family: target element k from operand element k, k ascending,
// over the target's rows x columns; the target may be an operand (in place).
void matCopy(const MatrixView* target, const MatrixView* source);
void matAdd(const MatrixView* target, const MatrixView* left, const MatrixView* right);
void matSubtract(const MatrixView* target, const MatrixView* left, const MatrixView* right);
void matNegate(const MatrixView* target, const MatrixView* source);
void matScale(const MatrixView* target, double s, const MatrixView* source);
void matMultiplyScalar(const MatrixView* target, const MatrixView* source, double s);
void matAddScalar(const MatrixView* target, const MatrixView* source, double s);
void matScalarAdd(const MatrixView* target, double s, const MatrixView* source);
void matSubtractScalar(const MatrixView* target, const MatrixView* source, double s);
void matScalarSubtract(const MatrixView* target, double s, const MatrixView* source);
void matDivideScalar(const MatrixView* target, const MatrixView* source, double s);
void matFill(const MatrixView* target, double value);
void matFillSum(const MatrixView* target, double a, double b);
void matFillDifference(const MatrixView* target, double a, double b);
void matFillProduct(const MatrixView* target, double a, double b);
void matFillQuotient(const MatrixView* target, double a, double b);
void matFillPower(const MatrixView* target, double a, double b);

// ---- structural operations
void matIdentity(const MatrixView* target);
void matTranspose(const MatrixView* target, const MatrixView* source);
void matGetRow(const MatrixView* target, const MatrixView* source, std::int32_t r);
void matSetRow(const MatrixView* target, const MatrixView* source, std::int32_t r);
void matGetColumn(const MatrixView* target, const MatrixView* source, std::int32_t c);
void matSetColumn(const MatrixView* target, const MatrixView* source, std::int32_t c);

// ---- reductions
void matSum(double* out, const MatrixView* source);
void matDot(double* out, const MatrixView* left, const MatrixView* right);

// ---- one-based element access: position trunc(x - 0.9), storage read flat
void matGetElement(double* out, const MatrixView* source, double x);
void matSetElement(const MatrixView* target, double x, double value);

// ---- scalar helpers
double realAbs(double x);
double realSquare(double x);
double realPow(double a, double b);
std::int64_t realToBits(double x);
double bitsToReal(std::int64_t n);

// ---- products, factorisation and inverse
void matMultiply(const MatrixView* target, const MatrixView* left, const MatrixView* right);
double matLuFactor(const MatrixView* lu, const MatrixView* permutation);
std::int32_t matPivot(const MatrixView* lu, const MatrixView* permutation, std::int32_t k);
void matSwapRows(const MatrixView* view, std::int32_t a, std::int32_t b);
void matPermutationInit(const MatrixView* permutation);
void matPermute(const MatrixView* vector, const MatrixView* permutation, double* scratch);
void matLuSubstitute(const MatrixView* lu, const MatrixView* vector);
double matInverse(const MatrixView* target, const MatrixView* source, double* workspace);
double matSolveInPlace(const MatrixView* a, const MatrixView* b, double* workspace);
double matSolve(const MatrixView* aSource, const MatrixView* aWork, const MatrixView* x,
                const MatrixView* b, double* workspace);
void matDivide(const MatrixView* target, const MatrixView* left, const MatrixView* right,
               double* workspace);
void matLeftDivide(const MatrixView* target, const MatrixView* left, const MatrixView* right,
                   double* workspace);
void matScalarDivide(const MatrixView* target, double s, const MatrixView* source,
                     double* workspace);
void matPower(const MatrixView* target, const MatrixView* source, double exponent,
              double* workspace);
