#include "delaunay/search/box_tree.hpp"

#include <algorithm>

namespace vx7::korvex {
namespace {

/// Few enough points that testing them all costs less than fitting boxes to smaller groups.
constexpr std::uint32_t leaf_size = 8;

}  // namespace

box_tree::box_tree(point_span pos, node_list ids) : pos_(pos), ids_(std::move(ids)) {
  if (ids_.empty()) return;
  parts_.reserve(ids_.size() / 2 + 2);
  // The root stands alone at place 0, and the halves of each part at places 2k + 1 and 2k + 2.
  parts_.emplace_back();
  build(0, 0, static_cast<std::uint32_t>(ids_.size()));
  leaf_of_.assign(std::ranges::max(ids_) + std::size_t{1}, 0);
  for (std::uint32_t index = 0; index < parts_.size(); ++index) {
    const part& p = parts_[index];
    if (!p.leaf) continue;
    for (std::uint32_t i = p.first; i < p.first + p.count; ++i) leaf_of_[ids_[i]] = index;
  }
}

node_list box_tree::nearest(const vec3& p, std::size_t count) const {
  if (count == 0) return {};
  std::vector<std::pair<double, node_id>> found;
  const auto bound = [&] { return found.size() < count ? max_double : found.back().first; };
  search([&](const oriented_box& box) { return box.sqr_distance_to(p) <= bound() ? 0.0 : max_double; },
         [&](node_id q) {
           const std::pair candidate{sqr_distance(p, pos_[q]), q};
           if (found.size() == count && !(candidate < found.back())) return false;
           found.insert(std::ranges::upper_bound(found, candidate), candidate);
           if (found.size() > count) found.pop_back();
           return true;
         });
  node_list nodes;
  for (const auto& [d2, q] : found) nodes.push_back(q);
  return nodes;
}

// The halves split the points at the median along the longest axis; ids break ties, so that the tree does not depend on
// how the selection works.
void box_tree::build(std::uint32_t index, std::uint32_t first, std::uint32_t count) {
  const std::span<node_id> ids(ids_.data() + first, count);
  const oriented_box box = fit_oriented_box(pos_, ids);
  parts_[index] = {box, first, count, parts_[index].parent, true};
  if (count <= leaf_size) return;

  const vec3 axis = box.axes[0];
  const auto precedes = [&](node_id u, node_id v) {
    const double a = dot(axis, pos_[u]), b = dot(axis, pos_[v]);
    return a < b || (a == b && u < v);
  };
  const std::uint32_t half = count / 2;
  std::nth_element(ids.begin(), ids.begin() + half, ids.end(), precedes);
  const auto children = static_cast<std::uint32_t>(parts_.size());
  parts_.push_back({.box = {}, .parent = index});
  parts_.push_back({.box = {}, .parent = index});
  parts_[index].first = children;
  parts_[index].leaf = false;
  build(children, first, half);
  build(children + 1, first + half, count - half);
}

}  // namespace vx7::korvex
