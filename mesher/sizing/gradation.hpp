// Limits on how fast a size, or a density, may vary across a mesh.
#pragma once

#include "delaunay/mesh/mesh_store.hpp"
#include "delaunay/tables/graph.hpp"

namespace vx7::korvex {

/// Moves the sizes of the `seeds` towards those of their neighbours until, as far as the other sizes allow, none grows
/// along an edge by more than `max_gradation` per unit of metric length. A seed only ever moves one way.
///
/// `graph` and `seeds` speak of positions in `nodes`.
void bound_size_gradation(mesh_store& store, std::span<const node_id> nodes, const csr& graph,
                          std::span<const std::uint32_t> seeds, double max_gradation);

/// Lowers `values`, one per tet slot, until value / volume differs by no more than `factor` between tets that share a
/// face. Tets whose value is 0 take no part.
void limit_tet_gradation(const mesh_store& store, double factor, std::span<double> values);

}  // namespace vx7::korvex
