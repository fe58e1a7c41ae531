/*
 * Checks how refinement proposes points and thins them out. The fixture holds size 1 everywhere,
 * so metric lengths equal plain distances there and candidates can be given as abscissas on the x
 * axis. The functions under test edit or extend the caller's candidate_list, so each case builds
 * its own. The edge_subdivision tests do without the fixture, for their sizes vary.
 */
#include <gtest/gtest.h>

#include "delaunay/geometry/proximity.hpp"
#include "mesher/refine/candidate_clusters.hpp"
#include "mesher/refine/candidate_filter.hpp"
#include "mesher/refine/front_points.hpp"
#include "mesher/refine/long_edges.hpp"
#include "mesher/sizing/background_mesh.hpp"
#include "support/engine_fixture.hpp"
#include "support/near.hpp"

namespace vx7::korvex::test {
namespace {

using abscissas = std::vector<double>;

/// A cube of side 20 around the origin, with size 1 everywhere.
struct candidates : testing::Test, engine_fixture {
  candidates() { load(placed(tet_grid(1), 20, {-10, -10, -10}), 1); }

  static candidate_list on_axis(const abscissas& xs) {
    candidate_list list;
    for (const double x : xs) list.push_back({{x, 0, 0}, 1});
    return list;
  }

  static abscissas xs_of(const candidate_list& list) {
    abscissas xs;
    for (const sized_point& p : list) xs.push_back(p.point.x);
    return xs;
  }

  /// Over a horizontal equilateral triangle around the point (0, 0, z).
  std::optional<face_apex> apex_over(double side, double z, double shape_weight) {
    const double r = side / std::sqrt(3.0);
    const std::array<sized_point, 3> base{{{{r, 0, z}, 1}, {{-r / 2, side / 2, z}, 1}, {{-r / 2, -side / 2, z}, 1}}};
    return front_face_apex(engine.size_locator(), base, no_id, shape_weight);
  }
};

TEST_F(candidates, an_apex_weighs_the_shape_against_the_size) {
  const double regular_height = std::sqrt(2.0 / 3);
  const face_apex perfect = apex_over(1, 0, 0.6).value();
  EXPECT_LT(distance(perfect.apex.point, {0, 0, regular_height}), 1e-12);
  EXPECT_NEAR(perfect.apex.size, 1, 1e-12);
  EXPECT_NEAR(perfect.quality, 1, 1e-12);

  // With side 0.8 a regular tet is 0.8 * 0.816 = 0.653 high, while side edges of length 1 need a
  // height of sqrt(1 - 0.462 * 0.462) = 0.887. Weight 1 gives the first, weight 0 roughly the
  // second.
  const double for_shape = apex_over(0.8, 0, 1).value().apex.point.z;
  const double for_size = apex_over(0.8, 0, 0).value().apex.point.z;
  EXPECT_NEAR(for_shape, 0.8 * regular_height, 1e-12);
  EXPECT_NEAR(std::hypot(for_size, 0.8 / std::sqrt(3.0)), 1, 0.02);

  // Edges that would be far too short are stretched even when only the shape counts.
  EXPECT_GT(apex_over(0.2, 0, 1).value().apex.point.z, 0.6);
}

TEST_F(candidates, an_apex_ducks_under_the_end_of_the_field) {
  // A regular apex would sit at 9.9 + 0.816, above the cube's top at z = 10, so it must come down
  // into the last 0.1. From 9.99 only 0.01 is left, and there is no apex.
  const double z = apex_over(1, 9.9, 0.6).value().apex.point.z;
  EXPECT_GT(z, 9.9);
  EXPECT_LE(z, 10);
  EXPECT_FALSE(apex_over(1, 9.99, 0.6));
}

TEST_F(candidates, keep_their_distance_from_each_other_and_from_all_that_has_a_size) {
  const node_list repulsive{engine.add_node({-3, 0, 0}, 1), engine.add_node({-5, 0, 0}, 0)};
  engine.rebuild_node_tree(repulsive);
  ASSERT_TRUE(engine.insert_node(engine.add_node({5, 0, 0}, 1), {.octree = true}));
  engine.locator.octree.insert(engine.add_node({7, 0, 0}, 1));  // Known to the locator, but in no tet.

  // At size 1, sqrt_half asks for a gap of 0.707. The candidate at 0.5 is too near 0 and goes, so
  // 0.75 may stay. The node at 7 is in no tet and the repulsive point at -5 has size 0, so neither
  // blocks its own place. Centroids ask for less: 0.18 fails, 0.2 passes.
  const struct {
    const char* name;
    abscissas given, centroids, kept;
  } cases[] = {
      {"an earlier candidate, unless it was dropped", {0, 0.5, 0.75}, {}, {0, 0.75}},
      {"a node of the mesh", {4.4, 5.75, 7}, {}, {5.75, 7}},
      {"a repulsive point", {-2.4, -3.75, -5}, {}, {-3.75, -5}},
      {"a face centroid", {0.18, 2.2}, {0, 2}, {2.2}},
  };
  candidate_filter filter(engine);
  for (const auto& c : cases) {
    candidate_list list = on_axis(c.given);
    filter.filter_candidate_nodes(list, on_axis(c.centroids), sqrt_half);
    EXPECT_EQ(xs_of(list), c.kept) << c.name;
  }
}

TEST_F(candidates, merge_into_the_centroids_of_their_clusters) {
  // Points closer than 0.707 are neighbours. The group around 3.1 is tighter than 0 and 0.4, so it
  // comes out before 0.2. With 0.65 the tight cluster averages 0.68 / 4 = 0.17. In the last case
  // 0.98 has only 0.3 as a neighbour, which the tighter pair takes first.
  const struct {
    const char* name;
    abscissas given, merged;
  } cases[] = {
      {"none", {}, {}},
      {"far apart", {2, 0, 1}, {2, 0, 1}},
      {"copies", {1e-7, 0}, {1e-7}},
      {"lone ones first, then the tightest", {0, 0.4, 3, 3.1, 3.2, 6}, {6, 3.1, 0.2}},
      {"the farthest neighbour of a tight cluster joins it", {0, 0.01, 0.02, 0.65}, {0.17}},
      {"a pair, and a third that finds it used up", {0, 0.3, 0.98}, {0.98, 0.15}},
  };
  for (const auto& c : cases) {
    candidate_list list = on_axis(c.given);
    cluster_candidate_nodes(engine.size_locator(), list, sqrt_half);
    EXPECT_TRUE(all_near(xs_of(list), c.merged, 1e-12)) << c.name;
  }
}

TEST(edge_subdivision, makes_pieces_of_equal_metric_length) {
  // The length is rounded to the nearest count, then kept between 2 and max_pieces, which also
  // settles the infinite one. It decides the count only; the spacing follows the sizes of a and b.
  const struct {
    double length;
    std::uint32_t max_pieces, pieces;
  } cases[] = {{3.4, 99, 3}, {3.5, 99, 4}, {0.3, 99, 2}, {50, 5, 5}, {INFINITY, 6, 6}};
  const sized_point a{{0, 0, 0}, 1}, b{{0, 6, 0}, 3};
  for (const auto& c : cases) {
    candidate_list points{a};
    edge_subdivision_points(a, b, c.length, c.max_pieces, points);
    points.push_back(b);
    ASSERT_EQ(points.size(), c.pieces + 1) << c.length;
    for (std::size_t k = 1; k < points.size(); ++k) {
      EXPECT_NEAR(edge_length_ratio(points[k - 1], points[k]), edge_length_ratio(a, b) / c.pieces, 1e-12);
    }
  }
}

TEST(edge_subdivision, takes_the_longest_edge_first_and_its_sizes_from_the_background) {
  engine_fixture f;
  delaunay_mgr& engine = f.engine;
  f.load(tet_grid(2), 1);
  constexpr node_id centre = 13, beside = 14, above = 22;
  ASSERT_EQ(setup_background_mesh(engine, engine.tets, engine.colors, {{0, 0, 0}, {1, 1, 1}}),
            background_result::installed);
  engine.sizes[centre] = 5;  // The background has a copy of this node.

  // Length 3 gives two points and length 2 gives one, so the first two must lie towards `above`,
  // although that edge goes in last. Sizes mixed from the ends would exceed 1, as the centre now
  // has 5.
  edge_value_map long_edges;
  long_edges.insert({centre, beside}, 2);
  long_edges.insert({centre, above}, 3);
  candidate_list points;
  split_long_edges(engine, long_edges, node_budget::unlimited(), points);
  ASSERT_EQ(points.size(), 3U);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const vec3& end = engine.pos[i < 2 ? above : beside];
    EXPECT_LT(sqr_distance_point_segment(engine.pos[centre], end, points[i].point).sqr_distance, 1e-24) << i;
    EXPECT_DOUBLE_EQ(points[i].size, 1) << i;
  }
}

}  // namespace
}  // namespace vx7::korvex::test
