// Changes the mesh around the entities that resist, so that their next attempts meet other obstacles.
#pragma once

#include "mesher/recovery/missing_entities.hpp"

namespace vx7::korvex {

/// Improves the zone around each pending entity and each missing node: removes poor edges, and removes or relocates
/// free nodes. The zones, and the effort in them, grow with `level`.
void optimize_recovery_zones(recovery_context& ctx, optim_context& optim, const missing_entities& missing,
                             unsigned level);

/// Tries to insert two Steiner nodes for each pending edge and face, at random places on it and around it.
void insert_random_nodes(recovery_context& ctx, const missing_entities& missing);

}  // namespace vx7::korvex
