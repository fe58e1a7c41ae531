/*
 * Tests the size limiters and the index helpers on tiny hand-made meshes, with missing ids and
 * unsized nodes among the input.
 */
#include "containers/gridkit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vx7::gridkit {
namespace {

using ids = std::vector<unsigned>;
using reals = std::vector<double>;
constexpr unsigned none = 0xFFFFFFFF;
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(gridkit, variations_are_bounded_from_the_smallest_size_up_and_stop_at_unsized_nodes) {
  const ids edges = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 6, 0, none};
  // From the 1 at node 3 the bounds run 4, 16, 64 down to node 0. Node 4 has no size, so the 50
  // behind it stays.
  reals sizes = {inf, 100, 100, 1, 0, 50, std::nan("")};
  bound_metric_variations(edges, element_type::line2, 4, sizes);
  EXPECT_TRUE(std::isnan(sizes.back()));
  // NaN differs from itself and would fail the comparison below.
  sizes.pop_back();
  EXPECT_EQ(sizes, (reals{64, 16, 4, 1, 0, 50}));
}

TEST(gridkit, gradation_lowers_only_the_movable_nodes) {
  const reals pos = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
  const ids tet = {0, 1, 2, 3};
  const double slope = std::log1p(0.5);

  reals sizes = {1, 9, 9, 1.5};
  bound_metric_gradations(pos, tet, element_type::tetrahedron4, ids{2, 3}, 0.5, sizes);
  // Node 2 lies 2 away from node 0, whose size is 1. Node 1 is not listed and keeps its 9.
  EXPECT_EQ(sizes, (reals{1, 9, 1 + 2 * slope, 1.5}));
  bound_metric_gradations(pos, tet, element_type::tetrahedron4, {}, std::nan(""), sizes);
  EXPECT_EQ(sizes[1], 9);
  // An empty list leaves every node movable, so node 1 now drops too.
  bound_metric_gradations(pos, tet, element_type::tetrahedron4, {}, 0.5, sizes);
  EXPECT_EQ(sizes[1], 1 + slope);
}

TEST(gridkit, a_triangle_has_no_neighbor_only_on_an_edge_of_its_own) {
  // Three triangles on the edge 0-1, a fourth on 1-2, and a degenerate one alone.
  const ids triangles = {0, 1, 2, 1, 0, 3, 4, 0, 1, 2, 1, 5, 6, 6, 7};
  // Entry 3t + i belongs to the edge opposite corner i. On edge 0-1, triangles 0, 1 and 2 name 2,
  // 0 and 0, so the relation need not be mutual.
  EXPECT_EQ(get_neighbors(triangles), (ids{3, none, 2, none, none, 0, 0, none, none, none, none, 0, none, none, none}));
}

TEST(gridkit, renumbering_and_ancestors_pass_over_missing_ids) {
  ids tets = {0, 1, 2, 3, 3, 2, none, 4};
  // Id 4 lies beyond the table and stays as it is.
  change_indices(tets, ids{6, 1, 0, 3});
  EXPECT_EQ(tets, (ids{6, 1, 0, 3, 3, 0, none, 4}));
  // Nodes 0 and 3 are in both tets and get the later one.
  EXPECT_EQ(get_ancestors(tets), (ids{1, 0, none, 1, 1, none, 0}));
}

}  // namespace
}  // namespace vx7::gridkit
