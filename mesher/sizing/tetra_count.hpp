#pragma once

#include "delaunay/mesh/mesh_store.hpp"

namespace vx7::korvex {

/// About how many tets the domain will have once it is refined to the sizes of its nodes, and towards `target` if that
/// is finite and both it and `gradation` are positive. A finite whole number, which may be beyond any integer type.
double estimate_tetra_count(const mesh_store& store, double gradation, double target);

/// The same for a `target` that may be out of reach: sizes fall towards it only as fast as `gradation` lets them, with
/// the distance from the hard nodes. Both must be positive, and `target` finite.
double estimate_graded_tetra_count(const mesh_store& store, double gradation, double target);

}  // namespace vx7::korvex
