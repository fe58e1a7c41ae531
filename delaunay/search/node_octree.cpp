/*
 * Points are turned into 32-bit integer coordinates whose bits, from the top down, pick the child
 * at each level, so removal finds the leaf that insertion chose. Insertion splits full leaves on
 * its way down. Removal folds emptied groups of eight children into their parent and keeps their
 * ids for later splits.
 */
#include "delaunay/search/node_octree.hpp"

namespace vx7::korvex {
namespace {

constexpr unsigned brood_size = 8;

}  // namespace

node_octree::node_octree(const point_array& pos) : pos_(pos) { init_box({{0, 0, 0}, {1, 1, 1}}); }

void node_octree::init_box(const box3& box) {
  // Cell 0 is the root. The first split hands out ids from 8 on, above the largest node count of a
  // leaf.
  heads_.assign(brood_size, 0);
  buckets_.resize(brood_size);
  free_broods_.clear();
  count_ = 0;

  // The margin keeps a point on the upper side of the box inside the range of the integer coordinates.
  const double extent = max_coordinate(box.extents());
  const double side = extent > 0 ? extent * 1.000000000001 : 1e-12;
  box_ = box;
  origin_ = box3::around(box.centre(), side / 2).min;
  scale_ = int_max / side;
}

bool node_octree::insert(node_id node) {
  if (!box_.contains(pos_[node])) return false;
  const int_point q = to_int_coords(pos_[node]);
  cell_id parent = no_id;
  cell leaf = descend(q, 0, parent);
  // All seven nodes may fall into the same child, so one split may not be enough.
  while (heads_[leaf.id] == leaf_capacity) {
    if (leaf.level == 0) return false;
    split_leaf(leaf);
    leaf = child(leaf, child_code(q, leaf.level - 1));
  }
  leaf_insert(leaf.id, node);
  ++count_;
  return true;
}

bool node_octree::remove(node_id node) {
  if (empty() || !box_.contains(pos_[node])) return false;
  const int_point q = to_int_coords(pos_[node]);
  cell_id parent = no_id;
  const cell_id leaf = descend(q, 0, parent).id;
  const auto first = buckets_[leaf].begin(), last = first + heads_[leaf], place = std::find(first, last, node);
  if (place == last) return false;
  std::copy(place + 1, last, place);
  --heads_[leaf];
  --count_;

  // A cell whose children are all empty becomes an empty leaf, so an inner cell always leads to a node.
  while (parent != no_id) {
    const auto brood = heads_.begin() + heads_[parent];
    if (std::count(brood, brood + brood_size, 0U) != brood_size) break;
    free_broods_.push_back(heads_[parent]);
    heads_[parent] = 0;
    // Cells have no link to their parent, so a new descent, which now stops at the emptied cell,
    // finds the next one up.
    descend(q, 0, parent);
  }
  return true;
}

void node_octree::leaf_insert(cell_id leaf, node_id node) {
  bucket& nodes = buckets_[leaf];
  unsigned i = heads_[leaf]++;
  // With 3, 7, 9 stored, node 5 shifts 9 and 7 up and lands at place 1.
  for (; i > 0 && nodes[i - 1] > node; --i) nodes[i] = nodes[i - 1];
  nodes[i] = node;
}

void node_octree::split_leaf(const cell& leaf) {
  auto brood = static_cast<cell_id>(heads_.size());
  if (free_broods_.empty()) {
    buckets_.resize(brood + brood_size);
    heads_.resize(brood + brood_size, 0);
  } else {
    brood = free_broods_.back();
    free_broods_.pop_back();
  }
  for (const node_id node : items(leaf.id)) {
    leaf_insert(brood + child_code(to_int_coords(pos_[node]), leaf.level - 1), node);
  }
  // Comes last, since the loop above still reads this head as the node count.
  heads_[leaf.id] = brood;
}

}  // namespace vx7::korvex
