// Storage of the shape tests' job and pass state.
#include "shapes/shape_inputs.h"

namespace {
ShapeTestInputs shape_test_inputs_instance{0, 0, 1, nullptr, nullptr, nullptr, nullptr};
}

ShapeTestInputs& shape_test_inputs() { return shape_test_inputs_instance; }
