#pragma once

#include "mesher/recovery/missing_list.hpp"

namespace vx7::korvex {

/// One pass over the pending edges, each of which may add `budget` Steiner nodes. Returns how many were recovered by
/// their own attempt.
std::size_t recover_missing_edges(recovery_context& ctx, missing_list<edge2>& edges, node_budget budget);

}  // namespace vx7::korvex
