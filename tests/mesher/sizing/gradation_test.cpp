/*
 * Checks the limits on how fast sizes may change: per node along a graph, per tet across shared
 * faces, and within an estimate of the tet count. The first test compares with sizes worked out by
 * hand, the second recomputes each bound from the neighbours' results. The estimates are made for
 * a cube of six tets and volume 1, so the expected count follows from the size alone.
 */
#include "mesher/sizing/gradation.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "mesher/sizing/tetra_count.hpp"
#include "support/engine_fixture.hpp"
#include "support/near.hpp"

namespace vx7::korvex::test {
namespace {

/// The sizes along a row of nodes one unit apart, after the gradation.
std::vector<double> graded_row(const std::vector<double>& sizes, const node_list& seeds, double gradation) {
  mesh_store store;
  store.add_node({}, 0);  // So that a node's id is not its place in the row.
  node_list row;
  edge_list edges;
  for (node_id i = 0; i < sizes.size(); ++i) {
    // Edges and seeds hold places in the row, and `row` turns a place into a node id. With the
    // extra node in front, place 0 is node 1, so mixing the two up shows in the result.
    row.push_back(store.add_node({1.0 * i, 0, 0}, sizes[i]));
    if (i > 0) edges.push_back({i - 1, i});
  }
  csr node_edges, graph;
  get_node_elements({flat_ids(edges), 2}, node_edges);
  get_node_graph({flat_ids(edges), 2}, node_edges, graph);
  bound_size_gradation(store, row, graph, seeds, gradation);
  return {store.sizes.begin() + 1, store.sizes.end()};
}

TEST(size_gradation, moves_only_seeds_and_only_as_far_as_needed) {
  // Sizes may differ by ln(1 + gradation) per unit of length, about 0.405 for 0.5. A seed of size
  // 1 beside a 4 thus rises to 3.595. Along the row the fourth node keeps its 2, because 1 + 3 *
  // 0.405 = 2.216 would allow more. A seed between 1 and 5 cannot come within 0.405 of both and
  // gets their middle, 3.
  const double slope = std::log1p(0.5);
  const struct {
    const char* name;
    std::vector<double> sizes;
    node_list seeds;
    double gradation;
    std::vector<double> expected;
  } cases[] = {
      {"up", {1, 4}, {0}, 0.5, {4 - slope, 4}},
      {"down", {1, 4}, {1}, 0.5, {1, 1 + slope}},
      {"along a row", {1, 2, 2, 2, 2}, {1, 2, 3, 4}, 0.5, {1, 1 + slope, 1 + 2 * slope, 2, 2}},
      {"gentle enough", {1, 1.3}, {0, 1}, 0.5, {1, 1.3}},
      {"no limit", {1, 4}, {0}, max_double, {1, 4}},
      {"a limit that is no number", {1, 4}, {0}, NAN, {1, 4}},
      {"neighbours without a usable size", {0, 1, INFINITY}, {1}, 0.5, {0, 1, INFINITY}},
      {"between two that it cannot both suit", {1, 1, 5}, {1}, 0.5, {1, 3, 5}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(all_near(graded_row(c.sizes, c.seeds, c.gradation), c.expected, 0.02)) << c.name;
  }
}

TEST(tet_gradation, lowers_each_density_to_what_its_sparsest_neighbour_allows) {
  engine_fixture f;
  f.load(tet_grid(3, 0.15));
  const mesh_store& store = f.engine;
  dice rolls(1);
  std::vector<double> given(store.tet_slots());
  // About one tet in ten gets 0, which stands for no value. The others spread from 1 to e^6, about
  // 403, so that neighbours often break the limit.
  for (double& value : given) value = rolls.below(10) == 0 ? 0 : std::exp(rolls.real(0, 6));

  std::vector<double> values = given;
  limit_tet_gradation(store, 1.5, values);
  const auto volume = [&](tet_id t) { return tetra_volume6(store.pos, store.tets[t]); };
  for (tet_id t = 0; t < store.tet_slots(); ++t) {
    double allowed = given[t];
    for (const tet_id u : store.neighbors[t]) {
      // The bound takes the neighbour's final value, not the given one, so the limit must have
      // spread through the mesh: next to a density of 1 at most 1.5 is left, and one tet further
      // 2.25. A neighbour without a value sets no bound. The constant factor in both volumes
      // cancels.
      if (u != no_id && given[u] != 0) allowed = std::min(allowed, 1.5 * values[u] / volume(u) * volume(t));
    }
    // Where the given value is 0 the tolerance is 0 too, so such a tet must stay at exactly 0.
    EXPECT_NEAR(values[t], allowed, 1e-9 * allowed) << t;
  }
}

double estimate_for_cube(double size, double gradation, double target) {
  engine_fixture f;
  f.load(tet_grid(1), size);
  return estimate_tetra_count(f.engine, gradation, target);
}

TEST(tetra_count, is_that_of_the_regular_tets_that_fill_the_domain) {
  const double at_a_tenth = 8485;  // 6 sqrt(2) / 0.1^3
  EXPECT_EQ(estimate_for_cube(0.1, 0.5, 0), at_a_tenth);
  // Without a bound on the gradation, the sizes drop to the target at once.
  const double at_a_hundredth = 8485281;
  EXPECT_EQ(estimate_for_cube(0.1, HUGE_VAL, 0.01), at_a_hundredth);
  EXPECT_NEAR(estimate_for_cube(0.1, max_double, 0.01), at_a_hundredth, 1e-4 * at_a_hundredth);
  // The nodes have no size here, so the target alone decides.
  EXPECT_EQ(estimate_for_cube(0, 0.5, 0.1), at_a_tenth);
  // For size 50 the formula gives about 0.00007, and the six tets that the mesh already has are
  // the lower limit.
  EXPECT_EQ(estimate_for_cube(50, 0.5, 0), 6);

  // The gentler the gradation, the less of the domain gets to the target.
  EXPECT_LT(estimate_for_cube(0.2, 0.01, 0.1), estimate_for_cube(0.2, 0.5, 0.1));
  EXPECT_LT(estimate_for_cube(0.2, 0.5, 0.1), at_a_tenth);
}

TEST(tetra_count, saturates) {
  const double extremes[] = {0, 5e-324, 1e-105, 1, 1e300, INFINITY, NAN};
  for (const double size : extremes) {
    for (const double gradation : extremes) {
      for (const double target : extremes) {
        const double count = estimate_for_cube(size, gradation, target);
        // A count that is not a number fails both comparisons. The cube of 1e-105 is about 1e-315,
        // so dividing by it would overflow; the estimate has to be capped below max_double.
        EXPECT_TRUE(count >= 6 && count < max_double) << size << ' ' << gradation << ' ' << target;
      }
    }
  }
  // The cap must still leave a huge count for a tiny size, rather than fall back to the minimum of
  // 6.
  EXPECT_GT(estimate_for_cube(1e-300, 0.5, 0), 1e30);
}

}  // namespace
}  // namespace vx7::korvex::test
