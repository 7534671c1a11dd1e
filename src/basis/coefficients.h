// The observer's fixed coefficients, shared by the reference equations
// (observer/) and the fast sub-step arithmetic (fast/).
#pragma once

namespace quaystone {

// Quadratic damping coefficients in surge and sway. The surge value is one
// unit in the last place above 5637.5 (bits 40B6058000000001), not 5637.5.
inline constexpr double surgeQuadraticDamping = 0x1.6058000000001p+12;
inline constexpr double swayQuadraticDamping = 27418.0;
// Position injection gain K2 = 1.1 I.
inline constexpr double positionGain = 1.1;
// Linear damping of the hull model, diag(surge, sway, yaw).
inline constexpr double surgeLinearDamping = 30000.0;
inline constexpr double swayLinearDamping = 45000.0;
inline constexpr double yawLinearDamping = 100000000.0;

}  // namespace quaystone
