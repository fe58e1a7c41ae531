// Tells the host which of its hard entities the mesh does not have.
#pragma once

#include "mesher/pipeline/run_context.hpp"

namespace vx7::korvex {

/// Which collisions of hard entities are errors under strict constraints.
enum class fatal_collisions { all, faces_only };

/// Fills the lists of missing and intersecting entities and raises their errors and warnings. The domain must be
/// coloured, and `node_tets` must prefer its tets.
void check_hard_entities(run_context& run, fatal_collisions fatal);

/// Looks for the missing edges and faces once more in the final mesh, where the optimisation may have brought some
/// about, and reports how many entities are enforced.
void count_hard_entities(run_context& run);

/// Reports every registered entity as enforced.
void count_registered_entities(run_context& run);

}  // namespace vx7::korvex
