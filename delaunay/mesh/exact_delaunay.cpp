// Insertion as the kernel does it, but exact: the tets whose spheres hold the new node make its cavity, which is then
// filled with the cones from it over the cavity's faces. With exact signs and ties broken by lifting each node off the
// paraboloid by an amount that depends on its id, the cavity is always a ball seen whole from the node, and the cones
// are never flat.
//
// Beyond each face of the hull the mesh has a tet whose fourth corner is at infinity, seen from which the face has its
// normal outwards, so that a node outside the hull is inserted as one inside is. Such a tet is in the way of a node
// that lies beyond its face, or on the face's plane and inside the face's circle: the limit of the sphere of a tet
// whose far corner moves away. That circle is where the plane cuts the sphere of any tet on the face, such as the one
// behind it, and its ties are broken there as they are in that sphere. Once all nodes are in, these tets go.
//
// The nodes are inserted in an order that keeps the walks short, and their coordinates are copied in that order, so
// that the nodes of one cavity lie near each other in memory. The tets name the nodes by their places in that order
// until the end.
#include "delaunay/mesh/exact_delaunay.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <new>

#include "delaunay/geometry/exact.hpp"
#include "delaunay/geometry/quality.hpp"
#include "delaunay/tables/random.hpp"
#include "delaunay/tables/stepped_sort.hpp"

namespace vx7::korvex {
namespace {

/// 2^64 over the golden ratio: a product with it spreads keys that differ little over all the high bits.
constexpr std::uint64_t golden_ratio_multiplier = 0x9E3779B97F4A7C15;

/// The corner that every tet outside the hull has.
constexpr node_id infinite = no_id - 1;

/// A tet tested for the cavity or a step of a walk: a few hundred nanoseconds, or some microseconds when exact
/// arithmetic decides. The host is asked again after so many.
constexpr std::uint64_t work_between_polls = 1 << 11;

/// Whether three points lie on one line: the cross product of two of their differences is 0 along every axis.
bool are_collinear(const vec3& a, const vec3& b, const vec3& c) {
  constexpr vec3 origin{}, axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  return std::ranges::all_of(axes, [&](const vec3& axis) { return det_sign(a, b, a, c, origin, axis) == 0; });
}

/// The nodes in an order of insertion that keeps the searches short and the mesh's work near the least that random
/// orders give: rounds of doubling size, drawn at random, each sorted along a curve through space. None once `stop()`,
/// asked between steps of a millisecond or so, says so.
std::optional<node_list> insertion_order(point_span pos, node_list nodes, const std::function<bool()>& stop) {
  constexpr std::size_t nodes_between_stops = 1 << 14;
  box3 box;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    box.widen(pos[nodes[i]]);
    if ((i + 1) % nodes_between_stops == 0 && stop()) return std::nullopt;
  }
  mt19937 engine;
  random_shuffle(nodes, engine);
  if (stop()) return std::nullopt;

  const vec3 extent = box.max - box.min;
  // One scale for all axes, so that a flat cloud is ordered as the plane that it is. A cloud of one point, or one so
  // narrow that the scale is beyond the doubles, is one cell.
  const double grid_scale = 0x1.fffffp20 / std::max({extent.x, extent.y, extent.z});
  const double scale = std::isfinite(grid_scale) ? grid_scale : 0;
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
      if ((i - begin + 1) % nodes_between_stops == 0 && stop()) return std::nullopt;
    }
    if (!stepped_sort(keyed, stop)) return std::nullopt;
    for (std::size_t i = begin; i < end; ++i) nodes[i] = keyed[i - begin].second;
    end = begin;
  }
  return nodes;
}

/// The insertion. Nodes are named by their places in the order of insertion, their ranks, until `finish`.
class builder {
 public:
  builder(mesh_store& store, const node_list& order, const std::function<bool(std::size_t)>& poll)
      : ids_(order), mesh_(store), poll_(poll), node_tets_(order.size(), no_id) {
    coords_.reserve(order.size());
    for (const node_id n : order) coords_.push_back(store.pos[n]);
    // A Delaunay mesh of points spread through space has about 6.5 tets a node, and a few beyond its hull. Only to
    // spare copies: without the room, the arrays grow as they go.
    constexpr std::size_t tets_per_node = 7;
    const std::size_t room = tets_per_node * order.size();
    std::ignore = mesh_.tets.try_reserve(room) && mesh_.neighbors.try_reserve(room);
    marks_.reserve(room);
  }

  /// Inserts the nodes in order; false when the host stopped it.
  bool insert_all() {
    for (node_id rank = 0; rank < ids_.size(); ++rank) {
      insert(rank);
      if (stopped_ || (work_ >= next_poll_ && ask_host(rank + 1))) return false;
    }
    return true;
  }

  exact_delaunay_result finish(color_id color);

 private:
  /// A face of a cavity: side `side` of tet `tet`, which the new node joins.
  struct cavity_face {
    tet_id tet;
    unsigned side;
  };

  /// The tet to be made over a face of the cavity, the tet behind that face, and the side by which that tet sees it.
  struct cone_to_make {
    tetra nodes;
    unsigned side;
    tet_id outer;
    unsigned back;
  };

  /// A side of a new tet, by the edge of the cavity's surface that it holds, in the order that the tet sees it.
  struct edge_half {
    std::uint64_t edge;
    tet_id tet;
    std::uint32_t stamp;
  };

  bool ask_host(std::size_t inserted) {
    next_poll_ = work_ + work_between_polls;
    stopped_ = poll_(inserted);
    return stopped_;
  }

  const vec3& at(node_id rank) const { return coords_[rank]; }
  tetra& nodes(tet_id t) { return mesh_.tets[t]; }
  const tetra& nodes(tet_id t) const { return mesh_.tets[t]; }
  neighbor_set& neighbors(tet_id t) { return mesh_.neighbors[t]; }
  bool is_finite(tet_id t) const { return !holds(nodes(t), infinite); }
  bool is_free(tet_id t) const { return nodes(t)[0] == no_id; }
  int orientation(const tetra& t) const { return orient_sign(at(t[0]), at(t[1]), at(t[2]), at(t[3])); }

  void insert(node_id rank);
  void start(const tetra& first);
  void insert_in_mesh(node_id rank);
  tet_id locate(node_id rank, tet_id start);
  bool in_conflict(tet_id t, node_id rank) const;
  bool grow_cavity(node_id rank, tet_id first);
  void fill_cavity(node_id rank);
  void link_around(node_id apex, std::span<const tet_id> ids);
  tet_id new_slot();
  void free_slot(tet_id t);

  /// Names the corners of a finite tet by their node ids and turns it as doubles want it, its neighbours alike; false
  /// for a sliver, which stays as it is.
  bool hand_over(tet_id t);

  std::vector<vec3> coords_;  ///< By rank.
  const node_list& ids_;      ///< The node id of each rank.
  mesh_store& mesh_;
  const std::function<bool(std::size_t)>& poll_;
  std::uint64_t work_ = 0, next_poll_ = work_between_polls;
  bool stopped_ = false;

  std::vector<std::uint32_t>
      marks_;  ///< By tet: the stamp of the last insertion that found it in or out of its cavity.
  std::uint32_t stamp_ = 0;
  std::vector<tet_id> node_tets_;  ///< By rank.
  tet_id last_ = no_id;            ///< A tet made last, where a walk starts.
  node_list left_out_;             ///< By rank.

  /// Until the mesh has a tet: nodes that span a point, a line and a plane, and those that wait.
  node_list basis_;
  node_list waiting_;

  // Scratch of an insertion.
  tet_list cavity_;
  std::vector<cavity_face> boundary_;
  tet_list new_ids_;
  std::vector<cone_to_make> cones_;
  random_sides sides_;
  std::vector<edge_half> edge_table_;
  std::uint32_t edge_stamp_ = 0;
};

void builder::insert(node_id rank) {
  ++work_;
  if (last_ != no_id) return insert_in_mesh(rank);

  // The first tet needs four nodes that span space. Until they come, the others wait.
  const vec3& p = at(rank);
  const std::size_t known = basis_.size();
  const bool widens = known == 0 || (known == 1 && p != at(basis_[0])) ||
                      (known == 2 && !are_collinear(at(basis_[0]), at(basis_[1]), p)) ||
                      (known == 3 && orient_sign(at(basis_[0]), at(basis_[1]), at(basis_[2]), p) != 0);
  if (!widens) {
    waiting_.push_back(rank);
    return;
  }
  basis_.push_back(rank);
  if (basis_.size() < 4) return;
  tetra first{basis_[0], basis_[1], basis_[2], basis_[3]};
  if (orientation(first) < 0) std::swap(first[0], first[1]);
  start(first);
  for (const node_id w : std::exchange(waiting_, {})) insert_in_mesh(w);
}

void builder::start(const tetra& first) {
  const tet_id inner = new_slot();
  nodes(inner) = first;
  new_ids_.clear();
  for (unsigned side = 0; side < 4; ++side) {
    const faceT3 f = tetra_face_nodes(first, side);
    const tet_id outer = new_slot();
    nodes(outer) = cone(infinite, {f[0], f[2], f[1]});
    neighbors(inner)[side] = outer;
    neighbors(outer)[0] = inner;
    new_ids_.push_back(outer);
  }
  link_around(infinite, new_ids_);
  for (const node_id n : first) node_tets_[n] = inner;
  last_ = inner;
}

void builder::insert_in_mesh(node_id rank) {
  if (stopped_) return;
  const tet_id found = locate(rank, last_);
  if (is_finite(found)) {
    for (const node_id m : nodes(found)) {
      if (at(m) == at(rank)) {
        left_out_.push_back(rank);
        return;
      }
    }
  }
  // A cavity left half grown when the host stops leaves the mesh as it was.
  if (grow_cavity(rank, found)) fill_cavity(rank);
}

// A walk that crosses a face only towards the node ends, in a Delaunay mesh, whichever such face it takes: the tets
// that it passes have ever lower lifted planes at the node. It ends in a tet whose closure holds the node, or in one
// outside the hull whose face the node lies beyond.
tet_id builder::locate(node_id rank, tet_id start) {
  tet_id t = is_finite(start) ? start : neighbors(start)[position_of(nodes(start), infinite)];
  // The node is not beyond the face that the walk came in by.
  tet_id came_from = no_id;
  for (;; ++work_) {
    const unsigned first = sides_.draw();
    unsigned exit = 4;
    for (unsigned k = 0; k < 4 && exit == 4; ++k) {
      const unsigned side = (first + k) % 4;
      tetra moved = nodes(t);
      moved[side] = rank;
      if (neighbors(t)[side] != came_from && orientation(moved) < 0) exit = side;
    }
    if (exit == 4) return t;
    came_from = std::exchange(t, neighbors(t)[exit]);
    if (!is_finite(t)) return t;
  }
}

bool builder::in_conflict(tet_id t, node_id rank) const {
  const tetra& corners = nodes(t);
  const auto in_sphere = [&](const tetra& c) {
    return perturbed_in_positive_sphere_sign(at(c[0]), at(c[1]), at(c[2]), at(c[3]), at(rank),
                                             {ids_[c[0]], ids_[c[1]], ids_[c[2]], ids_[c[3]], ids_[rank]}) > 0;
  };
  if (!holds(corners, infinite)) return in_sphere(corners);
  const unsigned side = position_of(corners, infinite);
  tetra beyond = corners;
  beyond[side] = rank;
  const int sign = orientation(beyond);
  return sign != 0 ? sign > 0 : in_sphere(mesh_.tets[mesh_.neighbors[t][side]]);
}

bool builder::grow_cavity(node_id rank, tet_id first) {
  if (stamp_ >= 0x7FFFFFFF) {
    std::ranges::fill(marks_, 0);
    stamp_ = 0;
  }
  ++stamp_;
  const std::uint32_t in = 2 * stamp_, out = in + 1;
  cavity_.assign(1, first);
  marks_[first] = in;
  boundary_.clear();
  for (std::size_t i = 0; i < cavity_.size(); ++i) {
    for (unsigned side = 0; side < 4; ++side) {
      const tet_id next = neighbors(cavity_[i])[side];
      if (marks_[next] == in) continue;
      if (marks_[next] != out && in_conflict(next, rank)) {
        marks_[next] = in;
        cavity_.push_back(next);
        if (++work_ >= next_poll_ && ask_host(rank)) return false;
      } else {
        marks_[next] = out;
        boundary_.push_back({cavity_[i], side});
      }
    }
  }
  return true;
}

void builder::fill_cavity(node_id rank) {
  // The cone over a face is the tet of the cavity with the node in place of its corner across the face. All are known
  // before the first takes the place of a tet of the cavity.
  cones_.clear();
  for (const auto& [t, side] : boundary_) {
    tetra corners = nodes(t);
    corners[side] = rank;
    const tet_id outer = neighbors(t)[side];
    cones_.push_back({corners, side, outer, position_of(neighbors(outer), t)});
  }
  new_ids_.clear();
  for (std::size_t i = 0; i < cones_.size(); ++i) new_ids_.push_back(i < cavity_.size() ? cavity_[i] : new_slot());
  for (std::size_t i = cones_.size(); i < cavity_.size(); ++i) free_slot(cavity_[i]);
  for (std::size_t i = 0; i < cones_.size(); ++i) {
    const cone_to_make& c = cones_[i];
    const tet_id id = new_ids_[i];
    nodes(id) = c.nodes;
    neighbors(id)[c.side] = c.outer;
    neighbors(c.outer)[c.back] = id;
    for (const node_id m : c.nodes) {
      if (m != infinite) node_tets_[m] = id;
    }
  }
  link_around(rank, new_ids_);
  last_ = new_ids_.front();
}

void builder::link_around(node_id apex, std::span<const tet_id> ids) {
  // Each face at the apex holds one edge of the cavity's surface, which two cones share, each seeing it the other way
  // round. All the edges go into a table that the stamp of the insertion clears, and each then finds its twin there.
  // A table so empty is mostly right at the first slot, and its loops are then easy to foresee.
  std::size_t size = 64;
  while (size < 8 * 3 * ids.size()) size *= 2;
  if (edge_table_.size() < size) edge_table_.resize(size);
  const std::size_t mask = size - 1;
  if (++edge_stamp_ == 0) {
    std::ranges::fill(edge_table_, edge_half{});
    edge_stamp_ = 1;
  }
  const std::uint32_t stamp = edge_stamp_;
  const auto slot_of = [&](std::uint64_t key) { return (key * golden_ratio_multiplier) >> 40 & mask; };
  const auto key_of = [](node_id from, node_id to) { return std::uint64_t{from} << 32 | to; };
  // The face across `side` holds the apex and the edge from `j` to `i`, as the tet sees it.
  const auto for_each_edge = [&](auto&& visit) {
    for (const tet_id id : ids) {
      const tetra& t = nodes(id);
      const unsigned at = position_of(t, apex);
      for (unsigned side = 0; side < 4; ++side) {
        if (side == at) continue;
        const auto [i, j] = other_corners(at, side);
        visit(id, side, t[i], t[j]);
      }
    }
  };
  for_each_edge([&](tet_id id, unsigned, node_id i, node_id j) {
    const std::uint64_t key = key_of(j, i);
    std::size_t slot = slot_of(key);
    while (edge_table_[slot].stamp == stamp) slot = (slot + 1) & mask;
    edge_table_[slot] = {key, id, stamp};
  });
  // Every edge of this insertion lies before any stale slot of its key, since it took the first that was not its own.
  for_each_edge([&](tet_id id, unsigned side, node_id i, node_id j) {
    const std::uint64_t key = key_of(i, j);
    std::size_t slot = slot_of(key);
    while (edge_table_[slot].edge != key) slot = (slot + 1) & mask;
    assert(edge_table_[slot].stamp == stamp && "the cones close around the node");
    neighbors(id)[side] = edge_table_[slot].tet;
  });
}

tet_id builder::new_slot() {
  const tet_id t = mesh_.tets.add({no_id, no_id, no_id, no_id});
  if (t == mesh_.neighbors.size()) {
    mesh_.neighbors.push_back(no_neighbors);
    marks_.push_back(0);
  }
  return t;
}

void builder::free_slot(tet_id t) {
  nodes(t)[0] = no_id;
  mesh_.tets.free(t);
}

bool builder::hand_over(tet_id t) {
  tetra& corners = nodes(t);
  const std::optional<corner_turn> turn =
      turn_for_doubles(at(corners[0]), at(corners[1]), at(corners[2]), at(corners[3]));
  if (turn) {
    corners = turned(corners, *turn);
    neighbors(t) = turned(neighbors(t), *turn);
  }
  mesh_.qualities[t] = tetra_shape_quality(coords_, corners);
  for (node_id& n : corners) n = ids_[n];
  return turn.has_value();
}

exact_delaunay_result builder::finish(color_id color) {
  exact_delaunay_result result;
  result.stopped = stopped_;
  std::vector<std::uint32_t>().swap(marks_);
  for (const node_id rank : left_out_) result.left_out.push_back(ids_[rank]);
  const tet_id slots = static_cast<tet_id>(mesh_.tets.size());
  // Written one by one, the new arrays take their memory a little at a time, between questions to the host.
  if (!mesh_.colors.try_reserve(slots) || !mesh_.qualities.try_reserve(slots) || !mesh_.stamps.try_reserve(slots)) {
    throw std::bad_alloc();
  }
  mesh_.node_tets.assign(mesh_.pos.size(), no_id);
  constexpr tet_id tets_between_polls = 1 << 12;
  const auto poll = [&](tet_id t) {
    if ((t + 1) % tets_between_polls == 0) result.stopped |= poll_(ids_.size());
  };
  // The tets beyond the hull, seen from the tets within, which so need not look at their neighbours.
  for (tet_id t = 0; t < slots; ++t) {
    poll(t);
    if (is_free(t) || is_finite(t)) continue;
    const tet_id inside = neighbors(t)[position_of(nodes(t), infinite)];
    if (is_finite(inside)) neighbors(inside)[position_of(neighbors(inside), t)] = no_id;
  }
  for (tet_id t = 0; t < slots; ++t) {
    poll(t);
    const bool live = !is_free(t) && is_finite(t);
    mesh_.colors.push_back(live ? color : deleted_color);
    mesh_.qualities.push_back(0);
    mesh_.stamps.push_back(mesh_.pass);
    if (!live) continue;
    if (!hand_over(t)) result.slivers.push_back(t);
    for (const node_id n : nodes(t)) mesh_.node_tets[n] = t;
  }
  for (tet_id t = 0; t < slots; ++t) {
    if (mesh_.colors[t] != deleted_color) continue;
    if (!is_free(t)) mesh_.tets.free(t);
    // Whatever reads a free slot reads the ids of nodes.
    nodes(t) = {};
    mesh_.stamps[t] = mesh_store::deleted_stamp;
  }
  mesh_.adopt_tetras();
  return result;
}

}  // namespace

exact_delaunay_result build_exact_delaunay(mesh_store& store, std::span<const node_id> nodes, color_id color,
                                           const std::function<bool(std::size_t)>& poll) {
  assert(store.tets.empty());
  const std::optional<node_list> order =
      insertion_order(store.pos, node_list(nodes.begin(), nodes.end()), [&] { return poll(0); });
  if (!order) {
    exact_delaunay_result nothing;
    nothing.stopped = true;
    return nothing;
  }
  builder insertion(store, *order, poll);
  insertion.insert_all();
  return insertion.finish(color);
}

}  // namespace vx7::korvex
