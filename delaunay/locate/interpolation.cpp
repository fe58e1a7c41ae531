#include "delaunay/locate/interpolation.hpp"

#include <numeric>

namespace vx7::korvex {
namespace {

/// How far the sum of one, two or three weights may be from 1 for the point to count as on their face: the same
/// distance in each case.
constexpr std::array<double, 4> sum_tolerance{0, 1e-12, 1.4142135623730952e-12, 1.7320508075688772e-12};

/// The corners that take part in an interpolation: the size of `base`, plus a share of the difference for the others.
struct stencil {
  unsigned base;
  std::array<unsigned, 3> others{};
  unsigned count = 0;
};

template <std::size_t N>
stencil make_stencil(const std::array<double, N>& w) {
  stencil s{static_cast<unsigned>(w.size())};
  double sum = 0;
  for (unsigned i = 0; i < w.size(); ++i) {
    if (std::abs(w[i]) < base_tolerance) continue;
    s.others[s.count++] = i;
    sum += w[i];
  }
  if (!(std::abs(1 - sum) < sum_tolerance[s.count])) return s;

  // The last corner has no weight.
  if (s.count == 1) return {s.others[0]};
  if (s.count == 3 && !(std::abs(1 - (w[0] + w[1])) < sum_tolerance[2])) return {2, {0, 1}, 2};
  unsigned base = s.others[0], other = s.others[1];
  if (base == 0 && other == 2) std::swap(base, other);
  return std::abs(1 - w[other]) < sum_tolerance[1] ? stencil{other} : stencil{base, {other}, 1};
}

template <std::size_t N>
inline std::optional<double> interpolate(std::span<const double> sizes, std::span<const node_id> nodes,
                                         const std::array<double, N>& w, const stencil& s) {
  const double base = sizes[nodes[s.base]];
  double size = base;
  bool all_sized = base > 0;
  for (const unsigned i : std::span(s.others).first(s.count)) {
    all_sized &= sizes[nodes[i]] > 0;
    size += (sizes[nodes[i]] - base) * w[i];
  }
  return all_sized && is_positive_finite(size) ? std::optional(size) : std::nullopt;
}

template <std::size_t N>
std::optional<double> interpolate(std::span<const double> sizes, std::span<const node_id> nodes,
                                  const std::array<double, N>& w) {
  // With a constant stencil, the usual case compiles to a few straight lines.
  const double sum = std::accumulate(w.begin(), w.end(), 0.0);
  const bool inner = *std::min_element(w.begin(), w.end()) >= base_tolerance && 1 - sum >= sum_tolerance[N];
  return inner ? interpolate(sizes, nodes, w, {N, {0, 1, 2}, N}) : interpolate(sizes, nodes, w, make_stencil(w));
}

}  // namespace

std::optional<double> interpolate_in_tet(std::span<const double> sizes, const tetra& t, const tetra_weights& w) {
  return interpolate(sizes, t, w);
}

std::optional<double> interpolate_on_triangle(std::span<const double> sizes, const faceT3& f,
                                              const triangle_weights& w) {
  return interpolate(sizes, f, w);
}

// ((1 + r)^u - 1) / r, taken from the end with the larger size so that r lies in (-1, 0).
double metric_split_fraction(double t, double h1, double h2) {
  if (h1 == h2 || t == 0 || t == 1) return t;
  const bool growing = h2 > h1;
  const double r = growing ? (h1 - h2) / h2 : (h2 - h1) / h1, u = growing ? 1 - t : t;
  const double v = r > -0.1 ? u * (1 + 0.5 * r * (u - 1) + one_sixth * (r * r) * (u - 1) * (u - 2) +
                                   0.041666666666666664 * (r * r * r) * (u - 1) * (u - 2) * (u - 3))
                            : std::expm1(std::log1p(r) * u) / r;
  const double s = growing ? 1 - v : v;
  return s >= 0 ? std::min(s, 1.0) : 0;
}

sized_point metric_split_point(const sized_point& a, const sized_point& b, double t) {
  const double s = metric_split_fraction(t, a.size, b.size);
  return {a.point + s * (b.point - a.point), a.size + s * (b.size - a.size)};
}

}  // namespace vx7::korvex
