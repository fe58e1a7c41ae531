// The three modes. Each leaves its mesh, compacted, in the engine, and tells how to hand it over; none means that
// there is nothing to hand over.
#pragma once

#include <optional>

#include "mesher/pipeline/output.hpp"

namespace vx7::korvex {

/// Mode 0: fills the domain that the hard faces bound.
std::optional<hand_over> mesh_domain(run_context& run);

/// Mode 1: improves the host's tets.
std::optional<hand_over> optimize_input_mesh(run_context& run);

/// Mode 2: the Delaunay mesh of the hard nodes.
std::optional<hand_over> mesh_hull(run_context& run);

}  // namespace vx7::korvex
