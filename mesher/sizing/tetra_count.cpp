#include "mesher/sizing/tetra_count.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "delaunay/search/kd_tree.hpp"
#include "mesher/sizing/gradation.hpp"

namespace vx7::korvex {
namespace {

/// Far more tets than any mesh can have, and few enough that no sum or product of such counts overflows.
constexpr double countless = 1e100;

/// The most by which the expected numbers of tets per volume differ between neighbours.
constexpr double max_density_ratio = 1.5;

/// How many regular tets with edges of length `size` fill a volume; 0 without a size.
double regular_tetra_count(double volume6, double size) {
  if (!(size > 0 && volume6 > 0)) return 0;
  const double count = volume6 / (size * size * size * sqrt_half);
  return count < countless ? count : countless;
}

/// 0 unless all four nodes have a size.
double mean_size(const mesh_store& store, const tetra& t) {
  double sum = 0;
  for (const node_id n : t) {
    if (!(store.sizes[n] > 0)) return 0;
    sum += store.sizes[n];
  }
  return sum / 4;
}

/// Blends the count that the sizes at a tet's nodes ask for with the count at the target size. The former prevails
/// when it is small beside the number of steps that the gradation needs to get from one size to the other.
double blend_counts(double at_nodes, double at_target, double gradation) {
  if (at_nodes == 0) return at_target;
  const double steps = std::abs(std::log(at_target / at_nodes)) * (1 / std::log1p(gradation));
  const double share = steps < countless ? steps / (at_nodes + steps) : 1;
  return (at_nodes - at_target) * share + at_target;
}

}  // namespace

double estimate_tetra_count(const mesh_store& store, double gradation, double target) {
  const bool use_target = gradation > 0 && is_positive_finite(target);
  std::vector<double> counts(store.tet_slots());
  for (tet_id t = 0; t < store.tet_slots(); ++t) {
    if (!store.in_domain(t)) continue;
    const double volume6 = tetra_volume6(store.pos, store.tets[t]);
    double count = regular_tetra_count(volume6, mean_size(store, store.tets[t]));
    if (use_target) count = blend_counts(count, std::max(regular_tetra_count(volume6, target), 1.0), gradation);
    counts[t] = std::max(count, 1.0);
  }
  limit_tet_gradation(store, max_density_ratio, counts);
  return std::rint(std::accumulate(counts.begin(), counts.end(), 0.0));
}

double estimate_graded_tetra_count(const mesh_store& store, double gradation, double target) {
  const kd_tree hard_nodes(store.pos, store.hard.nodes.to_list());
  const auto depth_at = [&](const vec3& p) {
    const node_id nearest = hard_nodes.nearest(p);
    return nearest == no_id ? 0 : distance(p, store.pos[nearest]);
  };

  // The centroids can all miss a small core that has the target size; the middles of the long edges get closer to it.
  const double slope = std::log1p(gradation);
  double count = 0, core_radius = 0;
  for (tet_id t = 0; t < store.tet_slots(); ++t) {
    if (!store.in_domain(t)) continue;
    const double depth = depth_at(point_from_barycentrics(store.pos, store.tets[t], {0.25, 0.25, 0.25}));
    double largest = 0;
    for (const node_id n : store.tets[t]) largest = std::max(largest, store.sizes[n]);
    const double size = std::max(target, largest - slope * depth);
    count += regular_tetra_count(tetra_volume6(store.pos, store.tets[t]), size);
    for (unsigned edge = 0; edge < 6; ++edge) {
      const edge2 e = store.edge_nodes({t, edge});
      const double middle_depth = depth_at((store.pos[e[0]] + store.pos[e[1]]) / 2);
      core_radius = std::max(core_radius, middle_depth - std::max(largest - target, 0.0) / slope);
    }
  }
  const double core_volume6 = 8 * std::numbers::pi * core_radius * core_radius * core_radius;
  return std::rint(std::max(count, regular_tetra_count(core_volume6, target)));
}

}  // namespace vx7::korvex
