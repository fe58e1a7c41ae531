#include "delaunay/search/kd_tree.hpp"

#include <utility>

#include "delaunay/geometry/primitives.hpp"

namespace vx7::korvex {

struct kd_tree::nearest_query {
  node_id origin;
  vec3 point;
  node_id best = no_id;
  double sqr_radius = max_double;
  double radius = max_double;

  bool is_settled() const { return sqr_radius == 0; }

  void offer(node_id id, const vec3& p) {
    const double d2 = sqr_distance(point, p);
    if (id == origin || !(d2 < sqr_radius)) return;
    best = id;
    sqr_radius = d2;
    radius = std::sqrt(d2);
  }
};

kd_tree::kd_tree(point_span pos, node_list ids) : pos_(pos), ids_(std::move(ids)), bounds_(nodes_bbox(pos, ids_)) {
  build(whole());
}

void kd_tree::collect_in_box(const box3& box, node_list& out) const { collect(whole(), box, out); }

node_id kd_tree::nearest(const vec3& p, node_id except) const {
  nearest_query query{except, p};
  // The points on the way down to p give a radius that spares the search most of the tree.
  for (subtree tree = whole(); tree.count != 0 && !query.is_settled();) {
    const node_id id = ids_[tree.root()];
    query.offer(id, pos_[id]);
    tree = query.point[tree.axis] >= pos_[id][tree.axis] ? tree.right() : tree.left();
  }
  if (is_finite(query.point)) nearest_search(whole(), query);
  return query.best;
}

// Ids break ties, so the tree does not depend on how the selection works. NaN comes after every number: below a root
// that has it only the left side can answer a query, and the comparisons of the queries lead there.
void kd_tree::build(const subtree& tree) {
  if (tree.count < 2) return;
  const auto precedes = [this, axis = tree.axis](node_id u, node_id v) {
    const double a = pos_[u][axis], b = pos_[v][axis];
    if (a < b || b < a) return a < b;
    return std::pair(std::isnan(a), u) < std::pair(std::isnan(b), v);
  };
  node_id* const ids = ids_.data();
  std::nth_element(ids + tree.first, ids + tree.root(), ids + tree.first + tree.count, precedes);
  build(tree.left());
  build(tree.right());
}

void kd_tree::collect(const subtree& tree, const box3& box, node_list& out) const {
  if (tree.count == 0) return;
  const node_id id = ids_[tree.root()];
  const double split = pos_[id][tree.axis];
  if (box.contains(pos_[id])) out.push_back(id);
  if (split <= box.max[tree.axis]) collect(tree.right(), box, out);
  if (!(split < box.min[tree.axis])) collect(tree.left(), box, out);
}

void kd_tree::nearest_search(const subtree& tree, nearest_query& query) const {
  if (tree.count == 0 || query.is_settled()) return;
  const node_id id = ids_[tree.root()];
  const double split = pos_[id][tree.axis], centre = query.point[tree.axis];
  if (split <= centre - query.radius) return nearest_search(tree.right(), query);
  if (split < centre + query.radius) {
    query.offer(id, pos_[id]);
    nearest_search(tree.right(), query);
  }
  // The radius may have shrunk meanwhile.
  if (!(split <= centre - query.radius)) nearest_search(tree.left(), query);
}

}  // namespace vx7::korvex
