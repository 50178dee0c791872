// Storage of the shape tests' job and pass state.
#include "4_shapes/shape_inputs.h"

#include "1_base/engine_state.h"

namespace {
ShapeTestInputs shape_test_inputs_instance{0, nullptr, nullptr, nullptr, nullptr};
}

ShapeTestInputs& shape_test_inputs() { return shape_test_inputs_instance; }

int shape_pair_option() { return engine_state().job.pair_option != 0 ? 1 : 0; }
