#pragma once

#include <cstdint>

// A window onto dense row-major doubles owned elsewhere: element (i, j),
// counted from zero, is data[i * columns + j]. A view never owns its storage.
struct MatrixView {
    double* data;
    std::int32_t rows;
    std::int32_t columns;
};
