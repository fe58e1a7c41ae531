#include "delaunay/geometry/exact.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <numeric>

#include "delaunay/geometry/primitives.hpp"
#include "support/shapes.hpp"

namespace vx7::korvex::test {
namespace {

// The references work on small integer coordinates, where a determinant summed over permutations is exact in 128
// bits.
__extension__ typedef __int128 int128;

template <class Number>
int sign_of(Number x) {
  return (x > 0) - (x < 0);
}

int128 integer(double v) {
  EXPECT_EQ(v, static_cast<double>(static_cast<std::int64_t>(v)));
  return static_cast<std::int64_t>(v);
}
int128 sqr_length(const vec3& p) {
  return integer(p.x) * integer(p.x) + integer(p.y) * integer(p.y) + integer(p.z) * integer(p.z);
}

template <std::size_t N>
using int_matrix = std::array<std::array<int128, N>, N>;

template <std::size_t N>
int128 leibniz_det(const int_matrix<N>& m) {
  std::array<std::size_t, N> column{};
  std::iota(column.begin(), column.end(), std::size_t{0});
  int128 total = 0;
  do {
    int128 term = 1;
    bool odd = false;
    for (std::size_t i = 0; i < N; ++i) {
      term *= m[i][column[i]];
      for (std::size_t j = 0; j < i; ++j) odd ^= column[j] > column[i];
    }
    total += odd ? -term : term;
  } while (std::next_permutation(column.begin(), column.end()));
  return total;
}

int reference_det(const std::array<vec3, 6>& p) {
  int_matrix<3> m;
  for (unsigned row = 0; row < 3; ++row) {
    for (unsigned axis = 0; axis < 3; ++axis) m[row][axis] = integer(p[2 * row + 1][axis]) - integer(p[2 * row][axis]);
  }
  return sign_of(leibniz_det(m));
}

int reference_orient(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3) {
  return reference_det({p3, p0, p3, p1, p3, p2});
}

/// From the definition: the centre c solves 2 (p_i - p_0) . c = |p_i|^2 - |p_0|^2, and q is inside when
/// |q - c|^2 < |p_0 - c|^2. With Cramer's rule, c = n / delta.
int reference_in_sphere(const std::array<vec3, 5>& p) {
  int_matrix<3> a;
  std::array<int128, 3> b;
  for (unsigned i = 1; i < 4; ++i) {
    for (unsigned axis = 0; axis < 3; ++axis) a[i - 1][axis] = 2 * (integer(p[i][axis]) - integer(p[0][axis]));
    b[i - 1] = sqr_length(p[i]) - sqr_length(p[0]);
  }
  const int128 delta = leibniz_det(a);
  int128 n_dot_offset = 0;
  for (unsigned axis = 0; axis < 3; ++axis) {
    int_matrix<3> cramer = a;
    for (unsigned row = 0; row < 3; ++row) cramer[row][axis] = b[row];
    n_dot_offset += leibniz_det(cramer) * (integer(p[4][axis]) - integer(p[0][axis]));
  }
  // delta times |q - c|^2 - |p_0 - c|^2.
  const int128 power = delta * (sqr_length(p[4]) - sqr_length(p[0])) - 2 * n_dot_offset;
  return -sign_of(power) * sign_of(delta);
}

/// Where q = p[4] is with respect to the sphere of the others when point i is lifted to `lift[i]`: inside when the
/// lifted 5x5 determinant has the sign of the tet.
int lifted_in_sphere(const std::array<vec3, 5>& p, const std::array<int128, 5>& lift) {
  int_matrix<5> m;
  for (unsigned i = 0; i < 5; ++i) m[i] = {integer(p[i].x), integer(p[i].y), integer(p[i].z), lift[i], 1};
  return sign_of(leibniz_det(m)) * reference_orient(p[0], p[1], p[2], p[3]);
}

/// Lifts of |p|^2 + 2^(-k (rank + 1)) in units of 2^(-5 k), the rank of a node being that of its id. With coordinates
/// up to 9 a cofactor is below 6 * 18^3 < 2^16, so that each lift outweighs the sum of all smaller ones, and all of
/// them together stay below 1, the least non-zero value of the unperturbed determinant; and no product of the
/// expansion reaches 2^127.
std::array<int128, 5> infinitesimal_lifts(const std::array<vec3, 5>& p, const std::array<node_id, 5>& ids) {
  constexpr int k = 20;
  std::array<int128, 5> lift;
  for (unsigned i = 0; i < 5; ++i) {
    const auto rank = std::count_if(ids.begin(), ids.end(), [&](node_id id) { return id < ids[i]; });
    lift[i] = (sqr_length(p[i]) << (5 * k)) + (int128{1} << (k * (4 - rank)));
  }
  return lift;
}

vec3 integer_point(dice& draw, int range) {
  const auto coordinate = [&] { return static_cast<double>(static_cast<int>(draw.below(2 * range + 1)) - range); };
  return {coordinate(), coordinate(), coordinate()};
}

/// The points with integer coordinates on the sphere of radius 9 about the origin.
const point_list& sphere_of_nine() {
  static const point_list points = [] {
    point_list found;
    for (int x = -9; x <= 9; ++x) {
      for (int y = -9; y <= 9; ++y) {
        for (int z = -9; z <= 9; ++z) {
          if (x * x + y * y + z * z == 81) found.push_back(vec3{double(x), double(y), double(z)});
        }
      }
    }
    return found;
  }();
  return points;
}

/// p -> factor * p + offset on each axis, exact for the small integers of the references.
struct placement {
  const char* name;
  vec3 factor;
  vec3 offset{};
  vec3 operator()(const vec3& p) const {
    return {p.x * factor.x + offset.x, p.y * factor.y + offset.y, p.z * factor.z + offset.z};
  }
};

/// Similarities, which keep every sign.
const placement similarities[] = {
    {"as given", {1, 1, 1}},
    {"subnormal", {0x1p-1074, 0x1p-1074, 0x1p-1074}},
    {"across the subnormals", {0x1p-1074, 0x1p-1074, 0x1p-1074}, {0x1p-1022, 0x1p-1022, 0x1p-1022}},
    {"tiny", {0x1p-1000, 0x1p-1000, 0x1p-1000}},
    {"huge", {0x1p1000, 0x1p1000, 0x1p1000}},
    {"far off", {1, 1, 1}, {0x1p40, -0x1p40, 0x1p41}},
    {"fine and far off", {0x1p-30, 0x1p-30, 0x1p-30}, {0x1p20, 0x1p21, -0x1p20}},
};

/// A positive factor on one axis keeps the sign of a determinant too.
const placement axis_scalings[] = {
    {"axes apart", {0x1p960, 0x1p-1000, 0x1p-1074}},
    {"axes apart and off", {0x1p-20, 0x1p40, 1}, {0x1p30, 0, -0x1p50}},
};

template <std::size_t N>
std::array<vec3, N> placed(std::array<vec3, N> points, const placement& place) {
  for (vec3& p : points) p = place(p);
  return points;
}

TEST(exact, determinants_have_the_sign_of_integer_arithmetic_at_any_scale) {
  dice draw(7);
  int zeros = 0;
  for (int sample = 0; sample < 3000; ++sample) {
    const int range = sample % 2 == 0 ? 2 : 1000;
    std::array<vec3, 6> p;
    for (vec3& point : p) point = integer_point(draw, range);
    // An orientation subtracts one corner from the three others; a determinant takes three unrelated pairs.
    const std::array<vec3, 6> corner{p[3], p[0], p[3], p[1], p[3], p[2]};
    const int expected_det = reference_det(p), expected_orient = reference_det(corner);
    zeros += expected_orient == 0;

    for (const std::span<const placement> places :
         {std::span<const placement>(similarities), std::span<const placement>(axis_scalings)}) {
      for (const placement& place : places) {
        const auto q = placed(p, place);
        ASSERT_EQ(det_sign(q[0], q[1], q[2], q[3], q[4], q[5]), expected_det) << place.name << " " << sample;
        ASSERT_EQ(orient_sign(q[0], q[1], q[2], q[3]), expected_orient) << place.name << " " << sample;
      }
    }
  }
  EXPECT_GT(zeros, 100);
}

TEST(exact, in_sphere_follows_the_circumsphere_at_any_scale_and_turn) {
  dice draw(11);
  std::array<int, 3> seen{};
  for (int sample = 0; sample < 3000; ++sample) {
    std::array<vec3, 5> p;
    for (vec3& point : p) {
      point = sample % 3 == 0   ? integer_point(draw, 2)
              : sample % 3 == 1 ? integer_point(draw, 300)
                                : sphere_of_nine()[draw.below(sphere_of_nine().size())];
    }
    if (reference_orient(p[0], p[1], p[2], p[3]) == 0) continue;
    const int expected = reference_in_sphere(p);
    ++seen[expected + 1];
    // The reference of the perturbation reads a lifted determinant so; here it must agree with the circumsphere.
    ASSERT_EQ(
        lifted_in_sphere(p, {sqr_length(p[0]), sqr_length(p[1]), sqr_length(p[2]), sqr_length(p[3]), sqr_length(p[4])}),
        expected);

    for (const placement& place : similarities) {
      const auto q = placed(p, place);
      ASSERT_EQ(in_sphere_sign(q[0], q[1], q[2], q[3], q[4]), expected) << place.name << " " << sample;
      ASSERT_EQ(in_sphere_sign(q[1], q[0], q[2], q[3], q[4]), expected) << place.name << " " << sample;
    }
  }
  for (const int count : seen) EXPECT_GT(count, 300);
}

TEST(exact, in_sphere_resolves_points_two_thousand_binades_apart) {
  // A tet of size 2^900 with a corner at the origin, and q = t n for t of 2^-1000 or 2^-1074. To first order in t,
  // q is inside when n points towards the centre; n . c = 0 leaves it outside by t^2 |n|^2.
  dice draw(3);
  for (int sample = 0; sample < 300; ++sample) {
    std::array<vec3, 5> p{};
    for (unsigned i = 1; i < 4; ++i) p[i] = integer_point(draw, 8);
    const vec3 n = integer_point(draw, 3);
    if (reference_orient(p[0], p[1], p[2], p[3]) == 0 || n == vec3{}) continue;

    int_matrix<3> a;
    std::array<int128, 3> b;
    for (unsigned i = 1; i < 4; ++i) {
      for (unsigned axis = 0; axis < 3; ++axis) a[i - 1][axis] = 2 * integer(p[i][axis]);
      b[i - 1] = sqr_length(p[i]);
    }
    int128 n_dot_centre = 0;
    for (unsigned axis = 0; axis < 3; ++axis) {
      int_matrix<3> cramer = a;
      for (unsigned row = 0; row < 3; ++row) cramer[row][axis] = b[row];
      n_dot_centre += leibniz_det(cramer) * integer(n[axis]);
    }
    const int expected = sign_of(n_dot_centre) * sign_of(leibniz_det(a)) > 0 ? 1 : -1;

    const std::array<vec3, 5> unit = p;
    for (unsigned i = 1; i < 4; ++i) p[i] = p[i] * 0x1p900;
    for (const double t : {0x1p-1000, 0x1p-1074}) {
      p[4] = n * t;
      EXPECT_EQ(in_sphere_sign(p[0], p[1], p[2], p[3], p[4]), expected) << sample;
    }
    // And from a tet two thousand binades below it, a point is far outside.
    EXPECT_EQ(in_sphere_sign(p[0], unit[1] * 0x1p-1000, unit[2] * 0x1p-1000, unit[3] * 0x1p-1000, n * 0x1p900), -1);
  }
}

/// Corners of a tet in the plane x = y, and points that are off it by a few units in the last place of 0.5.
const vec3 in_plane[3]{{12, 12, 0}, {24, 24, 0}, {12, 12, 3}};
vec3 off_plane(int i, int j) { return {0.5 + i * 0x1p-53, 0.5 + j * 0x1p-53, 0}; }

TEST(exact, orientation_stays_right_where_rounding_turns_the_plain_sign) {
  const vec3 &p0 = in_plane[0], &p1 = in_plane[1], &p2 = in_plane[2];
  const int positive_side = reference_orient(p0, p1, p2, {1, 0, 0});
  int plain_errors = 0;
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      const int expected = positive_side * ((i > j) - (i < j));
      EXPECT_EQ(orient_sign(p0, p1, p2, off_plane(i, j)), expected) << i << " " << j;
      plain_errors += sign_of(tetra_volume6(p0, p1, p2, off_plane(i, j))) == -expected && expected != 0;
    }
  }
  EXPECT_GT(plain_errors, 0);

  // Products below the subnormals vanish: the plain value is 2^-80 where the exact one is -3 2^-80 + 2^-80.
  const vec3 o{}, u{0x1p1000, 0x1p858, 0}, v{0, 0x1p-540, 0x1p-538}, w{0x1p-400, 0x1p-540, 0x1p-540};
  EXPECT_EQ(det(u, v, w), 0x1p-80);
  EXPECT_EQ(det_sign(o, u, o, v, o, w), -1);
}

/// Every way of evaluating det(u, v, w) = u . (v x w) in doubles that a host might take: each turn of the three, each
/// order of the sum, and each product fused with the sum or difference that follows it.
std::vector<double> evaluations(const vec3& u, const vec3& v, const vec3& w) {
  std::vector<double> values;
  const auto minor_options = [](double a, double b, double c, double d) {  // a b - c d
    return std::array{a * b - c * d, std::fma(a, b, -(c * d)), -std::fma(c, d, -(a * b))};
  };
  for (const auto& [x, y, z] : {std::array{u, v, w}, {v, w, u}, {w, u, v}}) {
    const auto cx = minor_options(y.y, z.z, y.z, z.y), cy = minor_options(y.z, z.x, y.x, z.z),
               cz = minor_options(y.x, z.y, y.y, z.x);
    for (const double a : cx) {
      for (const double b : cy) {
        for (const double c : cz) {
          const double p = x.x * a, q = x.y * b, r = x.z * c;
          values.insert(values.end(), {(p + q) + r, p + (q + r), (p + r) + q, std::fma(x.z, c, p + q),
                                       std::fma(x.x, a, q + r), std::fma(x.y, b, p + r)});
        }
      }
    }
  }
  return values;
}

// Near a plane, a tet may have a corner from which doubles get the sign of its volume in every evaluation, or none.
TEST(exact, a_steady_corner_is_one_from_which_every_evaluation_in_doubles_has_the_sign) {
  const vec3 &p0 = in_plane[0], &p1 = in_plane[1], &p2 = in_plane[2];
  int flat = 0, turned = 0;
  for (int i = 0; i < 64; ++i) {
    for (const int j : {0, 1, 31, 63}) {
      std::array<vec3, 4> t{p0, p1, p2, off_plane(i * i, j)};
      if (orient_sign(t[0], t[1], t[2], t[3]) < 0) std::swap(t[0], t[1]);
      const unsigned corner = steady_last_corner(t[0], t[1], t[2], t[3]);
      flat += corner == 4;
      turned += corner < 3;
      if (corner == 4) continue;
      EXPECT_EQ(orient_sign(t[0], t[1], t[2], t[3]), 1);
      // The even order of the four that has the corner last.
      constexpr unsigned with_last[4][3] = {{3, 2, 1}, {2, 3, 0}, {1, 0, 3}, {0, 1, 2}};
      const auto [a, b, c] = with_last[corner];
      for (const double value : evaluations(t[a] - t[corner], t[b] - t[corner], t[c] - t[corner])) {
        EXPECT_GT(value, 0) << i << " " << j << " from " << corner;
      }
    }
  }
  EXPECT_GT(flat, 0);
  EXPECT_GT(turned, 0);
  EXPECT_LT(flat + turned, 64 * 4);

  // Slivers of a needle of 1e-6 turned in space, on its hull. From one corner of the first, rounding could nearly
  // reach its volume, but not from the others. The second has no corner from which it could not.
  const std::array<vec3, 4> steady{{{0.07079144583533091, -0.025810494757600666, -0.22953417450919017},
                                    {0.25415478038409367, -0.09266519262024676, -0.8240621184334467},
                                    {0.12417409440586726, -0.04527414883080898, -0.4026202317129379},
                                    {0.08674511727591348, -0.03162722363021157, -0.2812614782252159}}};
  const std::array<vec3, 4> flat_to_rounding{{{0.04396944792618276, -0.016030846505750488, -0.14256671274287644},
                                              {0.25415478038409367, -0.09266519262024676, -0.8240621184334467},
                                              {0.15311034985213318, -0.05582407520375602, -0.49644045881605164},
                                              {0.28878125509949226, -0.10528997694038811, -0.9363327765730267}}};
  EXPECT_EQ(steady_last_corner(steady[0], steady[1], steady[2], steady[3]), 3U);
  EXPECT_EQ(steady_last_corner(steady[1], steady[0], steady[3], steady[2]), 3U);
  EXPECT_EQ(orient_sign(flat_to_rounding[0], flat_to_rounding[1], flat_to_rounding[2], flat_to_rounding[3]), 1);
  EXPECT_EQ(steady_last_corner(flat_to_rounding[0], flat_to_rounding[1], flat_to_rounding[2], flat_to_rounding[3]), 4U);
}

/// The expansion that a filter evaluates, in plain doubles: the lifted determinant, and the orientation.
std::array<int, 2> plain_lifted_signs(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, const vec3& q) {
  const vec3 a = p0 - q, b = p1 - q, c = p2 - q, d = p3 - q;
  const double abc = det(a, b, c), abd = det(a, b, d), acd = det(a, c, d), bcd = det(b, c, d);
  return {sign_of((norm2(d) * abc - norm2(c) * abd) + (norm2(b) * acd - norm2(a) * bcd)),
          sign_of((abc - abd) + (acd - bcd))};
}

TEST(exact, in_sphere_stays_right_where_rounding_turns_the_plain_sign) {
  // q near (15, 16, 12) on the sphere of radius 5 about (12, 12, 12), moved by (i 2^-49, j 2^-48, 0). Then
  // |q - c|^2 - 25 = 2^-49 (6 i + 16 j) + 2^-98 (i^2 + 4 j^2).
  const vec3 c{12, 12, 12};
  const std::array<vec3, 4> tet{c + vec3{5, 0, 0}, c + vec3{0, 5, 0}, c + vec3{0, 0, 5}, c + vec3{-3, -4, 0}};
  const int turn = reference_orient(tet[0], tet[1], tet[2], tet[3]);
  int plain_errors = 0;
  for (int i = -40; i <= 40; ++i) {
    for (int j = -20; j <= 20; ++j) {
      const vec3 q{15 + i * 0x1p-49, 16 + j * 0x1p-48, 12};
      const int first_order = 6 * i + 16 * j;
      const int outside = first_order != 0 ? sign_of(first_order) : i != 0 || j != 0;
      EXPECT_EQ(in_sphere_sign(tet[0], tet[1], tet[2], tet[3], q), -outside) << i << " " << j;
      EXPECT_EQ(in_sphere_sign(tet[1], tet[0], tet[2], tet[3], q), -outside) << i << " " << j;
      plain_errors += plain_lifted_signs(tet[0], tet[1], tet[2], tet[3], q)[0] * turn == outside && outside != 0;
    }
  }
  EXPECT_GT(plain_errors, 0);

  // A tet a few units in the last place thick, and q beside it. Moving p3 by so little hardly changes the lifted
  // determinant, which keeps the sign that it has with p3 on the plane, but it turns the tet over; the orientation
  // that the lifted determinant is read with must be exact too.
  const vec3 q{0, 6, 1};
  int_matrix<5> flat;
  for (unsigned k = 0; k < 5; ++k) {
    const vec3 p = 2 * (k < 3 ? in_plane[k] : k == 3 ? off_plane(0, 0) : q);
    flat[k] = {integer(p.x), integer(p.y), integer(p.z), sqr_length(p), 1};
  }
  const int lifted = sign_of(leibniz_det(flat));
  ASSERT_NE(lifted, 0);
  const int positive_side = reference_orient(in_plane[0], in_plane[1], in_plane[2], {1, 0, 0});
  plain_errors = 0;
  for (int i = 0; i < 32; ++i) {
    for (int j = 0; j < 32; ++j) {
      if (i == j) continue;
      const int orientation = positive_side * sign_of(i - j);
      EXPECT_EQ(in_sphere_sign(in_plane[0], in_plane[1], in_plane[2], off_plane(i, j), q), lifted * orientation);
      plain_errors += plain_lifted_signs(in_plane[0], in_plane[1], in_plane[2], off_plane(i, j), q)[1] == -orientation;
    }
  }
  EXPECT_GT(plain_errors, 0);

  // Products below the subnormals vanish: with q at the origin, the lifted determinant is 2^-800 - 2^-700 + less, the
  // orientation -2^-400 + less, but the term |p2|^2 det(p0, p1, p3) = (2^400 + 1) 2^-1100 is lost in plain doubles.
  const vec3 p0{0x1p-300, 0, 0}, p1{0, 0x1p-300, 0}, p2{0x1p200, 0, 1}, p3{0x1p-100, 0, 0x1p-500};
  EXPECT_EQ(plain_lifted_signs(p0, p1, p2, p3, {}), (std::array{1, -1}));
  EXPECT_EQ(in_sphere_sign(p0, p1, p2, p3, {}), 1);
}

TEST(exact, perturbation_is_an_infinitesimal_lift_that_decides_every_tie) {
  // Cospherical and coplanar sets: a 4 x 4 x 4 lattice and a sphere with many integer points; q may lie on a corner.
  point_list lattice;
  for (int x = 0; x < 4; ++x) {
    for (int y = 0; y < 4; ++y) {
      for (int z = 0; z < 4; ++z) lattice.push_back(vec3{double(x), double(y), double(z)});
    }
  }
  dice draw(5);
  int ties = 0, on_corner = 0;
  for (int sample = 0; sample < 4000; ++sample) {
    const point_list& source = sample % 2 == 0 ? lattice : sphere_of_nine();
    std::array<vec3, 5> p;
    for (vec3& point : p) point = source[draw.below(source.size())];
    if (reference_orient(p[0], p[1], p[2], p[3]) == 0) continue;
    std::array<node_id, 5> ids;
    for (node_id& id : ids) id = draw.below(1000);
    if (!is_proper(ids)) continue;
    const int expected = lifted_in_sphere(p, infinitesimal_lifts(p, ids));
    ASSERT_NE(expected, 0);
    ties += reference_in_sphere(p) == 0;
    on_corner += std::count(p.begin(), p.end() - 1, p[4]) > 0;

    // The answer means inside or outside, so no order of the tet's corners may change it.
    std::array<unsigned, 4> order{0, 1, 2, 3};
    std::rotate(order.begin(), order.begin() + draw.below(4), order.end());
    std::swap(order[draw.below(4)], order[draw.below(4)]);
    std::array<vec3, 5> reordered_points = p;
    std::array<node_id, 5> reordered_ids = ids;
    for (unsigned i = 0; i < 4; ++i) {
      reordered_points[i] = p[order[i]];
      reordered_ids[i] = ids[order[i]];
    }
    for (const placement& place : similarities) {
      ASSERT_EQ(perturbed_in_sphere_sign(placed(p, place), ids), expected) << place.name << " " << sample;
      ASSERT_EQ(perturbed_in_sphere_sign(placed(reordered_points, place), reordered_ids), expected)
          << place.name << " " << sample;
    }
  }
  EXPECT_GT(ties, 500);
  EXPECT_GT(on_corner, 30);
}

TEST(exact, perturbed_spheres_of_the_cube_corners_tile_it) {
  // All eight corners lie on one sphere. Whatever the ids, the tets whose perturbed spheres hold no other corner must
  // be a Delaunay mesh of the cube: their volumes add up to 1 and every point of the cube is in exactly one of them.
  std::array<vec3, 8> corner;
  for (unsigned i = 0; i < 8; ++i) corner[i] = {double(i & 1), double(i >> 1 & 1), double(i >> 2)};
  const point_list samples = random_points(300, 9);

  std::array<node_id, 8> ids{};
  std::iota(ids.begin(), ids.end(), node_id{0});
  dice draw(13);
  for (int trial = 0; trial < 20; ++trial) {
    std::swap(ids[draw.below(8)], ids[draw.below(8)]);
    std::vector<std::array<unsigned, 4>> empty;
    for (unsigned set = 0; set < 256; ++set) {
      if (std::popcount(set) != 4) continue;
      std::array<unsigned, 4> t;
      for (unsigned i = 0, n = 0; i < 8; ++i) {
        if (set >> i & 1) t[n++] = i;
      }
      if (orient_sign(corner[t[0]], corner[t[1]], corner[t[2]], corner[t[3]]) == 0) continue;

      // The corners that the sphere holds, the same in every order of the tet's corners.
      const auto held = [&] {
        unsigned inside = 0;
        for (unsigned other = 0; other < 8; ++other) {
          if (set >> other & 1) continue;
          const std::array<vec3, 5> points{corner[t[0]], corner[t[1]], corner[t[2]], corner[t[3]], corner[other]};
          const int sign = perturbed_in_sphere_sign(points, {ids[t[0]], ids[t[1]], ids[t[2]], ids[t[3]], ids[other]});
          EXPECT_NE(sign, 0);
          inside |= unsigned{sign > 0} << other;
        }
        return inside;
      };
      const unsigned first = held();
      while (std::next_permutation(t.begin(), t.end())) EXPECT_EQ(held(), first) << trial << " " << set;
      if (first == 0) empty.push_back(t);
    }

    double volume = 0;
    for (const auto& t : empty) {
      volume += std::abs(tetra_volume6(corner[t[0]], corner[t[1]], corner[t[2]], corner[t[3]]));
    }
    EXPECT_EQ(volume, 6) << trial;
    for (const vec3& s : samples) {
      int containing = 0;
      for (const auto& t : empty) {
        const int turn = orient_sign(corner[t[0]], corner[t[1]], corner[t[2]], corner[t[3]]);
        containing += orient_sign(s, corner[t[1]], corner[t[2]], corner[t[3]]) == turn &&
                      orient_sign(corner[t[0]], s, corner[t[2]], corner[t[3]]) == turn &&
                      orient_sign(corner[t[0]], corner[t[1]], s, corner[t[3]]) == turn &&
                      orient_sign(corner[t[0]], corner[t[1]], corner[t[2]], s) == turn;
      }
      EXPECT_EQ(containing, 1) << trial;
    }
  }
}

}  // namespace
}  // namespace vx7::korvex::test
