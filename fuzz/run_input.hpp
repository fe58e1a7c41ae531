#pragma once

#include "fuzz/harness.hpp"
#include "support/run_cases.hpp"

namespace vx7::korvex::fuzz {

/// The run that a string of bytes stands for: a few sound bodies on a coarse lattice, where they are apt to touch and
/// to cross, and then a list of edits that spoil them and the settings. `nodes_limit` is always low, so that a run that
/// takes long is a fault and not a large mesh.
test::run_case decode_run(int basic_mode, byte_span bytes);

}  // namespace vx7::korvex::fuzz
