// Insertion as the kernel does it, but exact: the tets whose spheres hold the new node make its cavity, which is then
// filled with the cones from it over the cavity's faces. With exact signs and ties broken by lifting each node off the
// paraboloid by an amount that depends on its id, the cavity is always a ball seen whole from the node, and the cones
// are never flat.
//
// Outside the hull, a tet with the corner at infinity is in the way of a node that lies beyond its face, or on the
// face's plane and inside the face's circle: the limit of the sphere of a tet whose far corner moves away. That circle
// is where the plane cuts the sphere of any tet on the face, such as the one behind it, and its ties are broken there
// as they are in that sphere.
#include "delaunay/mesh/exact_delaunay.hpp"

#include <algorithm>
#include <cassert>

#include "delaunay/geometry/exact.hpp"
#include "delaunay/tables/stepped_sort.hpp"

namespace vx7::korvex {
namespace {

/// 2^64 over the golden ratio: a product with it spreads keys that differ little over all the high bits.
constexpr std::uint64_t golden_ratio_multiplier = 0x9E3779B97F4A7C15;

/// Whether three points lie on one line: the cross product of two of their differences is 0 along every axis.
bool are_collinear(const vec3& a, const vec3& b, const vec3& c) {
  constexpr vec3 origin{}, axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  return std::ranges::all_of(axes, [&](const vec3& axis) { return det_sign(a, b, a, c, origin, axis) == 0; });
}

}  // namespace

exact_delaunay::exact_delaunay(point_span pos) : pos_(pos), node_tets_(pos.size(), no_id), twins_(pos.size(), no_id) {}

void exact_delaunay::insert(node_id n, node_id near) {
  assert(n < pos_.size());
  if (contains(n)) return;
  if (last_ != no_id) return insert_in_mesh(n, near);

  // The first tet needs four nodes that span space. Until they come, the others wait.
  const vec3& p = pos_[n];
  const std::size_t known = basis_.size();
  const bool widens = known == 0 || (known == 1 && p != pos_[basis_[0]]) ||
                      (known == 2 && !are_collinear(pos_[basis_[0]], pos_[basis_[1]], p)) ||
                      (known == 3 && orient_sign(pos_[basis_[0]], pos_[basis_[1]], pos_[basis_[2]], p) != 0);
  if (!widens) {
    waiting_.push_back(n);
    return;
  }
  basis_.push_back(n);
  if (basis_.size() < 4) return;
  tetra first{basis_[0], basis_[1], basis_[2], basis_[3]};
  if (orientation(first) < 0) std::swap(first[0], first[1]);
  start(first);
  for (const node_id w : std::exchange(waiting_, {})) insert_in_mesh(w, no_id);
}

void exact_delaunay::reserve(std::size_t node_count) {
  // A Delaunay mesh of points spread through space has about 6.5 tets a node, and a few beyond its hull.
  constexpr std::size_t tets_per_node = 7;
  cells_.reserve(tets_per_node * node_count);
}

template <class Stop>
tet_id exact_delaunay::find_in_star(node_id n, Stop&& stop) const {
  // One tet after the other across their faces that hold the node.
  const std::uint32_t seen = next_query_stamp();
  tet_list& star = star_;
  star.assign(1, tet_of(n));
  query_marks_[star[0]] = seen;
  for (std::size_t i = 0; i < star.size(); ++i) {
    if (stop(star[i])) return star[i];
    const unsigned at = position_of(cells_[star[i]].nodes, n);
    for (unsigned side = 0; side < 4; ++side) {
      const tet_id next = cells_[star[i]].neighbors[side];
      if (side != at && std::exchange(query_marks_[next], seen) != seen) star.push_back(next);
    }
  }
  return no_id;
}

tet_id exact_delaunay::tet_with_face(const faceT3& f) const {
  if (!contains(f[0])) return no_id;
  // A tet at the first edge, then the others around it, crossing always the face that keeps the edge on one side.
  const tet_id first = find_in_star(f[0], [&](tet_id u) { return holds(cells_[u].nodes, f[1]); });
  if (first == no_id) return no_id;
  tet_id t = first;
  while (!holds(cells_[t].nodes, f[2])) {
    const tetra& nodes = cells_[t].nodes;
    t = cells_[t].neighbors[other_corners(position_of(nodes, f[0]), position_of(nodes, f[1]))[1]];
    if (t == first) return no_id;
  }
  const tetra& nodes = cells_[t].nodes;
  const unsigned side = 6 - position_of(nodes, f[0]) - position_of(nodes, f[1]) - position_of(nodes, f[2]);
  return compare_faces(tetra_face_nodes(nodes, side), f) > 0 ? t : cells_[t].neighbors[side];
}

// The tets at a corner cover the hull around it, and a plane that has the hull around a point of it on one side has
// all of the convex hull there.
bool exact_delaunay::is_on_hull(const faceT3& f) const {
  const auto has_node_beyond = [&](tet_id t) {
    return std::ranges::any_of(cells_[t].nodes, [&](node_id n) {
      return n != infinite && orient_sign(pos_[n], pos_[f[0]], pos_[f[1]], pos_[f[2]]) < 0;
    });
  };
  return find_in_star(f[0], has_node_beyond) == no_id;
}

void exact_delaunay::start(const tetra& first) {
  const tet_id inner = new_slot();
  cells_[inner].nodes = first;
  new_ids_.clear();
  for (unsigned side = 0; side < 4; ++side) {
    const faceT3 f = tetra_face_nodes(first, side);
    const tet_id outer = new_slot();
    cells_[outer].nodes = cone(infinite, {f[0], f[2], f[1]});
    cells_[inner].neighbors[side] = outer;
    cells_[outer].neighbors[0] = inner;
    new_ids_.push_back(outer);
  }
  link_around(infinite, new_ids_);
  for (const node_id n : first) node_tets_[n] = inner;
  last_ = inner;
}

void exact_delaunay::insert_in_mesh(node_id n, node_id near) {
  const tet_id start = near != no_id && contains(near) ? tet_of(near) : last_;
  const tet_id found = locate(n, start);
  if (is_finite(found)) {
    for (const node_id m : cells_[found].nodes) {
      if (pos_[m] == pos_[n]) {
        twins_[n] = m;
        return;
      }
    }
  }
  grow_cavity(n, found);
  fill_cavity(n);
}

// A walk that crosses a face only towards the node ends, in a Delaunay mesh, whichever such face it takes: the tets
// that it passes have ever lower lifted planes at the node. It ends in a tet whose closure holds the node, or in one
// outside the hull whose face the node lies beyond.
tet_id exact_delaunay::locate(node_id n, tet_id start) {
  tet_id t = is_finite(start) ? start : cells_[start].neighbors[position_of(cells_[start].nodes, infinite)];
  // The node is not beyond the face that the walk came in by.
  tet_id came_from = no_id;
  for (;;) {
    const unsigned first = sides_.draw();
    unsigned exit = 4;
    for (unsigned k = 0; k < 4 && exit == 4; ++k) {
      const unsigned side = (first + k) % 4;
      tetra moved = cells_[t].nodes;
      moved[side] = n;
      if (cells_[t].neighbors[side] != came_from && orientation(moved) < 0) exit = side;
    }
    if (exit == 4) return t;
    came_from = std::exchange(t, cells_[t].neighbors[exit]);
    if (!is_finite(t)) return t;
  }
}

int exact_delaunay::orientation(const tetra& t) const {
  return orient_sign(pos_[t[0]], pos_[t[1]], pos_[t[2]], pos_[t[3]]);
}

bool exact_delaunay::in_conflict(tet_id t, node_id n) const {
  const tetra& corners = cells_[t].nodes;
  const auto in_sphere = [&](const tetra& c) {
    return perturbed_in_positive_sphere_sign(pos_[c[0]], pos_[c[1]], pos_[c[2]], pos_[c[3]], pos_[n],
                                             {c[0], c[1], c[2], c[3], n}) > 0;
  };
  if (is_finite(t)) return in_sphere(corners);
  const unsigned at = position_of(corners, infinite);
  tetra beyond = corners;
  beyond[at] = n;
  const int side = orientation(beyond);
  return side != 0 ? side > 0 : in_sphere(cells_[cells_[t].neighbors[at]].nodes);
}

void exact_delaunay::grow_cavity(node_id n, tet_id first) {
  if (stamp_ >= 0x7FFFFFFF) {
    for (cell& c : cells_) c.mark = 0;
    stamp_ = 0;
  }
  ++stamp_;
  const std::uint32_t in = 2 * stamp_, out = in + 1;
  cavity_.assign(1, first);
  cells_[first].mark = in;
  boundary_.clear();
  for (std::size_t i = 0; i < cavity_.size(); ++i) {
    for (unsigned side = 0; side < 4; ++side) {
      const tet_id next = cells_[cavity_[i]].neighbors[side];
      if (cells_[next].mark == in) continue;
      if (cells_[next].mark != out && in_conflict(next, n)) {
        cells_[next].mark = in;
        cavity_.push_back(next);
      } else {
        cells_[next].mark = out;
        boundary_.push_back({cavity_[i], side});
      }
    }
  }
}

void exact_delaunay::fill_cavity(node_id n) {
  // The cone over a face is the tet of the cavity with the node in place of its corner across the face. All are known
  // before the first takes the place of a tet of the cavity.
  cones_.clear();
  for (const auto& [t, side] : boundary_) {
    tetra nodes = cells_[t].nodes;
    nodes[side] = n;
    const tet_id outer = cells_[t].neighbors[side];
    cones_.push_back({nodes, side, outer, position_of(cells_[outer].neighbors, t)});
  }
  new_ids_.clear();
  for (std::size_t i = 0; i < cones_.size(); ++i) new_ids_.push_back(i < cavity_.size() ? cavity_[i] : new_slot());
  for (std::size_t i = cones_.size(); i < cavity_.size(); ++i) {
    cells_[cavity_[i]].nodes[0] = no_id;
    free_.push_back(cavity_[i]);
  }
  for (std::size_t i = 0; i < cones_.size(); ++i) {
    const cone_to_make& c = cones_[i];
    const tet_id id = new_ids_[i];
    cells_[id].nodes = c.nodes;
    cells_[id].neighbors[c.side] = c.outer;
    cells_[c.outer].neighbors[c.back] = id;
    for (const node_id m : c.nodes) {
      if (m != infinite) node_tets_[m] = id;
    }
  }
  link_around(n, new_ids_);
  last_ = new_ids_.front();
}

void exact_delaunay::link_around(node_id apex, std::span<const tet_id> ids) {
  // Each face at the apex holds one edge of the cavity's surface, which two cones share. They meet in a table that
  // the stamp of the insertion clears.
  std::size_t size = 16;
  while (size < 8 * ids.size()) size *= 2;
  if (edge_table_.size() < size) edge_table_.resize(size);
  const std::size_t mask = size - 1;
  const std::uint32_t stamp = ++edge_stamp_;
  for (const tet_id id : ids) {
    const tetra& t = cells_[id].nodes;
    const unsigned at = position_of(t, apex);
    for (unsigned side = 0; side < 4; ++side) {
      if (side == at) continue;
      // The face across `side` holds the apex and an edge of the cavity's surface.
      const auto [i, j] = other_corners(at, side);
      const std::array<node_id, 2> edge{t[i], t[j]};
      const auto [low, high] = std::minmax(edge[0], edge[1]);
      const std::uint64_t key = std::uint64_t{low} << 32 | high;
      for (std::size_t slot = (key * golden_ratio_multiplier) >> 32 & mask;; slot = (slot + 1) & mask) {
        edge_half& half = edge_table_[slot];
        if (half.stamp != stamp) {
          half = {key, id, side, stamp};
          break;
        }
        if (half.edge == key) {
          cells_[id].neighbors[side] = half.tet;
          cells_[half.tet].neighbors[half.side] = id;
          break;
        }
      }
    }
  }
}

std::uint32_t exact_delaunay::next_query_stamp() const {
  query_marks_.resize(cells_.size(), 0);
  if (++query_stamp_ == 0) {
    std::ranges::fill(query_marks_, 0);
    query_stamp_ = 1;
  }
  return query_stamp_;
}

tet_id exact_delaunay::new_slot() {
  if (!free_.empty()) {
    const tet_id t = free_.back();
    free_.pop_back();
    return t;
  }
  cells_.push_back({{no_id, no_id, no_id, no_id}, {no_id, no_id, no_id, no_id}, 0});
  return static_cast<tet_id>(cells_.size() - 1);
}

node_list insertion_order(point_span pos, node_list nodes, const std::function<bool()>& stop) {
  constexpr std::size_t nodes_between_stops = 1 << 14;
  box3 box;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    box.widen(pos[nodes[i]]);
    if ((i + 1) % nodes_between_stops == 0 && stop()) return nodes;
  }
  mt19937 engine;
  random_shuffle(nodes, engine);
  if (nodes.empty() || stop()) return nodes;

  const vec3 extent = box.max - box.min;
  // One scale for all axes, so that a flat cloud is ordered as the plane that it is.
  const double largest = std::max({extent.x, extent.y, extent.z});
  const double scale = largest > 0 ? 0x1.fffffp20 / largest : 0;
  const auto spread = [](std::uint64_t v) {
    v &= 0x1FFFFF;
    v = (v | v << 32) & 0x1F00000000FFFF;
    v = (v | v << 16) & 0x1F0000FF0000FF;
    v = (v | v << 8) & 0x100F00F00F00F00F;
    v = (v | v << 4) & 0x10C30C30C30C30C3;
    v = (v | v << 2) & 0x1249249249249249;
    return v;
  };
  const auto cell = [](double x) { return std::min(static_cast<std::uint64_t>(x), std::uint64_t{0x1FFFFF}); };
  const auto key = [&](node_id n) {
    const vec3 d = (pos[n] - box.min) * scale;
    return spread(cell(d.x)) | spread(cell(d.y)) << 1 | spread(cell(d.z)) << 2;
  };
  // The last round is the second half of the shuffled list, the one before it the quarter before that, and so on:
  // each draws on a mesh of the nodes before it that is already sparse everywhere.
  std::vector<std::pair<std::uint64_t, node_id>> keyed;
  for (std::size_t end = nodes.size(); end > 0;) {
    const std::size_t begin = end > 64 ? end / 2 : 0;
    keyed.clear();
    for (std::size_t i = begin; i < end; ++i) {
      keyed.emplace_back(key(nodes[i]), nodes[i]);
      if ((i - begin + 1) % nodes_between_stops == 0 && stop()) return nodes;
    }
    if (!stepped_sort(keyed, stop)) break;
    for (std::size_t i = begin; i < end; ++i) nodes[i] = keyed[i - begin].second;
    end = begin;
  }
  return nodes;
}

}  // namespace vx7::korvex
