/*
 * Tests the floating-point geometry of the mesher: spheres, barycentrics, edge lengths, shape
 * qualities, the quick sphere filter and the one-dimensional search. Expected values come from
 * closed forms, from round trips, or from a slower routine that must agree with the quick one.
 * Degenerate input is part of the contract, with max_double as the squared radius of a missing
 * sphere and 0 as the quality of a flat or undefined element. Three small constant shapes are
 * shared, and tests that distort one work on a copy.
 */
#include "delaunay/geometry/primitives.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "delaunay/geometry/bracket_search.hpp"
#include "delaunay/geometry/filters.hpp"
#include "delaunay/geometry/quality.hpp"
#include "support/shapes.hpp"

namespace vx7::korvex::test {
namespace {

// The order of the corners matters: as listed the tet has positive volume, and swapping the first
// two turns it over.
const point_list regular{{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
const point_list square{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
const point_list aligned{{0, 0, 0}, {1, 1, 1}, {3, 3, 3}};

TEST(primitives, circumsphere_passes_through_the_corners_of_a_valid_tet_only) {
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    point_list p = random_points(4, seed);
    // Random corners come in either orientation, so a swap makes the signed volume positive. The
    // reverse swap below must then give the max_double marker.
    if (tetra_volume6(p[0], p[1], p[2], p[3]) < 0) std::swap(p[0], p[1]);
    const sphere s = tetra_circumsphere(p[0], p[1], p[2], p[3]);
    for (const vec3& corner : p) EXPECT_NEAR(sqr_distance(corner, s.centre) / s.sqr_radius, 1, 1e-11);
    EXPECT_EQ(tetra_circumsphere(p[1], p[0], p[2], p[3]).sqr_radius, max_double);
  }
}

TEST(primitives, flat_elements_have_no_circumsphere_unless_they_are_cocircular) {
  EXPECT_EQ(triangle_circumcenter(aligned[0], aligned[1], aligned[2]).sqr_radius, max_double);
  // The other three corners lie on the circle about (1, 1) with squared radius 2, while (5, 7) is
  // at squared distance 16 + 36 = 52, so no sphere passes through all four.
  EXPECT_EQ(tetra_circumsphere({5, 7, 0}, square[1], square[2], square[3]).sqr_radius, max_double);
  const sphere circle = tetra_circumsphere(square[0], square[1], square[2], square[3]);
  EXPECT_EQ(circle.centre, (vec3{1, 1, 0}));
  EXPECT_EQ(circle.sqr_radius, 2);
}

TEST(primitives, barycentrics_give_the_point_back) {
  for (std::uint32_t seed = 0; seed < 200; ++seed) {
    const point_list p = random_points(5, seed);
    const tetra t{0, 1, 2, 3};
    EXPECT_LT(distance(point_from_barycentrics(p, t, tetra_barycentrics(p, t, p[4])), p[4]), 1e-11);

    const auto [w, area2] = triangle_barycentrics(p, {0, 1, 2}, p[4]);
    // Only two weights are used, the third being 1 - w[0] - w[1]. The foot is the projection of
    // p[4] onto the plane, so what remains must be parallel to the normal and its cross product
    // with n vanishes.
    const vec3 foot = p[2] + w[0] * (p[0] - p[2]) + w[1] * (p[1] - p[2]), n = cross(p[1] - p[0], p[2] - p[0]);
    EXPECT_LT(norm(cross(p[4] - foot, n)), 1e-12);
    EXPECT_LT(distance(triangle_normal(p, {0, 1, 2}), n), 1e-14);
    EXPECT_NEAR(area2, norm(n), 1e-12);
    EXPECT_NEAR(triangle_area2(p, {0, 1, 2}), norm(n), 1e-14);
  }
  // Without area or volume there is nothing to divide by: the caller can tell from area2 being 0,
  // or from weights that are all zero and so do not add up to 1.
  EXPECT_EQ(triangle_barycentrics(aligned, {0, 1, 2}, {2, 2, 2}).area2, 0);
  EXPECT_EQ(tetra_barycentrics(square, {0, 1, 2, 3}, {1, 1, 1}), tetra_weights{});
}

TEST(primitives, log_mean_follows_its_definition_on_both_sides_of_the_series) {
  // The definition tends to 0 / 0 as b nears 1, where a series has to take over. The pair 0.901
  // and 0.899 probes both sides of 0.9 closely, and the tolerance allows for the truncated series.
  for (const double b : {0.999, 0.95, 0.901, 0.899, 0.5, 1e-9}) {
    EXPECT_NEAR(log_mean(1, b), (1 - b) / -std::log(b), 3e-7) << b;
    EXPECT_EQ(log_mean(1, b), log_mean(b, 1));
  }
  EXPECT_EQ(log_mean(1, 0), 0);
  EXPECT_EQ(edge_length_ratio({{0, 0, 0}, 0}, {{2, 0, 0}, 0}), 0);
  // The edge has length 2. With size 1 it is twice too long, with size 4 half as long as wanted,
  // and both score 0.5.
  EXPECT_EQ(edge_length_quality({{0, 0, 0}, 1}, {{2, 0, 0}, 1}), 0.5);
  EXPECT_EQ(edge_length_quality({{0, 0, 0}, 4}, {{2, 0, 0}, 4}), 0.5);
}

TEST(primitives, a_box_remembers_a_coordinate_that_is_not_finite) {
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    // The bad value sits between two good nodes, so a later finite coordinate must not hide it.
    // Comparisons with NaN are false, which lets a plain minimum or maximum skip it. Without node
    // 1 in the list, the box is bounded again.
    const point_list p{{0, 0, 0}, {1, bad, 1}, {2, 2, 2}};
    EXPECT_FALSE(nodes_bbox(p, node_list{0, 1, 2}).is_bounded()) << bad;
    EXPECT_TRUE(nodes_bbox(p, node_list{0, 2}).is_bounded());
  }
}

TEST(quality, of_known_shapes) {
  const point_list corner{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
  EXPECT_DOUBLE_EQ(tetra_shape_quality(regular, {0, 1, 2, 3}), 1);
  EXPECT_DOUBLE_EQ(tetra_shape_quality(regular, {1, 0, 2, 3}), -1);
  // This agrees with three times the inradius over the circumradius: r = 1 / (3 + sqrt(3)) and R =
  // sqrt(3) / 2 give sqrt(3) - 1, about 0.732.
  EXPECT_DOUBLE_EQ(tetra_shape_quality(corner, {0, 1, 2, 3}), std::sqrt(3.0) - 1);
  EXPECT_EQ(tetra_shape_quality(square, {0, 1, 2, 3}), 0);
  EXPECT_EQ(tetra_shape_quality(regular, {0, 1, 1, 3}), 0);
  EXPECT_EQ(tetra_shape_quality({std::nan(""), 0, 0}, corner[1], corner[2], corner[3]), 0);

  EXPECT_DOUBLE_EQ(triangle_shape_quality(regular, {0, 1, 2}), 1);
  // Legs of 2 give an inradius of 2 - sqrt(2) and a longest edge of 2 sqrt(2); their ratio times 2
  // sqrt(3), which makes an equilateral triangle score 1, is about 0.717.
  EXPECT_DOUBLE_EQ(triangle_shape_quality(square, {0, 1, 2}), std::sqrt(3.0) / (1 + sqrt_two));
  EXPECT_EQ(triangle_shape_quality(aligned, {0, 1, 2}), 0);

  // The three axes span one octant, 4 pi / 8, and the sign follows the order of the corners.
  EXPECT_DOUBLE_EQ(solid_angle(corner[3], corner[0], corner[1], corner[2]), std::numbers::pi / 2);
  EXPECT_DOUBLE_EQ(solid_angle(corner[3], corner[1], corner[0], corner[2]), -std::numbers::pi / 2);
}

TEST(quality, of_a_sliver_does_not_depend_on_the_corner_it_is_measured_from) {
  point_list p = square;
  p[0].z = -1e-10;
  // The rotation spreads the tiny height over all three coordinates, so that rounding enters the
  // volume.
  for (vec3& corner : p) corner = rotated(corner, {1, 2, 3}, 0.7);
  const double quality = tetra_shape_quality(p, {0, 1, 2, 3});
  // The sliver must fall between the two thresholds, or the exact equality below would not
  // exercise the doubtful range.
  ASSERT_GT(std::abs(quality), quality_floor);
  ASSERT_LT(std::abs(quality), doubtful_quality);
  // These are even permutations, which keep the sign, and together they put each of the four
  // corners last once.
  for (const tetra& t : {tetra{1, 2, 0, 3}, {3, 2, 1, 0}, {2, 3, 0, 1}, {1, 0, 3, 2}}) {
    EXPECT_EQ(tetra_shape_quality(p, t), quality);
  }
}

TEST(quality, does_not_depend_on_the_unit_of_length) {
  point_list sliver = square;
  sliver[0].z = -1e-10;
  for (vec3& corner : sliver) corner = rotated(corner, {1, 2, 3}, 0.7);
  const point_list corner{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
  for (const point_list& shape : {random_points(4), corner, sliver}) {
    const double at_unit_size = tetra_shape_quality(shape, {0, 1, 2, 3});
    // Volumes grow with the cube of the length, so at 2^700 or 2^1000 a plain product overflows
    // and at the negative exponents it vanishes. Scaling by a power of two leaves the significand
    // alone, short of subnormals, hence equality instead of a tolerance.
    for (const int exponent : {-1000, -700, -200, 200, 700, 1000}) {
      point_list scaled = shape;
      for (vec3& p : scaled) p = {std::ldexp(p.x, exponent), std::ldexp(p.y, exponent), std::ldexp(p.z, exponent)};
      EXPECT_EQ(tetra_shape_quality(scaled, {0, 1, 2, 3}), at_unit_size) << "2^" << exponent;
    }
  }
}

TEST(quality, is_the_same_side_by_side_also_where_it_is_in_doubt) {
  point_list sliver = square, undefined = regular;
  sliver[0].z = -1e-10;
  for (vec3& corner : sliver) corner = rotated(corner, {1, 2, 3}, 0.7);
  undefined[2].y = std::nan("");
  // An ordinary tet, a doubtful one, a flat one and one with a NaN share the lanes, so a special
  // case in one must not disturb its neighbours.
  const point_list shapes[tetra_lanes::width] = {random_points(4), sliver, square, undefined};

  tetra_lanes lanes;
  for (unsigned i = 0; i < tetra_lanes::width; ++i) {
    for (unsigned corner = 0; corner < 4; ++corner) lanes.set(i, corner, shapes[i][corner]);
  }
  for (unsigned i = 0; i < tetra_lanes::width; ++i) {
    EXPECT_EQ(lanes.shape_qualities()[i], tetra_shape_quality(shapes[i], {0, 1, 2, 3})) << "lane " << i;
  }
}

TEST(filters, say_what_the_costly_tests_say_whenever_they_are_sure) {
  const auto scaled = [](point_list t, double scale, const vec3& offset) {
    for (vec3& corner : t) corner = corner * scale + offset;
    if (tetra_volume6(t[0], t[1], t[2], t[3]) < 0) std::swap(t[0], t[1]);
    return t;
  };
  point_list sliver = square, needle = regular;
  sliver[0].z = 1e-9;
  needle[0] = needle[0] * 1e3;
  const struct {
    const char* what;
    point_list tet;
    // True demands a sure verdict for more than half of the probes, so a filter that never commits
    // cannot pass.
    bool mostly_sure;  ///< Otherwise the costly tests must answer.
  } shapes[] = {
      {"random", scaled(random_points(4, 7), 1, {}), true},
      {"regular", regular, true},
      {"sliver", sliver, false},
      {"needle", needle, false},
      {"small and far", scaled(random_points(4, 8), 1e-2, {1e2, -2e2, 5e1}), true},
      {"tiny and far", scaled(random_points(4, 8), 1e-7, {1e3, -2e3, 5e2}), false},
  };
  dice draws(3);
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    const point_list& t = shape.tet;
    const sphere s = tetra_circumsphere(t[0], t[1], t[2], t[3]);
    point_list probes = t;
    const double size = distance(t[0], t[1]);
    for (int i = 0; i < 200; ++i) probes.push_back(t[i % 4] + (draws.point() - vec3{0.5, 0.5, 0.5}) * (2 * size));
    // Probes lie just outside, on and just inside the sphere, where rounding decides. A shape
    // without a circumsphere gets radius 1 in place of the root of max_double.
    for (const double nudge : {1e-3, 1e-7, 1e-10, 1e-13, 0.0, -1e-13, -1e-10, -1e-7, -1e-3}) {
      const double radius = std::sqrt(s.sqr_radius < max_double ? s.sqr_radius : 1.0);
      for (int i = 0; i < 20; ++i) probes.push_back(s.centre + draws.direction() * (radius * (1 + nudge)));
    }

    std::size_t sure = 0;
    for (const vec3& p : probes) {
      const sphere_verdict verdict = quick_in_sphere(t[0], t[1], t[2], t[3], p);
      if (!verdict.sure) continue;
      ++sure;
      // A sure verdict has to hold over the whole band of tolerances, not just at 1.
      for (const double tol : {1 - sphere_filter_reach, 1.0, 1 + sphere_filter_reach}) {
        EXPECT_EQ(verdict.inside, in_circumsphere(t[0], t[1], t[2], t[3], p, tol))
            << p.x << ' ' << p.y << ' ' << p.z << ' ' << tol;
      }
    }
    // The implication goes one way: a good tet may fail the quick check, but one that passes must
    // be above the doubtful range.
    if (is_clearly_valid(t[0], t[1], t[2], t[3])) {
      EXPECT_GT(tetra_shape_quality(t[0], t[1], t[2], t[3]), doubtful_quality);
    }
    EXPECT_TRUE(!shape.mostly_sure || sure > probes.size() / 2) << sure << " of " << probes.size();
  }
}

TEST(bracket_search, finds_an_optimum_inside_the_range_or_at_an_end) {
  // Peaks at -1 and 4 lie outside [0, 1], so the search must end at the nearer end, 0 or 1.
  for (const double peak : {-1.0, 0.0, 0.3, 0.5, 0.97, 4.0}) {
    const auto hill = [peak](double x) { return 100 - sqr(x - peak); };
    const auto valley = [&](double x) { return -hill(x); };
    EXPECT_NEAR(bracket_search(0, 1, hill, std::greater{}, 0, 1e-4).x, std::clamp(peak, 0.0, 1.0), 1e-4);
    EXPECT_NEAR(bracket_search(0, 1, valley, std::less{}, 0, 1e-4).x, std::clamp(peak, 0.0, 1.0), 1e-4);
  }
}

TEST(bracket_search, ends_without_any_tolerance_on_an_objective_that_is_not_a_number) {
  const auto undefined = [](double) { return std::nan(""); };
  // Every ordered comparison with NaN is false and both tolerances are 0, so neither may be what
  // stops the search.
  const line_sample best = bracket_search(1, 2, undefined, std::greater{}, 0, 0);
  EXPECT_TRUE(best.x >= 1 && best.x <= 2);
}

TEST(bracket_search, a_coarse_bracket_picks_the_higher_of_two_hills) {
  const auto hills = [](double x) { return std::max(1 - std::abs(x - 1), 2 - std::abs(x - 4.2)); };
  // At whole x the best value is 1.8 at 4, against 1 at x = 1. The bracket reaches one unit to
  // each side and so contains the true peak at 4.2.
  EXPECT_EQ(coarse_bracket(0, 6, hills, std::greater{}), std::pair(3.0, 5.0));
}

}  // namespace
}  // namespace vx7::korvex::test
