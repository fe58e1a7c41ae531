#pragma once

#include "delaunay/geometry/elements.hpp"

namespace vx7::korvex {

/// A static search tree over some of the points of an array, which must outlive it unchanged.
class kd_tree {
 public:
  kd_tree(point_span pos, node_list ids);

  /// Appends the points that lie in the box.
  void collect_in_box(const box3& box, node_list& out) const;

  /// The point of the tree nearest to `p`, other than `except`; `no_id` when there is none.
  node_id nearest(const vec3& p, node_id except = no_id) const;
  /// The point of the tree nearest to point `q` of the array, other than `q` itself; `no_id` when there is none.
  node_id nearest_other(node_id q) const { return q < pos_.size() ? nearest(pos_[q], q) : no_id; }

  /// Offers `visit` the points of each part of the tree whose box `may_hold` takes, from the root down, and the half on
  /// the side of `focus` before the other. Both are asked as the search goes, so that what it finds can narrow it.
  template <class MayHold, class Visit>
  void search(const vec3& focus, MayHold&& may_hold, Visit&& visit) const {
    search(whole(), bounds_, focus, may_hold, visit);
  }

 private:
  /// A subtree is a range of `ids_` with its root in the middle, so the tree needs no links.
  struct subtree {
    std::size_t first, count;
    unsigned axis;

    std::size_t root() const { return first + count / 2; }
    subtree left() const { return {first, count / 2, (axis + 1) % 3}; }
    subtree right() const { return {root() + 1, count - count / 2 - 1, (axis + 1) % 3}; }
  };

  struct nearest_query;

  subtree whole() const { return {0, ids_.size(), 0}; }
  void build(const subtree& tree);
  void collect(const subtree& tree, const box3& box, node_list& out) const;
  void nearest_search(const subtree& tree, nearest_query& query) const;

  template <class MayHold, class Visit>
  void search(const subtree& tree, const box3& box, const vec3& focus, MayHold& may_hold, Visit& visit) const {
    if (tree.count == 0 || !may_hold(box)) return;
    const node_id id = ids_[tree.root()];
    visit(id);
    // The left side holds the points that are not beyond the root on its axis, the right side those not before it.
    const double split = pos_[id][tree.axis];
    box3 left = box, right = box;
    left.max[tree.axis] = split;
    right.min[tree.axis] = split;
    if (focus[tree.axis] < split) {
      search(tree.left(), left, focus, may_hold, visit);
      search(tree.right(), right, focus, may_hold, visit);
    } else {
      search(tree.right(), right, focus, may_hold, visit);
      search(tree.left(), left, focus, may_hold, visit);
    }
  }

  point_span pos_;
  node_list ids_;
  box3 bounds_;
};

}  // namespace vx7::korvex
