// Differences are taken from the nearest of the points that would do: they are then small, and so is their error.
#include "delaunay/geometry/proximity.hpp"

#include <limits>

namespace vx7::korvex {
namespace {

/// Directions are parallel when the square of the sine between them is no more than this.
constexpr double parallel_sqr_sine = 1e-24;

/// NaN becomes 0.
constexpr double clamp_to_unit(double t) { return t >= 0 ? std::min(t, 1.0) : 0; }

/// The place of the value that is smaller than all others; the last place when there is no such value.
template <std::size_t N>
std::size_t strict_minimum(const std::array<double, N>& values) {
  for (std::size_t i = 0; i + 1 < N; ++i) {
    bool smallest = true;
    for (std::size_t j = 0; j < N; ++j) smallest &= j == i || values[i] < values[j];
    if (smallest) return i;
  }
  return N - 1;
}

/// The height of `q` above the plane of `f`, times the length of its normal `n`.
double scaled_height(point_span pos, const faceT3& f, const vec3& n, const vec3& q) {
  const std::array to_nodes{sqr_distance(q, pos[f[0]]), sqr_distance(q, pos[f[1]]), sqr_distance(q, pos[f[2]])};
  return dot(n, q - pos[f[strict_minimum(to_nodes)]]);
}

/// |u x v|^2; none when the two are parallel.
std::optional<double> sqr_cross_of_skew(const vec3& u, const vec3& v) {
  const auto measure = [](const vec3& x, const vec3& y) -> std::optional<double> {
    const double c2 = norm2(cross(x, y));
    if (c2 <= norm2(x) * norm2(y) * parallel_sqr_sine) return std::nullopt;
    return c2;
  };
  const vec3 w = v - u;
  if (norm2(w) > std::min(norm2(u), norm2(v))) return measure(u, v);
  return measure(norm2(v) > norm2(u) ? u : v, w);
}

/// Whether the shadow of b0b1 covers more than the fraction `margin` of a0a1.
bool segments_overlap(const vec3& a0, const vec3& a1, const vec3& b0, const vec3& b1, double margin) {
  const double s0 = sqr_distance_point_segment(a0, a1, b0).t, s1 = sqr_distance_point_segment(a0, a1, b1).t;
  const double from = std::min(s0, s1), to = std::max(s0, s1);
  return from < 1 - margin && to > margin && to - from > margin;
}

/// The signed distances from the point with these weights to the sides of the reference triangle; positive inside.
constexpr std::array<double, 3> depths_in_triangle(const triangle_weights& w) {
  return {w[0], w[1], (1 - w[0] - w[1]) * sqrt_half};
}

constexpr double depth_in_triangle(const triangle_weights& w) {
  const std::array<double, 3> depths = depths_in_triangle(w);
  return std::min({depths[0], depths[1], depths[2]});
}

enum class triangle_place { inside, outside, degenerate };

/// Where a projected point lies; within `tol` of the triangle is inside.
triangle_place place_in_triangle(point_span pos, const faceT3& f, const triangle_projection& projection, double tol,
                                 tolerance_kind kind) {
  const auto place_at = [tol](double depth) { return -tol > depth ? triangle_place::outside : triangle_place::inside; };
  const triangle_weights& w = projection.weights;
  if (!(projection.area2 > 0)) return triangle_place::degenerate;
  if (kind == tolerance_kind::relative) return place_at(depth_in_triangle(w));

  // The weight of a node, times the height of the triangle there, is the distance to the opposite side.
  const auto [e0, e1, e2] = triangle_sqr_edge_lengths(pos, f);
  if (!(e0 > 0 && e1 > 0 && e2 > 0)) return triangle_place::degenerate;
  const double least = std::min({w[0] / std::sqrt(e0), w[1] / std::sqrt(e1), (1 - w[0] - w[1]) / std::sqrt(e2)});
  return place_at(least * projection.area2);
}

/// A side of a triangle, and how far inside it a point lies.
struct side_depth {
  double depth;
  unsigned side;
};

/// The side that the point is farthest beyond comes first, the lower side among equals.
std::array<side_depth, 3> sides_by_depth(const triangle_weights& w) {
  const std::array<double, 3> depths = depths_in_triangle(w);
  std::array<side_depth, 3> sides{{{depths[0], 0}, {depths[1], 1}, {depths[2], 2}}};
  for (const unsigned i : {0, 1, 0}) {
    if (!(sides[i + 1].depth >= sides[i].depth)) std::swap(sides[i], sides[i + 1]);
  }
  return sides;
}

/// The weights of the point at parameter `u` of a side, which runs as in `face_edges`.
constexpr triangle_weights weights_on_side(unsigned side, double u) {
  if (side == 0) return {0, 1 - u};
  return side == 1 ? triangle_weights{u, 0} : triangle_weights{1 - u, u};
}

/// Looks for the contact of a segment, which has a length, with a triangle: at its plane first, then along its sides.
class contact_search {
 public:
  contact_search(point_span pos, const faceT3& f, const vec3& a, const vec3& b, double tol, tolerance_kind kind)
      : pos_(pos),
        face_(f),
        a_(a),
        b_(b),
        tol_(tol),
        kind_(kind),
        sqr_reach_(sqr(kind == tolerance_kind::relative ? distance(a, b) * tol : tol)),
        margin_(kind == tolerance_kind::relative ? tol : tol / distance(a, b)),
        contact_{.point = a} {}

  triangle_contact run() {
    const plane_crossing crossing = line_plane_param(pos_, face_, a_, b_);
    if (crossing.sqr_distance > sqr_reach_) return contact_;
    approach_plane(crossing);
    contact_.close = sqr_gap_ <= sqr_reach_;
    if (sqr_gap_ > sqr_reach_) return contact_;

    // Without a tolerance, a segment that pierces the triangle meets nothing else of it.
    if (project_on_triangle() && !crossing.parallel() && tol_ <= 0) return contact_;
    approach_sides();
    if (sqr_gap_ > sqr_reach_) {
      contact_.close = contact_.inside = false;
    } else if (sqr_gap_ <= sqr_reach_ && last_t_ - first_t_ > base_tolerance) {
      contact_.close = contact_.inside = contact_.spread = true;
    }
    return contact_;
  }

 private:
  /// Takes the point of the segment that is nearest to the plane.
  void approach_plane(const plane_crossing& crossing) {
    if (crossing.t >= 0 && crossing.t <= 1) {
      contact_.t = crossing.t;
      contact_.point = lerp3(crossing.t, a_, b_);
      return;
    }
    const auto sqr_height = [&](const vec3& p) { return point_plane_sqr_distance(pos_, face_, p); };
    const bool at_b = crossing.parallel() ? sqr_height(b_) < sqr_height(a_) : crossing.t > 1;
    contact_.t = at_b ? 1 : 0;
    contact_.point = at_b ? b_ : a_;
    sqr_gap_ = sqr_height(contact_.point);
  }

  /// Whether that point lies over the triangle with no help from the tolerance. If not, its height says nothing about
  /// its distance to the triangle.
  bool project_on_triangle() {
    const triangle_projection projection = triangle_barycentrics(pos_, face_, contact_.point);
    const triangle_place place = place_in_triangle(pos_, face_, projection, tol_, kind_);
    if (place != triangle_place::degenerate) contact_.weights = projection.weights;
    contact_.inside = place == triangle_place::inside;
    if (contact_.inside && depth_in_triangle(contact_.weights) >= 0) {
      first_t_ = last_t_ = contact_.t;
      return true;
    }
    sqr_gap_ = max_double;
    return false;
  }

  void approach_sides() {
    for (const auto& [depth, side] : sides_by_depth(contact_.weights)) {
      const edge2 e = face_edges(face_)[side];
      const mutual_approach lines = lines_closest_params(a_, b_, pos_[e[0]], pos_[e[1]]);
      if (!(lines.sqr_distance > sqr_reach_)) {
        approach_side(side, lines.s, lines.t);
      } else if (depth < -margin_) {
        return;  // The segment is beyond this side and never crosses its line.
      }
    }
  }

  /// The lines of the segment and of a side meet at the parameters `s` and `u`.
  void approach_side(unsigned side, double s, double u) {
    const edge2 e = face_edges(face_)[side];
    if (!(u >= 0 && u <= 1)) {
      u = clamp_to_unit(u);
      const segment_approach corner = sqr_distance_point_segment(a_, b_, pos_[e[u == 0 ? 0 : 1]]);
      if (corner.sqr_distance > sqr_reach_) {
        sqr_gap_ = std::min(sqr_gap_, corner.sqr_distance);
        return;
      }
      s = corner.t;
    }
    if (s >= -margin_ && s <= 1 + margin_) contact_.close = contact_.inside = true;
    s = clamp_to_unit(s);

    if (sqr_gap_ > sqr_reach_ || s < first_t_) {
      const vec3 point = lerp3(s, a_, b_);
      if (const double sqr_gap = sqr_distance(point, lerp_nodes(pos_, e, u)); sqr_gap < sqr_gap_) {
        sqr_gap_ = sqr_gap;
        contact_.t = s;
        contact_.point = point;
        contact_.weights = weights_on_side(side, u);
      }
    }
    first_t_ = std::min(first_t_, s);
    last_t_ = std::max(last_t_, s);
  }

  const point_span pos_;
  const faceT3 face_;
  const vec3 a_, b_;
  const double tol_;
  const tolerance_kind kind_;
  const double sqr_reach_;  ///< The tolerance as a squared length.
  const double margin_;     ///< The tolerance as a fraction of the segment.

  triangle_contact contact_;
  double sqr_gap_ = 0;                ///< Between the segment and the triangle, at the best contact so far.
  double first_t_ = 2, last_t_ = -1;  ///< The stretch of the segment that the contacts span; empty at first.
};

}  // namespace

segment_approach sqr_distance_point_segment(const vec3& a, const vec3& b, const vec3& q) {
  const double to_a = sqr_distance(q, a), to_b = sqr_distance(q, b);
  const bool from_b = to_a > to_b;
  const vec3 d = b - a, r = from_b ? b - q : q - a;
  const double along = dot(d, r), sqr_length = norm2(d);
  if (!(along > 0 && along < sqr_length)) return from_b ? segment_approach{to_b, 1} : segment_approach{to_a, 0};
  const double s = along / sqr_length;
  return {norm2(cross(d, r)) / sqr_length, clamp_to_unit(from_b ? 1 - s : s)};
}

double point_plane_sqr_distance(point_span pos, const faceT3& f, const vec3& q) {
  const vec3 n = triangle_normal(pos, f);
  if (norm2(n) == 0) return 0;
  return std::min({sqr(dot(n, q - pos[f[0]])), sqr(dot(n, q - pos[f[1]])), sqr(dot(n, q - pos[f[2]]))}) / norm2(n);
}

plane_crossing line_plane_param(point_span pos, const faceT3& f, const vec3& a, const vec3& b) {
  const vec3 n = triangle_normal(pos, f);
  if (norm2(n) == 0) return {max_double, 0};
  const double at_a = scaled_height(pos, f, n, a), at_b = scaled_height(pos, f, n, b);
  if (sqr(at_b - at_a) > sqr_distance(a, b) * parallel_sqr_sine * norm2(n)) return {-at_a / (at_b - at_a), 0};
  return {max_double, std::min(sqr(at_a), sqr(at_b)) / norm2(n)};
}

std::optional<vec3> edge_plane_intersection(point_span pos, const faceT3& f, const edge2& e) {
  const plane_crossing crossing = line_plane_param(pos, f, pos[e[0]], pos[e[1]]);
  if (crossing.parallel()) return std::nullopt;
  return lerp_nodes(pos, e, crossing.t);
}

mutual_approach lines_closest_params(const vec3& a0, const vec3& a1, const vec3& b0, const vec3& b1) {
  const std::size_t nearest_ends = strict_minimum(
      std::array{sqr_distance(a0, b0), sqr_distance(a0, b1), sqr_distance(a1, b0), sqr_distance(a1, b1)});
  const bool from_a1 = nearest_ends / 2 != 0, from_b1 = nearest_ends % 2 != 0;
  const vec3 u = a1 - a0, v = b1 - b0, r = (from_b1 ? b1 : b0) - (from_a1 ? a1 : a0);
  const double uu = norm2(u), vv = norm2(v);

  const std::optional<double> c2 = sqr_cross_of_skew(u, v);
  if (!c2) return {uu >= vv ? norm2(cross(r, u)) / uu : norm2(cross(r, v)) / vv, max_double, max_double, true};

  const double uv = dot(u, v), ru = dot(r, u), rv = dot(r, v);
  const double s = (ru * vv - rv * uv) / *c2, t = (ru * uv - rv * uu) / *c2;
  const vec3 gap = std::abs(s) * uu <= std::abs(t) * vv ? (r - s * u) + t * v : (r + t * v) - s * u;
  return {norm2(gap), from_a1 ? s + 1 : s, from_b1 ? t + 1 : t, false};
}

mutual_approach segments_closest_points(const vec3& a0, const vec3& a1, const vec3& b0, const vec3& b1) {
  mutual_approach best = lines_closest_params(a0, a1, b0, b1);
  if (!(best.s >= 0 && best.s <= 1)) {
    const bool at_a1 = best.s > 1;
    const segment_approach on_b = sqr_distance_point_segment(b0, b1, at_a1 ? a1 : a0);
    best = {on_b.sqr_distance, at_a1 ? 1.0 : 0.0, on_b.t, best.parallel};
  }
  if (!(best.t > 0 && best.t < 1)) {
    const bool at_b1 = best.t > 0;
    const segment_approach on_a = sqr_distance_point_segment(a0, a1, at_b1 ? b1 : b0);
    best = {on_a.sqr_distance, on_a.t, at_b1 ? 1.0 : 0.0, best.parallel};
  }
  return best;
}

bool edges_intersect(point_span pos, const edge2& e, const edge2& f, double tol) {
  if (holds(f, e[0]) && holds(f, e[1])) return false;
  const vec3 &a0 = pos[e[0]], &a1 = pos[e[1]], &b0 = pos[f[0]], &b1 = pos[f[1]];
  if (sqr_distance(a0, a1) == 0 || sqr_distance(b0, b1) == 0) return false;

  const mutual_approach approach = segments_closest_points(a0, a1, b0, b1);
  if (approach.sqr_distance > sqr(tol)) return false;
  if (approach.parallel && segments_overlap(a0, a1, b0, b1, tol / distance(a0, a1))) return true;
  return !holds(f, e[0]) && !holds(f, e[1]);
}

triangle_contact segment_triangle_proximity(point_span pos, const faceT3& f, const vec3& a, const vec3& b, double tol,
                                            tolerance_kind kind) {
  if (sqr_distance(a, b) == 0) return {.point = a};
  return contact_search(pos, f, a, b, tol, kind).run();
}

bool edge_face_intersect(point_span pos, const faceT3& f, const edge2& e, double tol) {
  const bool starts_on_face = holds(f, e[0]), ends_on_face = holds(f, e[1]);
  if (starts_on_face && ends_on_face) return false;
  const triangle_contact contact =
      segment_triangle_proximity(pos, f, pos[e[0]], pos[e[1]], tol, tolerance_kind::absolute);
  return contact.touches() && (contact.spread || !(starts_on_face || ends_on_face));
}

namespace {

/// How wide a gap between the shadows of the two sets on a line counts, in units of length and by the rounding of
/// their coordinates: a positive gap parts them, a negative one is an overlap.
enum class gap_sought { parting, not_overlapping };

// Two convex sets are apart when their shadows on some line are. For polyhedra the lines across the sides of either,
// and those across an edge of each, are enough: the separation is largest on one of them. Stops at the first line whose
// gap is what is sought.
bool has_gap(std::span<const vec3> a, std::span<const vec3> b, gap_sought sought) {
  // The shadows are measured from a point of the two, so that their rounding follows their reach and not their place.
  // It is a few units of the last place, far less than the thickness of the flattest tet that the mesh may hold.
  constexpr double roundings = 64 * std::numeric_limits<double>::epsilon();
  const vec3 origin = a[0];
  double sqr_reach = 0;
  for (const std::span<const vec3> set : {a, b}) {
    for (const vec3& p : set) sqr_reach = std::max(sqr_reach, sqr_distance(p, origin));
  }
  const double slack = roundings * std::sqrt(sqr_reach), least_gap = sought == gap_sought::parting ? slack : -slack;

  const auto shadow = [&](std::span<const vec3> set, const vec3& axis) {
    std::pair extent{max_double, -max_double};
    for (const vec3& p : set) {
      const double x = dot(axis, p - origin);
      extent = {std::min(extent.first, x), std::max(extent.second, x)};
    }
    return extent;
  };
  const auto gap_on = [&](const vec3& axis) {
    const double length = norm(axis);
    if (!(length > 0)) return false;
    const auto [a_low, a_high] = shadow(a, axis);
    const auto [b_low, b_high] = shadow(b, axis);
    return std::max(b_low - a_high, a_low - b_high) >= least_gap * length;
  };
  for (const std::span<const vec3> set : {a, b}) {
    for (std::size_t i = 0; i < set.size(); ++i) {
      for (std::size_t j = i + 1; j < set.size(); ++j) {
        for (std::size_t k = j + 1; k < set.size(); ++k) {
          if (gap_on(cross(set[j] - set[i], set[k] - set[i]))) return true;
        }
      }
    }
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (std::size_t j = i + 1; j < a.size(); ++j) {
      for (std::size_t k = 0; k < b.size(); ++k) {
        for (std::size_t l = k + 1; l < b.size(); ++l) {
          if (gap_on(cross(a[j] - a[i], b[l] - b[k]))) return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

bool convex_hulls_meet(std::span<const vec3> a, std::span<const vec3> b) { return !has_gap(a, b, gap_sought::parting); }

bool convex_hulls_overlap(std::span<const vec3> a, std::span<const vec3> b) {
  return !has_gap(a, b, gap_sought::not_overlapping);
}

}  // namespace vx7::korvex
