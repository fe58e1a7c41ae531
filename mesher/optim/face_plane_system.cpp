#include "mesher/optim/face_plane_system.hpp"

#include "delaunay/geometry/bracket_search.hpp"
#include "delaunay/geometry/primitives.hpp"

namespace vx7::korvex {
namespace {

/// The search ends when the distance grows by no more than this fraction.
constexpr double gain_tolerance = 0.001;

/// A step is sought to this fraction of the longest one allowed.
constexpr double step_resolution = 0.05;
constexpr double finest_step = 1e-12;

/// Far above any value of the barrier inside.
constexpr double outside_penalty = 1e12;

constexpr double min_double = std::numeric_limits<double>::min();

vec3 mean_corner(point_span pos, std::span<const faceT3> faces) {
  vec3 sum;
  for (const node_id n : flat_ids(faces)) sum += pos[n];
  return sum / static_cast<double>(3 * faces.size());
}

/// The mean squared distance of the faces from `centre`.
double spread_around(point_span pos, std::span<const faceT3> faces, const vec3& centre) {
  double sum = 0;
  for (const faceT3& f : faces) sum += sqr_distance(triangle_centroid(pos, f), centre);
  return sum / static_cast<double>(faces.size());
}

}  // namespace

interior_point face_plane_system::optimal_interior_point(point_span pos, std::span<const faceT3> faces,
                                                         const vec3& start) {
  if (faces.empty()) return {start, -max_double};
  const vec3 centre = mean_corner(pos, faces);
  const double spread = spread_around(pos, faces, centre);
  if (!(spread > 0)) return {start, -max_double};
  scale_ = 1 / spread;
  setup_face_planes(pos, faces, centre);

  vec3 x = start - centre;
  double value = -max_double;
  for (std::size_t iterations = 1;; ++iterations) {
    const ascent up = interior_point_value(x);
    const double gain = up.value > 0 && value >= 0 ? up.value - value : up.value;
    value = up.value;
    const double step = best_step(x, up);
    if (step != 0) x += step * up.direction;
    if (2 * gain_tolerance * value >= gain || !(step > 0) || iterations >= faces.size() / 2) return {x + centre, value};
  }
}

void face_plane_system::setup_face_planes(point_span pos, std::span<const faceT3> faces, const vec3& centre) {
  planes_.clear();
  for (const faceT3& f : faces) {
    const vec3 normal = triangle_normal(pos, f);
    const double length2 = norm2(normal);
    planes_.push_back({normal, dot(normal, centre - pos[f[0]]), length2, length2 == 0 ? 0 : 1 / length2});
  }
}

// Inside, the way up is the gradient of the barrier; outside, it is straight towards the plane that is farthest away.
face_plane_system::ascent face_plane_system::interior_point_value(const vec3& x) const {
  ascent up{{}, max_double};
  for (const plane& p : planes_) {
    const double d = p.at(x), value = d < 0 ? -(p.weight * sqr(d)) : p.weight * sqr(d);
    up.value = std::min(up.value, value);
    if (d <= 0 && value == up.value) up.direction = p.normal;
    if (d > 0 && up.value > 0) up.direction += p.normal / d;
  }
  return up;
}

// No plane may come nearer than the nearest one is now, nor be crossed when the point is still outside.
double face_plane_system::max_interior_step(const vec3& x, const ascent& up) const {
  double longest = max_double;
  for (const plane& p : planes_) {
    const double rate = dot(p.normal, up.direction);
    if (!(rate < 0)) continue;
    const double margin = up.value >= 0 ? std::sqrt(up.value * p.norm2) : 0;
    longest = std::min(longest, (margin - p.at(x)) / rate);
  }
  return is_positive_finite(longest) ? longest : 0;
}

double face_plane_system::best_step(const vec3& x, const ascent& up) const {
  const double longest = max_interior_step(x, up);
  if (longest == 0) return 0;
  const auto point_at = [&](double t) { return t == 0 ? x : x + t * up.direction; };

  const coarse_samples samples(0, longest);
  std::array<vec3, coarse_samples::count> points;
  for (unsigned k = 0; k < coarse_samples::count; ++k) points[k] = point_at(samples[k]);
  const std::array<double, coarse_samples::count> values = barriers(points);

  // The ends of the bracket are mostly samples already.
  const auto barrier_along_line = [&](double t) {
    for (unsigned k = 0; k < coarse_samples::count; ++k) {
      if (samples[k] == t) return values[k];
    }
    return barriers(std::array{point_at(t)})[0];
  };
  const auto [from, to] = samples.bracket(values, std::less{});
  const double width = std::max(step_resolution * longest, finest_step);
  return bracket_search(from, to, barrier_along_line, std::less{}, 0, width).x;
}

// Its products at the points are independent chains of multiplications, which overlap when they are built together.
template <std::size_t N>
std::array<double, N> face_plane_system::barriers(const std::array<vec3, N>& points) const {
  std::array<double, N> lowest, product, largest_factor;
  lowest.fill(max_double);
  product.fill(1);
  largest_factor.fill(1);
  for (const plane& p : planes_) {
    for (std::size_t k = 0; k < N; ++k) {
      const double d = p.at(points[k]), factor = scale_ * p.weight * sqr(d);
      lowest[k] = std::min(lowest[k], d);
      largest_factor[k] = std::max(largest_factor[k], factor);
      if (product[k] < max_double) product[k] *= factor;
    }
  }
  std::array<double, N> values;
  for (std::size_t k = 0; k < N; ++k) {
    if (!(lowest[k] > min_double) || !(product[k] > min_double)) {
      values[k] = (std::abs(lowest[k]) + 1) * outside_penalty;
    } else {
      values[k] = -0.5 * std::log(product[k] < max_double ? product[k] : largest_factor[k]);
    }
  }
  return values;
}

}  // namespace vx7::korvex
