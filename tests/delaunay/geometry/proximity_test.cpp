/*
 * Checks distance and intersection queries on small shapes whose answers can be worked out by
 * hand. Several tests append two points to a fixed right triangle, so nodes 0 to 2 are the
 * triangle and nodes 3 and 4 usually the ends of a segment. The larger tables run each case in
 * plain coordinates and again after a rotation and a shift, and with arguments or nodes in another
 * order. An answer that leans on exact zeros or on the order of the input therefore fails.
 */
#include "delaunay/geometry/proximity.hpp"

#include <gtest/gtest.h>

#include "support/shapes.hpp"

namespace vx7::korvex::test {
namespace {

// Cases lie at fractions or multiples of this, such as tol / 2 and 2 * tol. Rounding of the moved
// coordinates, of the order of 1e-15 for values near 20, is far smaller and cannot tip a case
// over.
constexpr double tol = 1e-9;
constexpr faceT3 triangle{0, 1, 2};

/// A right triangle in the plane z = 0, followed by two more points.
point_list triangle_and(const vec3& a, const vec3& b) { return {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, a, b}; }

/// The same configuration where no coordinate is exact.
point_list in_general_position(point_list points) {
  // One rigid motion for all points keeps their distances up to rounding, so the expected answers
  // carry over.
  for (vec3& p : points) p = rotated(p, {3, -1, 2}, 0.9) + vec3{10, -20, 5};
  return points;
}

TEST(proximity, closest_points_of_segments_cannot_be_improved) {
  for (std::uint32_t seed = 0; seed < 500; ++seed) {
    point_list p = random_points(4, seed);
    // One seed in five gives the second segment the direction of the first, at 0.3 of its length;
    // random points would hardly ever be parallel.
    if (seed % 5 == 0) p[3] = p[2] + (p[1] - p[0]) * 0.3;
    const mutual_approach found = segments_closest_points(p[0], p[1], p[2], p[3]);
    const auto gap = [&](double s, double t) {
      // Clamping keeps a probe on its segment: where the optimum is at an end, a step outwards
      // gives the same point again instead of a closer one on the line beyond.
      return sqr_distance(lerp3(std::clamp(s, 0.0, 1.0), p[0], p[1]), lerp3(std::clamp(t, 0.0, 1.0), p[2], p[3]));
    };
    EXPECT_EQ(found.parallel, seed % 5 == 0);
    EXPECT_NEAR(gap(found.s, found.t), found.sqr_distance, 1e-13);
    // The gap is convex, so a local minimum is the minimum.
    for (const double ds : {-1e-3, 0.0, 1e-3}) {
      // Nine probes around the answer, the answer itself included; the slack of 1e-13 absorbs
      // rounding.
      for (const double dt : {-1e-3, 0.0, 1e-3}) EXPECT_GE(gap(found.s + ds, found.t + dt), found.sqr_distance - 1e-13);
    }
  }
}

TEST(proximity, lines_meet_beyond_their_segments_or_are_parallel) {
  // The points (s, 0, 0) and (3, 1 + t, 2) are closest at s = 3 and t = -1, a distance of 2 apart.
  // Both parameters lie outside 0 to 1, so nothing may be clamped here.
  const mutual_approach skew = lines_closest_params({0, 0, 0}, {1, 0, 0}, {3, 1, 2}, {3, 2, 2});
  EXPECT_EQ(std::tuple(skew.sqr_distance, skew.s, skew.t, skew.parallel), std::tuple(4, 3, -1, false));
  // Parallel lines have no single closest pair, so s is expected to be max_double; the distance is
  // still 3, squared 9.
  const mutual_approach apart = lines_closest_params({0, 0, 0}, {1, 0, 0}, {5, 3, 0}, {7, 3, 0});
  EXPECT_EQ(std::tuple(apart.sqr_distance, apart.s, apart.parallel), std::tuple(9, max_double, true));

  const point_list p = triangle_and({9, 9, 3}, {9, 8, 2});
  // From z = 3 to z = 2 the edge drops 1, so its line reaches the plane at three times its length,
  // at y = 9 - 3 = 6. The hit counts though it is beyond the edge.
  EXPECT_EQ(edge_plane_intersection(p, triangle, {3, 4}), (vec3{9, 6, 0}));
  EXPECT_EQ(edge_plane_intersection(p, triangle, {0, 1}), std::nullopt);
  EXPECT_EQ(line_plane_param(p, triangle, {1, 1, 3}, {2, 1, 3}).sqr_distance, 9);
  EXPECT_EQ(point_plane_sqr_distance(p, triangle, p[4]), 4);
  // A face that repeats a node has no normal, and is expected to be reported as parallel.
  EXPECT_TRUE(line_plane_param(p, {0, 1, 1}, p[3], p[4]).parallel());
}

TEST(proximity, edges_intersect_except_at_a_shared_node) {
  // Here a and b become nodes 3 and 4. An empty b only fills the slot of node 4, which that edge
  // does not name; it does lie at the place of node 0, but sharing is a matter of node numbers.
  const struct {
    const char* name;
    vec3 a, b;
    edge2 edge;
    bool expected;
  } cases[] = {
      {"crossing", {2, -1, 0}, {2, 1, 0}, {3, 4}, true},
      {"passing within the tolerance", {2, -1, tol / 2}, {2, 1, tol / 2}, {3, 4}, true},
      {"passing beyond it", {2, -1, 2 * tol}, {2, 1, 2 * tol}, {3, 4}, false},
      {"ending on it", {2, 0, 0}, {2, 1, 1}, {3, 4}, true},
      {"crossing its line only", {5, -1, 0}, {5, 1, 0}, {3, 4}, false},
      {"overlapping", {2, 0, 0}, {6, 0, 0}, {3, 4}, true},
      {"in line, apart", {5, 0, 0}, {6, 0, 0}, {3, 4}, false},
      {"at an angle from a shared node", {1, 1, 0}, {}, {0, 3}, false},
      {"folded back from a shared node", {1, 0, 0}, {}, {0, 3}, true},
      {"going on from a shared node", {6, 0, 0}, {}, {1, 3}, false},
      {"itself", {}, {}, {1, 0}, false},
      {"of no length", {2, 0, 0}, {2, 0, 0}, {3, 4}, false},
  };
  for (const auto& c : cases) {
    for (const point_list& p : {triangle_and(c.a, c.b), in_general_position(triangle_and(c.a, c.b))}) {
      EXPECT_EQ(edges_intersect(p, {0, 1}, c.edge, tol), c.expected) << c.name;
      // The answer must not change when the two edges trade places and the fixed one is reversed.
      EXPECT_EQ(edges_intersect(p, c.edge, {1, 0}, tol), c.expected) << c.name;
    }
  }
}

TEST(proximity, an_edge_intersects_a_face_unless_it_only_starts_there) {
  // Touching at a shared corner alone is no intersection, but going on through the face is: from
  // node 0 to (5, 5, 0) the edge runs inside until it leaves the long side at (2, 2, 0).
  const struct {
    const char* name;
    vec3 a, b;
    edge2 edge;
    bool expected;
  } cases[] = {
      {"piercing", {1, 1, -1}, {1, 1, 1}, {3, 4}, true},
      {"stopping short", {1, 1, -1}, {1, 1, -2 * tol}, {3, 4}, false},
      {"stopping within the tolerance", {1, 1, -1}, {1, 1, -tol / 2}, {3, 4}, true},
      {"grazing a side", {1, -tol / 2, -1}, {1, -tol / 2, 1}, {3, 4}, true},
      {"missing a side", {1, -2 * tol, -1}, {1, -2 * tol, 1}, {3, 4}, false},
      {"through a corner", {4, 0, -1}, {4, 0, 1}, {3, 4}, true},
      {"through the line of a side", {5, 0, -1}, {5, 0, 1}, {3, 4}, false},
      {"parallel above", {1, 1, 1}, {2, 1, 1}, {3, 4}, false},
      {"lying inside", {1, 1, 0}, {2, 1, 0}, {3, 4}, true},
      {"lying across", {-1, 1, 0}, {9, 1, 0}, {3, 4}, true},
      {"lying beside", {-1, 1, 0}, {-3, 2, 0}, {3, 4}, false},
      {"rising from a corner", {1, 1, 1}, {}, {0, 3}, false},
      {"lying outwards from a corner", {-1, -2, 0}, {}, {0, 3}, false},
      {"lying across from a corner", {5, 5, 0}, {}, {0, 3}, true},
      {"a side", {}, {}, {2, 1}, false},
  };
  for (const auto& c : cases) {
    for (const point_list& p : {triangle_and(c.a, c.b), in_general_position(triangle_and(c.a, c.b))}) {
      // The second face is the first with its nodes rotated, the third has the opposite
      // orientation; neither may matter.
      for (const faceT3& f : {triangle, {1, 2, 0}, {2, 1, 0}}) {
        EXPECT_EQ(edge_face_intersect(p, f, c.edge, tol), c.expected) << c.name;
        EXPECT_EQ(edge_face_intersect(p, f, reversed_edge(c.edge), tol), c.expected) << c.name << ", reversed";
      }
    }
  }
}

TEST(proximity, a_contact_is_one_point_of_both_the_segment_and_the_triangle) {
  // The first segment rises from z = -1 to z = 3 and meets the plane after 1 of 4 units, so t =
  // 0.25. The last lies in the plane and is inside from x = 0 to x = 3; t is where it enters, 2 /
  // 8 = 0.25, and spread tells that the contact is more than a point.
  const struct {
    vec3 a, b;
    double t;
    bool spread;
  } cases[] = {
      {{1, 2, -1}, {1, 2, 3}, 0.25, false},
      {{1, -tol / 8, -1}, {1, -tol / 8, 1}, 0.5, false},
      {{-tol / 8, 1, -1}, {-tol / 8, 1, 1}, 0.5, false},
      {{1, 3 + tol / 8, -1}, {1, 3 + tol / 8, 1}, 0.5, false},
      {{-2, 1, 0}, {6, 1, 0}, 0.25, true},
  };
  for (const auto& c : cases) {
    for (const tolerance_kind kind : {tolerance_kind::absolute, tolerance_kind::relative}) {
      const point_list p = triangle_and(c.a, c.b);
      const triangle_contact contact = segment_triangle_proximity(p, triangle, c.a, c.b, tol, kind);
      EXPECT_TRUE(contact.touches());
      EXPECT_EQ(contact.spread, c.spread);
      EXPECT_NEAR(contact.t, c.t, tol);
      // Two weights are stored and the third is what remains to 1. For the contact (1, 2, 0) they
      // are 1/4 and 1/4, which leaves 1/2 for the last corner.
      const auto [w0, w1] = contact.weights;
      EXPECT_LT(distance(w0 * p[0] + w1 * p[1] + (1 - w0 - w1) * p[2], contact.point), tol);
    }
  }
}

TEST(proximity, a_relative_tolerance_grows_with_the_segment) {
  // The segment is about 1000 long and stops 1e-7 above the triangle. That is a hundred times tol,
  // but less than tol times the length, about 1e-6.
  const point_list p = triangle_and({1, 1, 1000}, {1, 1, 100 * tol});
  EXPECT_TRUE(segment_triangle_proximity(p, triangle, p[3], p[4], tol, tolerance_kind::relative).touches());
  EXPECT_FALSE(segment_triangle_proximity(p, triangle, p[3], p[4], tol, tolerance_kind::absolute).touches());
}

TEST(proximity, a_flat_triangle_is_judged_by_its_sides) {
  // The corners are in line, so there is no plane to cross. Edge (3, 4) passes through (2, 0, 0)
  // on a side, while (3, 5) passes z = 0 at (2, 0.5, 0), clear of them all.
  const point_list p{{0, 0, 0}, {4, 0, 0}, {1, 0, 0}, {2, 0, -1}, {2, 0, 1}, {2, 1, 1}};
  EXPECT_TRUE(edge_face_intersect(p, triangle, {3, 4}, tol));
  EXPECT_FALSE(edge_face_intersect(p, triangle, {3, 5}, tol));
}

// Points of a segment, a triangle or a tet against the unit tet at the origin.
TEST(proximity, convex_hulls_meet_where_they_touch_and_overlap_only_inside) {
  const point_list unit{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The slanted side is x + y + z = 1, so an edge at x = y = 0.5 touches it, one at 0.6 misses it
  // and one at 0.2 is inside. The tet around the unit tet overlaps it without their surfaces
  // touching.
  const struct {
    const char* name;
    point_list other;
    bool meet, overlap;
  } cases[] = {
      {"its mirror image across a side", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, true, false},
      {"a tet at a corner, on the far side", {{0, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, true, false},
      {"a tet whose edge touches its slanted side", {{0.5, 0.5, 0}, {0.5, 0.5, 1}, {2, 2, 0}, {2, 2, 1}}, true, false},
      {"a tet beyond that side", {{0.6, 0.6, 0}, {0.6, 0.6, 1}, {2, 2, 0}, {2, 2, 1}}, false, false},
      {"the same moved inside", {{0.2, 0.2, 0}, {0.2, 0.2, 1}, {2, 2, 0}, {2, 2, 1}}, true, true},
      {"a tet around it", {{-1, -1, -1}, {5, -1, -1}, {-1, 5, -1}, {-1, -1, 5}}, true, true},
      {"a triangle in a side", {{0.1, 0.1, 0}, {0.5, 0.1, 0}, {0.1, 0.5, 0}}, true, false},
      {"a triangle through it", {{0.1, 0.1, -1}, {0.5, 0.1, 1}, {0.1, 0.5, 1}}, true, true},
      {"a segment along an edge, beyond it", {{1, 0, 0}, {2, 0, 0}}, true, false},
      {"a segment through it", {{0.1, 0.1, -1}, {0.1, 0.1, 1}}, true, true},
      {"a segment beside it", {{0.6, 0.6, -1}, {0.6, 0.6, 1}}, false, false},
  };
  for (const auto& [name, other, meet, overlap] : cases) {
    // After the motion, touching shapes touch only to rounding; they must still meet and still not
    // overlap.
    for (const bool moved : {false, true}) {
      SCOPED_TRACE(testing::Message() << name << (moved ? ", moved" : ""));
      const point_list a = moved ? in_general_position(unit) : unit, b = moved ? in_general_position(other) : other;
      EXPECT_EQ(convex_hulls_meet(a, b), meet);
      EXPECT_EQ(convex_hulls_meet(b, a), meet);
      EXPECT_EQ(convex_hulls_overlap(a, b), overlap);
      EXPECT_EQ(convex_hulls_overlap(b, a), overlap);
    }
  }
}

}  // namespace
}  // namespace vx7::korvex::test
