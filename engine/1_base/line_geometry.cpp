// Storage of the line under work.
#include "1_base/line_geometry.h"

namespace {
SegmenterLineState segmenter_line_state_instance;
}

SegmenterLineState& segmenter_line_state() { return segmenter_line_state_instance; }
