#include "delaunay/geometry/oriented_box.hpp"

#include <limits>

namespace vx7::korvex {
namespace {

using matrix3 = std::array<std::array<double, 3>, 3>;

/// The eigenvectors of a symmetric matrix, as the columns of `vectors`, by Jacobi rotations; returns the eigenvalues.
vec3 symmetric_eigen(matrix3 a, matrix3& vectors) {
  vectors = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  constexpr int sweeps = 32;
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    const double off = sqr(a[0][1]) + sqr(a[0][2]) + sqr(a[1][2]);
    const double diagonal = sqr(a[0][0]) + sqr(a[1][1]) + sqr(a[2][2]);
    if (!(off > diagonal * 1e-32)) break;
    for (unsigned p = 0; p < 2; ++p) {
      for (unsigned q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0) continue;
        // The rotation by the angle that clears entry (p, q).
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        const double t = (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (unsigned k = 0; k < 3; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (unsigned k = 0; k < 3; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (unsigned k = 0; k < 3; ++k) {
          const double vkp = vectors[k][p], vkq = vectors[k][q];
          vectors[k][p] = c * vkp - s * vkq;
          vectors[k][q] = s * vkp + c * vkq;
        }
      }
    }
  }
  return {a[0][0], a[1][1], a[2][2]};
}

}  // namespace

oriented_box fit_oriented_box(point_span pos, std::span<const node_id> ids) {
  oriented_box box;
  if (ids.empty()) return box;
  vec3 mean;
  for (const node_id n : ids) mean += pos[n];
  mean = mean / static_cast<double>(ids.size());

  matrix3 covariance{};
  for (const node_id n : ids) {
    const vec3 d = pos[n] - mean;
    for (unsigned i = 0; i < 3; ++i) {
      for (unsigned j = 0; j < 3; ++j) covariance[i][j] += d[i] * d[j];
    }
  }
  matrix3 vectors;
  const vec3 values = symmetric_eigen(covariance, vectors);
  std::array<unsigned, 3> order{0, 1, 2};
  std::ranges::sort(order, [&](unsigned i, unsigned j) { return values[i] > values[j]; });
  for (unsigned i = 0; i < 3; ++i) {
    const unsigned k = order[i];
    box.axes[i] = normalized(vec3{vectors[0][k], vectors[1][k], vectors[2][k]});
  }

  // The box of the points along those axes, then the same about its own centre.
  box.centre = mean;
  vec3 low{max_double, max_double, max_double}, high = -low;
  for (const node_id n : ids) {
    const vec3 q = box.local(pos[n]);
    for (unsigned i = 0; i < 3; ++i) {
      low[i] = std::min(low[i], q[i]);
      high[i] = std::max(high[i], q[i]);
    }
  }
  for (unsigned i = 0; i < 3; ++i) box.centre += box.axes[i] * (0.5 * (low[i] + high[i]));
  double radius = 0;
  for (const node_id n : ids) {
    const vec3 q = box.local(pos[n]);
    for (unsigned i = 0; i < 3; ++i) box.half[i] = std::max(box.half[i], std::abs(q[i]));
    radius = std::max(radius, norm(pos[n] - box.centre));
  }
  // A projection as computed may fall short of the exact one by a few roundings of the distance from the centre.
  const double slack = 8 * std::numeric_limits<double>::epsilon() * radius;
  box.half = box.half + vec3{slack, slack, slack};
  for (unsigned i = 0; i < 3; ++i) {
    for (unsigned j = 0; j < 3; ++j) box.spread[i] += std::abs(box.axes[j][i]) * box.half[j];
  }
  return box;
}

}  // namespace vx7::korvex
