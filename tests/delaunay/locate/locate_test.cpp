/*
 * Checks how the engine finds the tet that holds a point, and how sizes given at the nodes are
 * read at a point, along a segment and past the edge of the domain. The fixture loads a grid and
 * sets sizes by formula, so the formula itself, a brute force search or a numeric integral
 * supplies the expected answer. A test has to load its mesh before it colours tets, sets sizes or
 * queries the field. The interpolation tests call their functions directly and need no mesh.
 */
#include <gtest/gtest.h>

#include "support/engine_fixture.hpp"

namespace vx7::korvex::test {
namespace {

double linear_size(const vec3& p) { return 0.05 + 0.2 * p.x + 0.1 * p.z; }

/// Linear in each tet of a regular grid of four cells to a side, with a ridge at x = 0.5.
double ridged_size(const vec3& p) { return 0.4 - 0.7 * std::abs(p.x - 0.5); }

/// The integral of 1 / size along a segment, by the midpoint rule.
template <class Field>
double exact_length(const vec3& a, const vec3& b, Field size) {
  constexpr int pieces = 2000;
  double sum = 0;
  for (int i = 0; i < pieces; ++i) sum += 1 / size(lerp3((i + 0.5) / pieces, a, b));
  return sum * distance(a, b) / pieces;
}

class location : public testing::Test, protected engine_fixture {
 protected:
  /// Puts the tets of a regular grid that lie beyond x = 0.5 outside the domain.
  void halve_domain() {
    for (const tet_id t : live_tets()) {
      // Only the first corner of a tet is looked at, which relies on the grid putting a node of
      // the low x side first. A tet left of the wall that began at x = 0.5 would be put outside
      // too.
      if (engine.pos[engine.tets[t][0]].x >= 0.5) engine.colors[t] = outside_color;
    }
  }

  /// The mesh of the engine, taken as a background mesh.
  background_locator field{engine.locator, engine.sizes, false, nullptr};
  dice draw{1};
};

TEST_F(location, a_walk_from_anywhere_ends_in_the_tet_that_holds_the_point) {
  load(tet_grid(4, 0.16));
  for (unsigned i = 0; i < 500; ++i) {
    const vec3 p = draw.point(-0.1, 1.1);
    const tet_id hint = i % 2 == 0 ? no_id : draw.below(engine.tet_slots());
    ASSERT_EQ(engine.locator.locate(p, hint, base_tolerance, engine.walk_bits),
              find_tetra_brute_force(engine.pos, engine.tets, p, 0));
    ASSERT_EQ(field.is_point_in_mesh(p), min_coordinate(p) > 0 && max_coordinate(p) < 1);
  }
}

TEST_F(location, a_walk_stops_at_an_inverted_tet) {
  load(tet_grid(1));
  std::swap(engine.tets[0][0], engine.tets[0][1]);
  const auto result = engine.locator.walk_to_point({0.5, 0.5, 0.5}, 0, base_tolerance, engine.walk_bits);
  // Two failures are kept apart: no tet was found, yet the walk did not leave the mesh, so the
  // result does not say that the point is outside.
  EXPECT_TRUE(result.tet == no_id && !result.left_mesh);
}

TEST_F(location, a_linear_field_is_reproduced_inside_tets_and_on_their_faces_edges_and_nodes) {
  load(tet_grid(3, 0.16));
  set_sizes(linear_size);
  // The bits of corners choose the nodes that have weight: 1 is a node, 5 the edge between corners
  // 0 and 2, 7 a face, 15 the inside. A chosen weight is at least 1, so total is not zero.
  for (unsigned corners = 1; corners < 16; ++corners) {
    for (tet_id t = 0; t < engine.tet_slots(); t += 7) {
      vec3 sum;
      double total = 0;
      for (unsigned i = 0; i < 4; ++i) {
        const double weight = (corners >> i & 1) * draw.real(1, 2);
        sum += weight * engine.pos[engine.tets[t][i]];
        total += weight;
      }
      tet_id hint = t;
      ASSERT_NEAR(field.interpolate_metric(sum / total, hint).value_or(0), linear_size(sum / total), 1e-13);
    }
  }
}

TEST_F(location, the_domain_has_sizes_up_to_its_boundary_and_the_fallback_answers_beyond) {
  load(tet_grid(4));
  halve_domain();
  set_sizes([](const vec3& p) { return p.x <= 0.5 ? linear_size(p) : 0; });
  engine_fixture elsewhere;
  elsewhere.load(tet_grid(1), 7);
  field.fallback = &elsewhere.engine.own_size_locator;

  for (unsigned i = 0; i < 50; ++i) {
    const vec3 on_wall{0.5, draw.real(), draw.real()}, beyond = on_wall + vec3{0.1, 0, 0};
    tet_id hint = no_id;
    // At x = 0.6 the point is still in the mesh, but in a tet coloured outside, so being held by a
    // tet is not enough for an answer.
    EXPECT_EQ(field.interpolate_metric(beyond, hint), std::nullopt);
    EXPECT_NEAR(field.interpolate_metric(on_wall, hint).value_or(0), linear_size(on_wall), 1e-13);
    EXPECT_TRUE(engine.in_domain(hint));
    EXPECT_EQ(field.interpolate_metric_chain(beyond, hint), 7);
    EXPECT_EQ(hint, no_id);
  }
}

TEST_F(location, a_length_is_the_integral_over_the_tets_that_it_crosses) {
  load(tet_grid(4));
  set_sizes(ridged_size);
  // Segments between lattice points run through nodes, along edges and in faces.
  const point_list lattice = lattice_points(4);
  for (unsigned i = 0; i < 200; ++i) {
    const vec3 a = i % 2 == 0 ? draw.point() : lattice[draw.below(lattice.size())];
    const vec3 b = i % 4 < 2 ? draw.point() : lattice[draw.below(lattice.size())];
    const double exact = exact_length(a, b, ridged_size);
    // Two lattice points may coincide; exact and the tolerance are then 0, and the answer must be
    // 0 to the last bit. The -1 makes a missing answer fail there as well.
    EXPECT_NEAR(field.metric_length(a, b).value_or(-1), exact, 1e-4 * exact) << i;
    EXPECT_NEAR(field.metric_distance({a, ridged_size(a)}, {b, ridged_size(b)}).value_or(-1), exact, 1e-4 * exact) << i;
  }
}

TEST_F(location, a_length_stops_past_its_bound_and_ignores_the_tets_of_the_mesh_being_built) {
  load(tet_grid(4));
  set_sizes(ridged_size);
  const sized_point a{{0, 0.3, 0.4}, 0.05}, b{{1, 0.3, 0.4}, 0.05};
  const double part = field.metric_distance(a, b, 1).value_or(0);
  // The full length is 2 * ln(0.4 / 0.05) / 0.7, about 5.94, so part has to end between 1 and
  // 2.97.
  EXPECT_TRUE(part > 1 && part < exact_length(a.point, b.point, ridged_size) / 2) << part;
  // With the size 0.05 at both ends and nothing read in between, the length is 1 / 0.05 = 20; the
  // ridge would bring it down to about 5.94.
  EXPECT_EQ(engine.own_size_locator.metric_distance(a, b), 20);
}

TEST_F(location, a_length_that_leaves_the_domain_is_sampled_if_a_fallback_has_sizes_there) {
  load(tet_grid(4));
  halve_domain();
  set_sizes(linear_size);
  const vec3 a{0.1, 0.3, 0.4}, b{0.9, 0.6, 0.2};
  EXPECT_EQ(field.metric_length(a, b), std::nullopt);
  EXPECT_EQ(field.metric_distance({a, linear_size(a)}, {b, linear_size(b)}), std::nullopt);

  engine_fixture elsewhere;
  elsewhere.load(tet_grid(1));
  elsewhere.set_sizes(linear_size);
  field.fallback = &elsewhere.engine.own_size_locator;
  EXPECT_NEAR(field.metric_length(a, b).value_or(0), exact_length(a, b, linear_size), 1e-5);
  EXPECT_TRUE(field.metric_distance({a, 1e-300}, {b, 1e-300})) << "absurd sizes must not mean endless sampling";
}

TEST(interpolation, needs_sizes_only_at_the_nodes_that_take_part) {
  const std::vector<double> sizes{2, 4, 0, 0};
  // The fourth weight is what the other three leave of 1. Nodes 0 and 1 give 0.5 * 2 + 0.5 * 4 =
  // 3, and the 1e-13 at node 2, whose size is 0, counts as nothing.
  EXPECT_EQ(interpolate_in_tet(sizes, {0, 1, 2, 3}, {0.5, 0.5, 1e-13}), 3);
  EXPECT_EQ(interpolate_in_tet(sizes, {2, 3, 0, 1}, {0, 0, 0}), 4);
  EXPECT_EQ(interpolate_in_tet(sizes, {0, 1, 2, 3}, {0.5, 0.4, 0}), std::nullopt);
  EXPECT_EQ(interpolate_on_triangle(sizes, {0, 2, 1}, {0.25, 0}), 3.5);
  EXPECT_EQ(interpolate_on_triangle(sizes, {0, 2, 1}, {0.25, 0.1}), std::nullopt);
}

TEST(interpolation, a_split_point_divides_the_metric_length_as_asked) {
  for (const double size : {0.01, 0.5, 0.95, 1.0, 1.05, 2.0, 50.0}) {
    const sized_point a{{0, 0, 0}, 1}, b{{3, 4, 0}, size};
    for (const double t : {0.0, 0.2, 0.5, 1.0}) {
      EXPECT_NEAR(edge_length_ratio(a, metric_split_point(a, b, t)) / edge_length_ratio(a, b), t, 1e-6) << size;
    }
  }
}

}  // namespace
}  // namespace vx7::korvex::test
