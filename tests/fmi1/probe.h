// Where the probe library's stand-in equation stages log their calls.
#pragma once

namespace probe {

inline constexpr int dynamicCount = 0;
inline constexpr int outputCount = 1;
inline constexpr int initialCount = 2;
inline constexpr int callCount = 3;
inline constexpr int sequenceStart = 4;
inline constexpr int sequenceCapacity = 100;
inline constexpr int clockCapacity = 40;

inline constexpr double initialCode = 1.0;
inline constexpr double dynamicCode = 2.0;
inline constexpr double outputCode = 3.0;

}  // namespace probe
