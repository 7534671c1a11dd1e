// The rotation about the vertical by the measured heading, as the reference
// equations (observer/) and the fast loop (fast/) both store it.
#pragma once

namespace quaystone {

// A 3x3 rotation about the vertical, row-major: (c, s01, 0), (s10, c, 0), (0, 0, 1).
inline void storeRotation(double* to, double c, double s01, double s10) {
    to[0] = c;
    to[1] = s01;
    to[2] = 0.0;
    to[3] = s10;
    to[4] = c;
    to[5] = 0.0;
    to[6] = 0.0;
    to[7] = 0.0;
    to[8] = 1.0;
}

}  // namespace quaystone
