#pragma once

#include <bit>

#include "delaunay/tables/column_pool.hpp"

namespace vx7::korvex {

/// A bucket octree over some of the points of an array. It stores ids and reads the coordinates when it needs them, so
/// a point must be taken out before it moves.
///
/// Cells have integer coordinates: the root covers 2^32 steps on each axis, a cell of level L covers 2^L.
class node_octree {
 public:
  /// An empty tree over the unit cube.
  explicit node_octree(const point_array& pos);

  /// Empties the tree. Points outside `box` will never be stored.
  void init_box(const box3& box);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  /// False for a point outside the box, and for the eighth of points that cannot be told apart.
  bool insert(node_id node);

  /// False when the node was not stored.
  bool remove(node_id node);

  /// A node near `p` that `accept` takes, from the smallest group of cells around `p` that has one. `no_id` when there
  /// is none or `p` is outside the box.
  template <class Accept>
  node_id find_near(const vec3& p, Accept accept) const {
    nearest_search<Accept> search(*this, p, accept);
    search.look_around();
    return search.best;
  }

  /// The same, improved by a look at the other cells within reach. A nearer node can only be missed when it hides in
  /// the subtree that gave the first answer.
  template <class Accept>
  node_id find_nearest(const vec3& p, Accept accept) const {
    nearest_search<Accept> search(*this, p, accept);
    if (const cell_id searched = search.look_around(); searched != no_id) search.refine(searched);
    return search.best;
  }

  /// The nodes that share a cell with `p`; there may be none.
  std::span<const node_id> nodes_beside(const vec3& p) const {
    cell_id parent = no_id;
    return items(descend(to_int_coords(p), 0, parent).id);
  }

  /// Offers `test` the nodes inside the box, in the order of the cells, until it answers true.
  template <class Test>
  bool any_in_box(const box3& box, Test test) const {
    const int_box range{to_int_coords(box.min), to_int_coords(box.max)};
    return any_in_cell(common_cell(range), box, range, test);
  }

 private:
  using cell_id = std::uint32_t;
  using int_point = std::array<std::uint32_t, 3>;

  static constexpr unsigned root_level = 32;
  static constexpr unsigned leaf_capacity = 7;
  static constexpr std::uint32_t int_max = 0xFFFFFFFF;

  /// Child codes, relative to the child that holds the query, from the nearest to the farthest.
  static constexpr std::array<unsigned, 8> near_first{0, 1, 2, 4, 6, 5, 3, 7};

  struct int_box {
    int_point lo{0, 0, 0}, hi{int_max, int_max, int_max};
  };

  /// A cell with its place in space.
  struct cell {
    cell_id id = 0;
    unsigned level = root_level;
    int_point corner{};

    std::uint64_t upper(unsigned axis) const { return corner[axis] + (std::uint64_t{1} << level); }
    std::uint32_t middle(unsigned axis) const { return corner[axis] + (1U << (level - 1)); }
    bool overlaps(const int_box& box) const {
      bool all = true;
      for (unsigned axis = 0; axis < 3; ++axis) all &= corner[axis] <= box.hi[axis] && upper(axis) >= box.lo[axis];
      return all;
    }
  };

  /// The nodes of a leaf, in increasing order.
  struct alignas(32) bucket : std::array<node_id, leaf_capacity> {};

  template <class Accept>
  struct nearest_search;

  bool is_leaf(cell_id id) const { return heads_[id] <= leaf_capacity; }
  bool is_empty(cell_id id) const { return heads_[id] == 0; }
  std::span<const node_id> items(cell_id leaf) const { return {buckets_[leaf].data(), heads_[leaf]}; }

  /// The code of the child, of a cell of level `level + 1`, that holds `q`.
  static unsigned child_code(const int_point& q, unsigned level) {
    return (q[0] >> level & 1) | (q[1] >> level & 1) << 1 | (q[2] >> level & 1) << 2;
  }

  cell child(const cell& parent, unsigned code) const {
    const unsigned level = parent.level - 1;
    const int_point& c = parent.corner;
    return {heads_[parent.id] + code,
            level,
            {c[0] | (code & 1) << level, c[1] | (code >> 1 & 1) << level, c[2] | (code >> 2) << level}};
  }

  int_point to_int_coords(const vec3& p) const {
    const auto convert = [](double u) { return u >= 0 ? static_cast<std::uint32_t>(std::min(u, 1.0 * int_max)) : 0; };
    const vec3 u = (p - origin_) * scale_;
    return {convert(u.x), convert(u.y), convert(u.z)};
  }

  int_box sphere_int_box(const vec3& centre, double radius) const {
    const box3 box = box3::around(centre, radius);
    return {to_int_coords(box.min), to_int_coords(box.max)};
  }

  /// The cell that holds `q` at `min_level`, or the leaf that does above it. `parent` is `no_id` for the root.
  cell descend(const int_point& q, unsigned min_level, cell_id& parent) const {
    cell c;
    for (parent = no_id; c.level > min_level && !is_leaf(c.id);) {
      parent = c.id;
      c.id = heads_[c.id] + child_code(q, --c.level);
    }
    c.corner = corner_at(q, c.level);
    return c;
  }

  static int_point corner_at(const int_point& q, unsigned level) {
    const auto mask = static_cast<std::uint32_t>(~std::uint64_t{0} << level);
    return {q[0] & mask, q[1] & mask, q[2] & mask};
  }

  /// The deepest cell that holds the whole box.
  cell common_cell(const int_box& box) const {
    const std::uint32_t differing = (box.lo[0] ^ box.hi[0]) | (box.lo[1] ^ box.hi[1]) | (box.lo[2] ^ box.hi[2]);
    cell_id parent = no_id;
    return descend(box.lo, static_cast<unsigned>(std::bit_width(differing | 1)), parent);
  }

  /// Bit k tells whether child k of `c`, a cell that overlaps `box`, does so too.
  static unsigned overlapping_children(const cell& c, const int_box& box) {
    constexpr std::array<unsigned, 3> lower_half{0x55, 0x33, 0x0F};
    unsigned children = 0xFF;
    for (unsigned axis = 0; axis < 3; ++axis) {
      const std::uint32_t middle = c.middle(axis);
      children &= (middle >= box.lo[axis] ? lower_half[axis] : 0) | (middle <= box.hi[axis] ? ~lower_half[axis] : 0);
    }
    return children;
  }

  template <class Test>
  bool any_in_cell(const cell& c, const box3& box, const int_box& range, Test& test) const {
    if (is_leaf(c.id)) {
      for (const node_id node : items(c.id)) {
        if (box.contains(pos_[node]) && test(node)) return true;
      }
      return false;
    }
    for (unsigned children = overlapping_children(c, range); children != 0; children &= children - 1) {
      const cell next = child(c, static_cast<unsigned>(std::countr_zero(children)));
      if (!is_empty(next.id) && any_in_cell(next, box, range, test)) return true;
    }
    return false;
  }

  void leaf_insert(cell_id leaf, node_id node);
  void split_leaf(const cell& leaf);

  const point_array& pos_;
  box3 box_;
  vec3 origin_;
  double scale_ = 1;
  std::size_t count_ = 0;

  /// Per cell: for a leaf its number of nodes, else the id of the first of its eight consecutive children. Cells 1 to
  /// 7 are never used, which keeps the two meanings apart.
  std::vector<std::uint32_t> heads_;
  std::vector<bucket> buckets_;
  std::vector<cell_id> free_broods_;  ///< First ids of unused runs of eight cells.
};

template <class Accept>
struct node_octree::nearest_search {
  nearest_search(const node_octree& octree, const vec3& point, Accept& filter)
      : tree(octree), p(point), q(octree.to_int_coords(point)), accept(filter) {}

  /// Finds a first answer. Returns the cell it came from, or `no_id` when there is nothing left to search.
  cell_id look_around() {
    if (tree.empty() || !tree.box_.contains(p)) return no_id;
    cell_id parent_id = no_id;
    const cell leaf = tree.descend(q, 0, parent_id);
    if (scan(leaf.id)) return leaf.id;
    if (parent_id == no_id) return no_id;

    const cell parent{parent_id, leaf.level + 1, corner_at(q, leaf.level + 1)};
    stop_at_first = true;
    for (const unsigned turn : std::span(near_first).subspan(1)) {
      const cell sibling = tree.child(parent, child_code(q, leaf.level) ^ turn);
      if (search(sibling)) return sibling.id;
    }
    stop_at_first = false;
    skipped = parent_id;
    search(cell{});
    return no_id;
  }

  void refine(cell_id searched) {
    if (best_sqr_distance == 0) return;
    stop_at_first = false;
    skipped = searched;
    reach = tree.sphere_int_box(p, std::sqrt(best_sqr_distance));
    search(tree.common_cell(reach));
  }

  /// Whether the leaf gave a better node.
  bool scan(cell_id leaf) {
    const node_id before = best;
    for (const node_id node : tree.items(leaf)) {
      const double d2 = sqr_distance(tree.pos_[node], p);
      if (d2 < best_sqr_distance && accept(node)) {
        best_sqr_distance = d2;
        best = node;
      }
    }
    return best != before;
  }

  /// Whether the search is over.
  bool search(const cell& c) {
    if (tree.is_empty(c.id) || c.id == skipped || !c.overlaps(reach)) return false;
    if (tree.is_leaf(c.id)) {
      if (!scan(c.id)) return false;
      if (stop_at_first || best_sqr_distance == 0) return true;
      reach = tree.sphere_int_box(p, std::sqrt(best_sqr_distance));
      return false;
    }
    unsigned nearest = 0;
    for (unsigned axis = 0; axis < 3; ++axis) nearest |= (q[axis] >= c.middle(axis) ? 1U : 0U) << axis;
    for (const unsigned turn : near_first) {
      if (search(tree.child(c, nearest ^ turn))) return true;
    }
    return false;
  }

  const node_octree& tree;
  const vec3 p;
  const int_point q;
  Accept& accept;
  node_id best = no_id;
  double best_sqr_distance = max_double;
  int_box reach;
  cell_id skipped = no_id;
  bool stop_at_first = false;
};

}  // namespace vx7::korvex
