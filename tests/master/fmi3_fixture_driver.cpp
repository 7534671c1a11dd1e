/*
 * Translates each recorded call into FMI 3.0 calls while keeping its own copy of what was written.
 * set updates image_ and either sends the whole quantity or marks it pending; initialize replays
 * the written quantities after a reset; reals lays pending values over what the instance returns.
 * start must come first, as it creates the instance and fills image_.
 */
#include "tests/master/fmi3_fixture_driver.h"

namespace testmaster {

namespace {

bool computedByInitialisation(std::uint32_t vr) {
    return model::variableKinds[vr] == model::VariableKind::computed;
}

bool startValue(std::uint32_t vr) {
    const model::VariableKind kind = model::variableKinds[vr];
    return kind == model::VariableKind::parameter || kind == model::VariableKind::initial;
}

int worse(int a, int b) {
    return a > b ? a : b;
}

}  // namespace

// Event mode and early return are both off, matching step, which rejects either.
fmi3Instance instantiatePlain(const Fmi3Functions& f, const char* name) {
    return f.instantiateCoSimulation(name, model::instantiationToken, nullptr, false, false, false,
                                     false, nullptr, 0, nullptr, nullptr, nullptr);
}

bool Fmi3FixtureDriver::start(const std::string& scenario) {
    instance_ = make_(f_, scenario.c_str());
    initialized_ = false;
    // Marks left from an earlier scenario would replay its writes or hide the new instance's
    // reals.
    for (int k = 0; k < model::realCount; ++k) {
        written_[k] = false;
        pending_[k] = false;
    }
    // The image starts as the instance's start values.
    return instance_ != nullptr && reals(image_);
}

// first must be the first real of its quantity. For a quantity of three reals at 12, one reference
// goes out with image_[12] to image_[14].
bool Fmi3FixtureDriver::setWhole(std::uint32_t first) {
    return f_.setFloat64(instance_, &first, 1, image_ + first, model::quantitySize[first]) ==
           fmi3OK;
}

bool Fmi3FixtureDriver::set(std::uint32_t vr, double value) {
    // Checked before the model tables are indexed with vr.
    if (vr >= static_cast<std::uint32_t>(model::realCount)) {
        return false;
    }
    if (computedByInitialisation(vr)) {
        return true;
    }
    const std::uint32_t first = quantityOf(vr);
    image_[vr] = value;
    written_[first] = true;
    if (startValue(first) && initialized_) {
        pending_[first] = true;  // for the next initialisation
        return true;
    }
    return setWhole(first);
}

int Fmi3FixtureDriver::initialize(double tStart, bool stopTimeDefined, double tStop) {
    if (initialized_) {
        const int status = f_.reset(instance_);
        if (status != fmi3OK) {
            return status;
        }
        for (int k = 0; k < model::realCount; ++k) {
            // written_ is set only at a quantity's first real, so each quantity is sent once,
            // pending ones included.
            if (written_[k] && !setWhole(static_cast<std::uint32_t>(k))) {
                return fmi3Error;
            }
            pending_[k] = false;
        }
    }
    const int entered = f_.enterInitializationMode(instance_, false, 0.0, tStart, stopTimeDefined,
                                                   tStop);
    if (entered != fmi3OK) {
        return entered;
    }
    // Set before leaving initialization mode, so even if that fails the next initialize resets
    // first.
    initialized_ = true;
    return worse(entered, f_.exitInitializationMode(instance_));
}

int Fmi3FixtureDriver::reset() {
    return initialize(0.0, false, 0.0);
}

int Fmi3FixtureDriver::step(double t, double h) {
    // The flags start as true so that a doStep leaving one unwritten yields fmi3Fatal.
    fmi3Boolean eventHandlingNeeded = true;
    fmi3Boolean terminateSimulation = true;
    fmi3Boolean earlyReturn = true;
    fmi3Float64 lastSuccessfulTime = -1.0;
    const int status = f_.doStep(instance_, t, h, true, &eventHandlingNeeded,
                                 &terminateSimulation, &earlyReturn, &lastSuccessfulTime);
    // A step that reports an event, an early return or a stop would be a
    // different run from the recording's.
    if (eventHandlingNeeded || terminateSimulation || earlyReturn) {
        return fmi3Fatal;
    }
    return status;
}

bool Fmi3FixtureDriver::reals(double values[model::realCount]) {
    fmi3ValueReference vr[model::realCount];
    const std::size_t n = allVariables(vr);
    if (f_.getFloat64(instance_, vr, n, values, model::realCount) != fmi3OK) {
        return false;
    }
    for (int k = 0; k < model::realCount; ++k) {
        for (int e = 0; pending_[k] && e < model::quantitySize[k]; ++e) {
            values[k + e] = image_[k + e];
        }
    }
    return true;
}

void Fmi3FixtureDriver::end() {
    if (instance_ != nullptr) {
        f_.freeInstance(instance_);
        instance_ = nullptr;
    }
}

}  // namespace testmaster
