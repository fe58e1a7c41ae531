#include "delaunay/geometry/quality.hpp"

#include <algorithm>
#include <cmath>

#include "delaunay/geometry/primitives.hpp"

namespace vx7::korvex {
namespace {

struct quality_estimate {
  double ratio;     ///< The quality before it is clamped; not finite when the tet has no surface.
  double solidity;  ///< Not positive when a face is so thin that its area is mostly rounding.

  double value() const { return std::isfinite(ratio) ? std::clamp(ratio, -1.0, 1.0) : 0; }
  bool is_plain() const { return solidity > 0 && std::abs(ratio) >= doubtful_quality && std::abs(ratio) <= 1; }
};

/// The quality of the tet spanned by three edges from one corner. Lengths and areas all come from their Gram matrix.
/// There is no branch in it, so that a loop over several tets can be vectorised.
[[gnu::always_inline]] inline quality_estimate shape_quality_from_edges(const vec3& e1, const vec3& e2,
                                                                        const vec3& e3) {
  constexpr double two_sqrt_six = 4.898979485566356;
  const auto larger = [](double a, double b) { return a > b ? a : b; };
  const auto smaller = [](double a, double b) { return a < b ? a : b; };

  const double g11 = norm2(e1), g22 = norm2(e2), g33 = norm2(e3);
  const double g12 = dot(e1, e2), g13 = dot(e1, e3), g23 = dot(e2, e3);
  const double f12 = g11 - 2 * g12 + g22, f13 = g11 - 2 * g13 + g33, f23 = g22 - 2 * g23 + g33;
  const double longest2 = larger(larger(larger(g11, g22), larger(g33, f12)), larger(f13, f23));

  // The product of two squared sides of a face, less their squared dot product, is its squared double area.
  double solidity = smaller(smaller(f12, f13), f23);
  const auto face_term = [&](double sides, double dot_product) {
    const double area = sides - dot_product * dot_product;
    solidity = smaller(solidity, area - sides * base_tolerance);
    return std::sqrt(longest2 * larger(area, 0));
  };
  const double t0 = face_term(f13 * f12, g11 - g12 - g13 + g23), t1 = face_term(g11 * g22, g12);
  const double t2 = face_term(g11 * g33, g13), t3 = face_term(g22 * g33, g23);
  return {det(e1, e2, e3) / (t0 + t1 + (t2 + t3)) * two_sqrt_six, solidity};
}

/// Measures a nearly flat tet in the other orders of its corners that keep its orientation. They agree in exact
/// arithmetic, so what they disagree on is rounding.
double least_quality_of_all_orders(const std::array<vec3, 4>& p, double quality) {
  constexpr unsigned orders[11][4] = {{1, 2, 0, 3}, {2, 0, 1, 3}, {2, 1, 3, 0}, {3, 2, 1, 0},
                                      {1, 3, 2, 0}, {2, 3, 0, 1}, {3, 0, 2, 1}, {0, 2, 3, 1},
                                      {0, 3, 1, 2}, {1, 0, 3, 2}, {3, 1, 0, 2}};
  for (const auto& [a, b, c, d] : orders) {
    if (std::abs(quality) <= quality_floor) break;
    const double other = shape_quality_from_edges(p[a] - p[d], p[b] - p[d], p[c] - p[d]).value();
    if (!(other * quality > 0)) return 0;
    if (std::abs(other) < std::abs(quality)) quality = other;
  }
  return quality;
}

}  // namespace

double tetra_shape_quality(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3) {
  const std::array<vec3, 3> edges{p0 - p3, p1 - p3, p2 - p3};
  const quality_estimate estimate = shape_quality_from_edges(edges[0], edges[1], edges[2]);
  if (estimate.is_plain()) [[likely]]
    return estimate.ratio;
  if (const int shift = unit_shift(edges); shift != 0) {
    return tetra_shape_quality(shifted(edges[0], shift), shifted(edges[1], shift), shifted(edges[2], shift), {});
  }
  const double quality = estimate.value();
  return estimate.solidity > 0 && std::abs(quality) == 1 ? quality
                                                         : least_quality_of_all_orders({p0, p1, p2, p3}, quality);
}

std::array<double, tetra_lanes::width> tetra_lanes::shape_qualities() const {
  std::array<double, width> ratios, solidities;
  for (unsigned i = 0; i < width; ++i) {
    const vec3 p3 = get(i, 3);
    const quality_estimate estimate = shape_quality_from_edges(get(i, 0) - p3, get(i, 1) - p3, get(i, 2) - p3);
    ratios[i] = estimate.ratio;
    solidities[i] = estimate.solidity;
  }
  for (unsigned i = 0; i < width; ++i) {
    if (!quality_estimate{ratios[i], solidities[i]}.is_plain())
      ratios[i] = tetra_shape_quality(get(i, 0), get(i, 1), get(i, 2), get(i, 3));
  }
  return ratios;
}

double triangle_shape_quality(point_span pos, const faceT3& f) {
  const vec3 u = pos[f[0]] - pos[f[2]], w = pos[f[1]] - pos[f[2]], d = w - u;
  double a = norm(u), b = norm(w), c = norm(d);
  const double area2 = norm(cross(u, c >= std::min(a, b) ? w : d));
  if (a < b) std::swap(a, b);
  if (b < c) std::swap(b, c);
  if (a < b) std::swap(a, b);

  constexpr double two_sqrt_three = 3.4641016151377544;
  const double denominator = (b + c + a) * a;
  const double quality = denominator > 0 ? two_sqrt_three / denominator * area2 : 0;
  return quality >= 0 ? std::min(quality, 1.0) : 0;
}

double solid_angle(const vec3& o, const vec3& a, const vec3& b, const vec3& c) {
  const vec3 e1 = normalized(a - o), e2 = normalized(b - o), e3 = normalized(c - o);
  return 2 * std::atan2(det(e1, e2, e3), dot(e1 + e2, e2 + e3));
}

bool check_tetra_block_quality(point_span pos, std::span<const tetra> block, double threshold,
                               std::vector<double>& qualities) {
  qualities.clear();
  return std::all_of(block.begin(), block.end(),
                     [&](const tetra& t) { return qualities.emplace_back(tetra_shape_quality(pos, t)) > threshold; });
}

}  // namespace vx7::korvex
