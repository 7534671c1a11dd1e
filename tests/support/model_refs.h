// The value references a master's loop writes and reads, for every FMI
// version's tests: the six inputs (control force, measured position) and the
// six outputs (velocity and position estimates).
#pragma once

#include <cstdint>

#include "model_table.h"

namespace modelrefs {

namespace vr = model::vr;

inline constexpr std::uint32_t inputs[6] = {
    vr::controlForce,     vr::controlForce + 1,     vr::controlForce + 2,
    vr::measuredPosition, vr::measuredPosition + 1, vr::measuredPosition + 2};
inline constexpr std::uint32_t outputs[6] = {
    vr::velocityOutput, vr::velocityOutput + 1, vr::velocityOutput + 2,
    vr::positionOutput, vr::positionOutput + 1, vr::positionOutput + 2};

}  // namespace modelrefs
