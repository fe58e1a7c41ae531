/// Services on plain connectivity arrays.
///
/// A span of elements holds `nodes_per_element(type)` node ids for each, and a span of positions x, y, z for each
/// node. The id 0xFFFFFFFF and an id repeated within an element are harmless. Lack of memory is `std::bad_alloc`.

#pragma once

#include <cstddef>
#include <span>
#include <vector>
#include <vx7/dense1D.hpp>
#include <vx7/dense2D.hpp>

namespace vx7::gridkit {

enum class element_type { line2 = 3, triangle3 = 6, tetrahedron4 = 12 };

constexpr std::size_t nodes_per_element(element_type type) {
  return type == element_type::line2 ? 2 : type == element_type::triangle3 ? 3 : 4;
}

/// Whether `elements` is empty, or has one row per node of `type` and only ids below `node_count`.
bool check_IDs(const dense2D<unsigned>& elements, element_type type, std::size_t node_count);

/// Fills `order` with the indices of `values` by increasing value, then index, and `offsets` with the place in it of
/// each distinct value, followed by its length. Returns 0, or -199 with both lists empty; never throws.
int get_sorted_order(const dense1D<unsigned>& values, dense1D<unsigned>& order, dense1D<unsigned>& offsets);

/// Lowers sizes, as little as possible, until those at the ends of each edge are within `factor` >= 1 of each other.
/// Nodes without a positive size take no part.
void bound_metric_variations(std::span<const unsigned> elements, element_type type, double factor,
                             std::span<double> sizes);

/// Lowers the sizes of `movable_nodes` (all nodes if empty), as little as possible, until each such node b has
/// h(b) <= h(a) + log1p(max_gradation) |ab| on each of its edges. Nodes without a positive size take no part.
void bound_metric_gradations(std::span<const double> pos, std::span<const unsigned> elements, element_type type,
                             std::span<const unsigned> movable_nodes, double max_gradation, std::span<double> sizes);

/// Replaces each id by its entry in `map`; ids beyond the map stay.
void change_indices(std::span<unsigned> ids, std::span<const unsigned> map);

/// For each node up to the largest id in `tets`, a tet that holds it, or 0xFFFFFFFF.
std::vector<unsigned> get_ancestors(std::span<const unsigned> tets);

/// Entry 3 j + i is a triangle across the edge opposite node i of triangle j, or 0xFFFFFFFF if no other triangle has
/// that edge. Orientation does not matter.
std::vector<unsigned> get_neighbors(std::span<const unsigned> triangles);

}  // namespace vx7::gridkit
