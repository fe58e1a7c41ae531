// A large boundary is meshed in an order of our own, in which nodes that follow each other are close in space.
#pragma once

#include "mesher/pipeline/run_context.hpp"

namespace vx7::korvex {

/// Renumbers `run.input`, if its boundary is large. False when there is no memory.
bool reorder_input_nodes(run_context& run);

/// Brings the tets, and the sizes and tets of the nodes, back to the host's numbering. The coordinates of the host's
/// nodes stay in ours: the output takes them from the host. False when there is no memory.
bool restore_host_order(run_context& run);

}  // namespace vx7::korvex
