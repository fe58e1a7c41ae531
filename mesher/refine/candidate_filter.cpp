#include "mesher/refine/candidate_filter.hpp"

#include <optional>

namespace vx7::korvex {
namespace {

// How far around a candidate each kind of point is looked for, in units of its size.
constexpr double node_reach = 1.5;
constexpr double centroid_reach = 1;
constexpr double repulsive_reach = 4;

/// Whether `p` keeps its distance from the points of `tree`, which `point_at` gives with their sizes. A point without a
/// size is not in the way, nor is one to which the field knows no distance.
template <class PointAt>
bool check_metric_spacing(background_locator& field, const sized_point& p, const spacing_rule& rule,
                          const node_octree& tree, PointAt point_at) {
  return tree.empty() || !tree.any_in_box(box3::around(p.point, rule.box_factor * p.size), [&](node_id n) {
    const sized_point other = point_at(n);
    if (other.size == 0) return false;
    const std::optional<double> length = field.metric_distance(p, other, rule.threshold);
    return length && *length <= rule.threshold;
  });
}

}  // namespace

void candidate_filter::point_cloud::reset(const box3& box) {
  tree.init_box(box);
  pos.clear();
  sizes.clear();
}

void candidate_filter::point_cloud::add(const sized_point& p) {
  pos.push_back(p.point);
  sizes.push_back(p.size);
  tree.insert(static_cast<node_id>(pos.size() - 1));
}

void candidate_filter::filter_candidate_nodes(candidate_list& candidates, std::span<const sized_point> centroids,
                                              double spacing) {
  accepted_.reset(engine_.bbox);
  centroids_.reset(engine_.bbox);
  for (const sized_point& p : centroids) centroids_.add(p);
  largest_size_ = 0;
  for (const double size : engine_.sizes) largest_size_ = std::max(largest_size_, size);
  for (const sized_point& p : candidates) largest_size_ = std::max(largest_size_, p.size);

  auto kept = candidates.begin();
  for (const sized_point& p : candidates) {
    if (!has_room(p, spacing)) continue;
    accepted_.add(p);
    *kept++ = p;
  }
  candidates.erase(kept, candidates.end());
}

/// When only the sizes at its ends count, a segment is measured in units of no more than their average. Unless the
/// sizes vary widely, nothing in most of the full box can then be too close, and its points need not be looked at.
spacing_rule candidate_filter::node_rule(const sized_point& p, double spacing) const {
  constexpr double rounding_margin = 1.001;

  if (engine_.has_background()) return {spacing, node_reach};
  return {spacing, std::min(node_reach, rounding_margin * spacing * (1 + largest_size_ / p.size) / 2)};
}

/// The other candidates come first: their tree is the smallest.
bool candidate_filter::has_room(const sized_point& p, double spacing) {
  background_locator& field = engine_.size_locator();
  const auto clears = [&](const point_cloud& cloud, const spacing_rule& rule) {
    const auto point_at = [&](node_id n) { return sized_point{cloud.pos[n], cloud.sizes[n]}; };
    return check_metric_spacing(field, p, rule, cloud.tree, point_at);
  };
  const auto mesh_node = [&](node_id n) { return engine_.in_mesh(n) ? engine_.sized_node(n) : sized_point{}; };

  const spacing_rule from_nodes = node_rule(p, spacing);
  return clears(accepted_, from_nodes) && clears(centroids_, {spacing * apex_height_per_perimeter, centroid_reach}) &&
         check_metric_spacing(field, p, from_nodes, engine_.locator.octree, mesh_node) &&
         check_spacing(engine_, p, {spacing, repulsive_reach});
}

}  // namespace vx7::korvex
