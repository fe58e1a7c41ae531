#pragma once

#include "delaunay/geometry/oriented_box.hpp"

namespace vx7::korvex {

/// A static search tree over some of the points of an array, which must outlive it unchanged. Each part of it is
/// bounded by a box turned to fit its points, so that the parts of a flat or a thin set, however they lie, are flat or
/// thin.
class box_tree {
 public:
  box_tree(point_span pos, node_list ids);

  /// Offers `visit` the points of each part of the tree that `rank` does not rule out. `rank` gives a part's box a key,
  /// `max_double` to leave it out; of two halves the one with the smaller key is searched first. `visit` returns
  /// whether what it found narrows the search, and then the other half is ranked again.
  template <class Rank, class Visit>
  void search(Rank&& rank, Visit&& visit) const {
    if (!parts_.empty() && rank(parts_[0].box) < max_double) search(0, rank, visit);
  }

  /// Up to `count` points of the tree nearest to `p`, nearest first, ties broken by the ids.
  node_list nearest(const vec3& p, std::size_t count) const;

  /// The same, but from the part that holds `start`, a point of the tree, out to ever larger ones. A search whose
  /// answer lies near a point it knows thus spares the way down to it.
  template <class Rank, class Visit>
  void search_from(node_id start, Rank&& rank, Visit&& visit) const {
    std::uint32_t index = leaf_of_[start];
    search(index, rank, visit);
    for (; index != 0; index = parts_[index].parent) {
      // The halves of a part are at an odd place and the next.
      const std::uint32_t sibling = index % 2 == 1 ? index + 1 : index - 1;
      if (rank(parts_[sibling].box) < max_double) search(sibling, rank, visit);
    }
  }

 private:
  /// A leaf holds the points `ids_[first, first + count)`; an inner part has its halves at `first` and `first + 1`.
  struct part {
    oriented_box box;
    std::uint32_t first = 0, count = 0;
    std::uint32_t parent = 0;
    bool leaf = true;
  };

  void build(std::uint32_t index, std::uint32_t first, std::uint32_t count);

  template <class Rank, class Visit>
  bool search(std::uint32_t index, Rank& rank, Visit& visit) const {
    const part& p = parts_[index];
    if (p.leaf) {
      bool narrowed = false;
      for (std::uint32_t i = p.first; i < p.first + p.count; ++i) narrowed |= visit(ids_[i]);
      return narrowed;
    }
    std::uint32_t near = p.first, far = p.first + 1;
    double near_key = rank(parts_[near].box), far_key = rank(parts_[far].box);
    if (far_key < near_key) {
      std::swap(near, far);
      std::swap(near_key, far_key);
    }
    bool narrowed = near_key < max_double && search(near, rank, visit);
    if (far_key < max_double && (!narrowed || rank(parts_[far].box) < max_double)) narrowed |= search(far, rank, visit);
    return narrowed;
  }

  point_span pos_;
  node_list ids_;
  std::vector<part> parts_;
  std::vector<std::uint32_t> leaf_of_;  ///< By point id; only those of the tree mean anything.
};

}  // namespace vx7::korvex
