#include "delaunay/geometry/face_spheres.hpp"

#include <limits>

#include "delaunay/geometry/primitives.hpp"

namespace vx7::korvex {
namespace {

constexpr double epsilon = std::numeric_limits<double>::epsilon();

/// Bounds of a / (2 h) for a in [a - ea, a + ea] and h in [h - eh, h + eh], where h > eh.
interval half_quotient(double a, double ea, double h, double eh) {
  const double low = a - ea, high = a + ea;
  interval q{low / (2 * (low >= 0 ? h + eh : h - eh)), high / (2 * (high >= 0 ? h - eh : h + eh))};
  q.low -= std::abs(q.low) * 4 * epsilon;
  q.high += std::abs(q.high) * 4 * epsilon;
  return q;
}

}  // namespace

face_spheres::face_spheres(const vec3& p0, const vec3& p1, const vec3& p2) {
  // Measured from the corner opposite the longest side, the two sides are the shorter ones, whose cross product loses
  // the fewest digits. The cyclic order keeps its direction.
  const std::array corners{p0, p1, p2};
  const std::array lengths{distance(p1, p2), distance(p2, p0), distance(p0, p1)};
  const auto base = static_cast<unsigned>(std::ranges::max_element(lengths) - lengths.begin());
  corner_ = corners[base];
  const vec3 e1 = corners[(base + 1) % 3] - corner_, e2 = corners[(base + 2) % 3] - corner_;
  const vec3 n = cross(e1, e2);
  const double area2 = norm(n), l1 = norm(e1), l2 = norm(e2);
  normal_ = -n / area2;
  // Each coordinate of the cross product is off by the rounding of its two products and of the sides.
  // That of the product with a point's coordinates comes on top.
  for (unsigned i = 0; i < 3; ++i) {
    const unsigned j = (i + 1) % 3, k = (i + 2) % 3;
    tilt_[i] = 8 * epsilon * ((std::abs(e1[j] * e2[k]) + std::abs(e1[k] * e2[j])) / area2 + 2 * std::abs(normal_[i]));
  }

  // The centre of the circle, from the corner, and how far it may be from the true one within the plane, by what is
  // left of the two equations that it meets: a side's projection on the offset to the centre is half its square. A
  // centre off the plane only shifts the offsets of all points alike.
  centre_ = (norm2(e1) * cross(e2, n) + norm2(e2) * cross(n, e1)) / (2 * norm2(n));
  const auto leftover = [&](const vec3& side) {
    const double product = 2 * dot(centre_, side), square = norm2(side);
    return std::abs(product - square) + 8 * epsilon * (std::abs(product) + square);
  };
  shift_ = 2 * std::hypot(leftover(e1), leftover(e2)) * std::hypot(l1, l2) / area2;
  regular_ = area2 > 0 && is_finite(tilt_) && is_finite(centre_) && std::isfinite(shift_);
}

double face_spheres::height_error(const vec3& d) const {
  return tilt_.x * std::abs(d.x) + tilt_.y * std::abs(d.y) + tilt_.z * std::abs(d.z);
}

interval face_spheres::offset(const vec3& q) const {
  constexpr interval anything{-max_double, max_double};
  if (!regular_) return anything;
  const vec3 d = q - corner_;
  const double length = norm(d);
  const double h = dot(normal_, d);
  const double eh = height_error(d) + 4 * epsilon * std::abs(h) + std::numeric_limits<double>::min();
  const double a = norm2(d) - 2 * dot(centre_, d);
  const double ea = 2 * shift_ * length + 4 * epsilon * (sqr(length) + 2 * norm(centre_) * length);
  if (h > eh) return half_quotient(a, ea, h, eh);
  if (h < -eh) {
    const interval flipped = half_quotient(a, ea, -h, eh);
    return {-flipped.high, -flipped.low};
  }
  return anything;
}

face_spheres::extent face_spheres::heights(const oriented_box& box, const vec3& from_box, double& rise_error) const {
  double reach = 0;
  for (unsigned i = 0; i < 3; ++i) reach += std::abs(dot(box.axes[i], normal_)) * box.half[i];
  rise_error = height_error(
      {std::abs(from_box.x) + box.spread.x, std::abs(from_box.y) + box.spread.y, std::abs(from_box.z) + box.spread.z});
  const double middle = dot(normal_, from_box), error = rise_error + 4 * epsilon * (reach + std::abs(middle));
  return {middle - reach - error, middle + reach + error};
}

face_spheres::box_view face_spheres::view(const oriented_box& box, const vec3& from_box) const {
  const auto l1 = [](const vec3& a) { return std::abs(a.x) + std::abs(a.y) + std::abs(a.z); };
  box_view v{};
  double gap2 = 0, centre_reach = 0;
  for (unsigned i = 0; i < 3; ++i) {
    const double corner = dot(box.axes[i], from_box), centre = dot(box.axes[i], centre_);
    v.circle[i] = centre - corner;
    v.normal[i] = dot(box.axes[i], normal_);
    gap2 += sqr(std::max(std::abs(corner) - box.half[i], 0.0));
    centre_reach += std::abs(centre) * box.half[i];
  }
  v.far = l1(from_box) + l1(box.half);
  v.size = l1(v.circle) + v.far;

  // The least power with respect to the circle, |x - p0|^2 - 2 m.(x - p0), from the least distance to the corner and
  // the most that m reaches over the box: looser than the distance from the circle's centre, but it never squares a
  // centre that lies far away.
  double near_centre = 0;
  for (unsigned i = 0; i < 3; ++i) near_centre += sqr(std::max(std::abs(v.circle[i]) - box.half[i], 0.0));
  const double from_corner = gap2 - 2 * (dot(centre_, from_box) + centre_reach) -
                             (16 * epsilon * sqr(v.far) + 8 * epsilon * l1(centre_) * v.far + 2 * shift_ * v.far);
  const double from_centre = near_centre - norm2(centre_) - (64 * epsilon * sqr(v.size) + 2 * shift_ * v.far);
  v.least_power = std::max(from_corner, from_centre);
  return v;
}

double face_spheres::least_power(const oriented_box& box, const box_view& v, double s) const {
  // The power A - 2 s h is |x - c|^2 - |c - p0|^2 for the centre c = p0 + m + s n, but for the part of m across the
  // plane, which shifts all offsets alike: in the box's axes, a sum of one square a coordinate, least where the
  // centre's coordinate is clamped to the box. Rounding is bounded by the square of the sizes involved, which a centre
  // far away makes useless: the least power with respect to the circle, and the height, bound it too.
  double sum = 0, size = v.size;
  for (unsigned i = 0; i < 3; ++i) {
    const double circle = v.circle[i], rise = s * v.normal[i];
    const double x = std::clamp(circle + rise, -box.half[i], box.half[i]) - circle;
    sum += x * x - 2 * rise * x;
    size += std::abs(rise);
  }
  const double drift = 2 * (shift_ * v.far + std::abs(s) * v.rise_error);
  const double across = 2 * s * dot(normal_, centre_);
  const double clamped = sum - norm2(centre_) - across - (64 * epsilon * sqr(size) + drift);
  const double apart = v.least_power - 2 * std::max(s, 0.0) * v.heights.high * (1 + 4 * epsilon) - drift;
  return std::max(clamped, apart);
}

double face_spheres::least_offset(const oriented_box& box, double limit) const {
  if (!regular_) return -max_double;
  const vec3 from_box = box.centre - corner_;
  double rise_error;
  const extent h = heights(box, from_box, rise_error);
  if (!(h.high > 0)) return max_double;
  box_view v = view(box, from_box);
  v.heights = h;
  v.rise_error = rise_error;
  if (limit < max_double && !(least_power(box, v, limit) < 0)) return max_double;
  const double power = v.least_power;
  if (!(power > 0)) return -max_double;
  return power / (2 * v.heights.high) * (1 - 4 * epsilon);
}

bool face_spheres::may_hold_behind(const oriented_box& box, const interval& s) const {
  if (!regular_) return true;
  const vec3 from_box = box.centre - corner_;
  double rise_error;
  const extent h = heights(box, from_box, rise_error);
  if (h.low > 0) return false;
  box_view v = view(box, from_box);
  v.heights = h;
  // Behind the plane a point at depth k is inside the sphere of offset s when its power is below -2 s k.
  const double shallowest = std::max(0.0, -v.heights.high), deepest = -v.heights.low;
  const double least = s.low >= 0 ? s.low * shallowest : s.low * deepest;
  return v.least_power + 2 * least * (1 + 4 * epsilon) <= 0;
}

}  // namespace vx7::korvex
