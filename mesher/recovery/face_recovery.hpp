#pragma once

#include "mesher/recovery/missing_list.hpp"

namespace vx7::korvex {

/// One pass over the pending faces, none of which may repeat a node. Each may add `budget` Steiner nodes, those for its
/// sides included.
void recover_missing_faces(recovery_context& ctx, missing_list<faceT3>& faces, node_budget budget);

}  // namespace vx7::korvex
