// The variable store of a new instance: defaults, initial values, bindings.
#include "runtime/model_setup.h"

#include "instance/slave_instance.h"
#include "model_table.h"

namespace quaystone {

namespace {

double* blockStart(SlaveInstance* instance, model::Block block) {
    switch (block) {
        case model::Block::parameters:
            return instance->parameterBase;
        case model::Block::initialValues:
            return instance->initialValueBase;
        case model::Block::variables:
            return instance->variableBase;
        case model::Block::states:
            return instance->stateBase;
        case model::Block::rates:
            return instance->rateBase;
        case model::Block::temporaries:
            return instance->temporaries;
    }
    return nullptr;
}

}  // namespace

void modelSetup(SlaveInstance* instance) {
    double* reals = instance->reals;
    instance->parameterBase = reals;
    instance->initialValueBase = reals + model::parameterCount;
    instance->variableBase = instance->initialValueBase + model::initialValueCount;
    instance->stateBase = instance->variableBase + model::variableCount;
    instance->rateBase = instance->stateBase + model::stateCount;
    for (int k = 0; k < model::parameterCount; ++k) {
        instance->parameterBase[k] = model::parameterDefaults[k];
    }
    for (int k = 0; k < model::initialValueCount; ++k) {
        instance->initialValueBase[k] = 0.0;
    }
    for (int k = 0; k < model::stateCount; ++k) {
        instance->stateBase[k] = instance->initialValueBase[k];
    }
    fastCacheSetup(&instance->fast);
    for (int v = 0; v < model::viewCount; ++v) {
        const model::ViewBinding& binding = model::viewBindings[v];
        MatrixView& view = instance->views[v];
        view.data = blockStart(instance, binding.block) + binding.offset;
        view.rows = binding.rows;
        view.columns = binding.columns;
    }
}

}  // namespace quaystone
