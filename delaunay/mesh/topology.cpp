/*
 * Finds the tets around a node, an edge or a face by following neighbour links, and turns lists of
 * tets into nodes, faces or shorter lists. A ball spreads over the faces that hold its node, a
 * shell turns around its edge, and the search for an edge or a face first spreads through the ball
 * of one node until it meets a fitting tet. The walks that mark share the `marks` of the store,
 * and several share its `work_stack`, so one must end before the next begins and a result left in
 * that stack must be copied first.
 */
#include "delaunay/mesh/topology.hpp"

#include <numeric>

namespace vx7::korvex {
namespace {

/// Offers `reach` the neighbours of a tet that share `node` with it, last side first. False when one is missing.
template <class Reach>
bool spread_around(node_id node, const tetra& nodes, const neighbor_set& around, Reach reach) {
  bool closed = true;
  for (unsigned side = 4; side-- > 0;) {
    // The face opposite the node does not contain it, so crossing it would leave the ball, and a
    // missing neighbour there does not make the ball open.
    if (nodes[side] == node) continue;
    if (around[side] == no_id) {
      closed = false;
    } else {
      reach(around[side]);
    }
  }
  return closed;
}

/// `is_new` tells whether a tet is met for the first time.
template <class IsNew>
bool walk_ball_depth_first(std::span<const tetra> tets, std::span<const neighbor_set> neighbors, node_id node,
                           tet_id start, tet_list& ball, tet_list& stack, IsNew is_new) {
  ball.clear();
  if (start == no_id) return false;
  const auto reach = [&](tet_id t) {
    // Marking on the push rather than on the pop keeps a tet from being stacked twice.
    if (is_new(t)) stack.push_back(t);
  };
  bool closed = true;
  stack.clear();
  for (reach(start); !stack.empty();) {
    const tet_id t = ball.emplace_back(stack.back());
    stack.pop_back();
    closed &= spread_around(node, tets[t], neighbors[t], reach);
  }
  return closed;
}

/// Calls `visit(tet, ring node)` for the tets around an edge, and `at_boundary(last ring node)` when the first
/// direction ends before the turn is complete; the walk then goes the other way. Returns whether the shell is closed.
template <class Visit, class AtBoundary>
bool turn_around_edge(const tet_mesh& mesh, const edge2& edge, tet_id start, Visit visit, AtBoundary at_boundary) {
  const auto corners_of = [&](tet_id t) {
    return other_corners(position_of(mesh.tets[t], edge[0]), position_of(mesh.tets[t], edge[1]));
  };
  for (tet_id t = start; t != no_id;) {
    const auto [k, l] = corners_of(t);
    // For a tet (a, b, c, d) and edge (a, b), k is 2 and l is 3: d is reported and the face (a, b,
    // c) is crossed. The next tet then reports c, so each tet lies between its own ring node and
    // that of its successor.
    visit(t, mesh.tets[t][l]);
    const tet_id next = mesh.neighbors[t][l];
    if (next == start) return true;
    if (next == no_id) at_boundary(mesh.tets[t][k]);
    t = next;
  }
  // Starts beside `start`, which has been visited already. Going this way corner l is the node not
  // seen before, so it is still the one to report, while the face crossed is k. `start` must be a
  // tet with the edge, for it is read here without a test.
  for (tet_id t = mesh.neighbors[start][corners_of(start)[0]]; t != no_id;) {
    const auto [k, l] = corners_of(t);
    visit(t, mesh.tets[t][l]);
    t = mesh.neighbors[t][k];
  }
  return false;
}

/// A counting sort of the corners of all tets by their node.
void sweep_closed_balls(const tet_mesh& mesh, std::span<const node_id> nodes, csr& balls) {
  // The nodes that are not wanted share a row that never fills, which spares the sweeps a branch.
  const auto unwanted = static_cast<std::uint32_t>(nodes.size());
  std::vector<std::uint32_t> row_of(mesh.node_tets.size(), unwanted);
  for (std::uint32_t i = 0; i < nodes.size(); ++i) row_of[nodes[i]] = i;

  std::vector<std::uint32_t>& ends = balls.offsets;
  ends.assign(nodes.size() + 2, 0);
  for (tet_id t = 0; t < mesh.tet_slots(); ++t) {
    if (mesh.is_deleted(t)) continue;
    for (const node_id n : mesh.tets[t]) ++ends[row_of[n] + 1];
    if (!holds(mesh.neighbors[t], no_id)) continue;
    for (unsigned side = 0; side < 4; ++side) {
      if (mesh.neighbors[t][side] != no_id) continue;
      // A face without a tet across opens the balls of its three nodes. Their counts are dropped
      // and their rows given up, so that tets met later, and the whole second sweep, put them with
      // the unwanted.
      for (const node_id n : mesh.face_nodes({t, side})) ends[std::exchange(row_of[n], unwanted) + 1] = 0;
    }
  }
  // Counts were kept one place up, so the sum leaves the start of row r in `ends[r + 1]`. Two
  // balls of 2 and 3 tets give 0, 0, 2, 5; filling moves these to 0, 2, 5, 5, and without the last
  // entry they are the offsets.
  std::exclusive_scan(ends.begin(), ends.end(), ends.begin(), 0U);

  // The extra entry takes the writes for unwanted nodes, whose end is the total and does not move.
  // It is dropped at the end.
  balls.entries.assign(ends.back() + 1, no_id);
  for (tet_id t = 0; t < mesh.tet_slots(); ++t) {
    if (mesh.is_deleted(t)) continue;
    for (const node_id n : mesh.tets[t]) {
      std::uint32_t& end = ends[row_of[n] + 1];
      balls.entries[end] = t;
      end += row_of[n] != unwanted;
    }
  }
  ends.pop_back();
  balls.entries.pop_back();
}

}  // namespace

bool get_ball(mesh_store& store, node_id node, tet_id start, tet_list& ball) {
  ball.clear();
  store.marks.next();
  if (start == no_id) return false;
  // A tet is fetched as soon as it is met, for it is read only when those met before it have been.
  const auto reach = [&](tet_id t) {
    if (!store.marks.visit(t)) return;
    store.prefetch_tetra(t);
    ball.push_back(t);
  };
  bool closed = true;
  reach(start);
  // The ball is its own queue and grows during the loop, hence the index and the fresh size each
  // time.
  for (std::size_t i = 0; i < ball.size(); ++i) {
    closed &= spread_around(node, store.tets[ball[i]], store.neighbors[ball[i]], reach);
  }
  return closed;
}

bool get_ball_dfs(mesh_store& store, node_id node, tet_id start, tet_list& ball) {
  store.marks.next();
  return walk_ball_depth_first(store.tets, store.neighbors, node, start, ball, store.work_stack,
                               [&](tet_id t) { return store.marks.visit(t); });
}

bool get_ball_hashed(std::span<const tetra> tets, std::span<const neighbor_set> neighbors, node_id node, tet_id start,
                     tet_list& ball) {
  node_set visited;
  tet_list stack;
  return walk_ball_depth_first(tets, neighbors, node, start, ball, stack, [&](tet_id t) { return visited.add(t); });
}

void get_closed_balls(mesh_store& store, std::span<const node_id> nodes, csr& balls) {
  // A walk costs as much as sweeping past this many tets.
  constexpr std::size_t tets_per_walk = 200;
  // With 10 nodes the sweep is chosen below 2000 tet slots. It lists each ball by rising tet id, a
  // walk in the order of meeting, so callers cannot count on one order.
  if (nodes.size() * tets_per_walk > store.tet_slots()) return sweep_closed_balls(store, nodes, balls);

  balls.offsets.assign(1, 0);
  balls.entries.clear();
  for (const node_id n : nodes) {
    tet_list& ball = store.work_stack;
    // `get_ball` leaves `work_stack` alone, which is why it can serve as the ball here. An open
    // ball adds no entries but still gets its offset, so row i stays with `nodes[i]`.
    if (get_ball(store, n, ball)) balls.entries.insert(balls.entries.end(), ball.begin(), ball.end());
    balls.offsets.push_back(static_cast<std::uint32_t>(balls.entries.size()));
  }
}

tet_id search_tetra_with_edge(mesh_store& store, const edge2& edge, tet_id start) {
  if (start == no_id) return no_id;
  tet_list& stack = store.work_stack;
  stack.assign(1, start);
  store.marks.mark_only(stack);
  while (!stack.empty()) {
    const tet_id t = stack.back();
    stack.pop_back();
    if (holds(store.tets[t], edge[1])) return t;
    for (unsigned side = 0; side < 4; ++side) {
      const tet_id next = store.neighbors[t][side];
      // Not crossing the face opposite `edge[0]` keeps the search within the ball of that node;
      // `start` must therefore contain it.
      if (store.tets[t][side] != edge[0] && next != no_id && store.marks.visit(next)) stack.push_back(next);
    }
  }
  return no_id;
}

tet_id find_tetra_with_edge(mesh_store& store, const edge2& edge) {
  return store.in_mesh(edge[1]) ? search_tetra_with_edge(store, edge, store.tet_of(edge[0])) : no_id;
}

// A closed shell has as many ring nodes as tets, an open one has one more. The ring of an open
// shell runs to the end of the first direction and then goes on from the other side of `start`.
void walk_shell(const tet_mesh& mesh, const edge2& edge, tet_id start, edge_shell& shell) {
  shell.tets.clear();
  shell.ring.clear();
  const auto visit = [&](tet_id t, node_id n) {
    shell.tets.push_back(t);
    shell.ring.push_back(n);
  };
  shell.closed = turn_around_edge(mesh, edge, start, visit, [&](node_id n) { shell.ring.push_back(n); });
}

bool walk_small_shell(const tet_mesh& mesh, const edge2& edge, tet_id start, std::size_t most, edge_shell& shell) {
  shell.tets.clear();
  shell.ring.clear();
  shell.closed = false;
  // The order of `turn_around_edge`, which goes round the same way first.
  for (tet_id t = start; shell.tets.size() < most;) {
    const unsigned l = other_corners(position_of(mesh.tets[t], edge[0]), position_of(mesh.tets[t], edge[1]))[1];
    shell.tets.push_back(t);
    shell.ring.push_back(mesh.tets[t][l]);
    t = mesh.neighbors[t][l];
    if (t == start) return shell.closed = true;
    if (t == no_id) return false;
  }
  return false;
}

void get_shell(mesh_store& store, const edge2& edge, edge_shell& shell, tet_id start) {
  if (start == no_id || !holds(store.tets[start], edge[0])) start = store.tet_of(edge[0]);
  // An edge with the same node twice must not get through: the search would accept the first tet,
  // and `other_corners` needs two different corners.
  const tet_id t = is_proper(edge) ? search_tetra_with_edge(store, edge, start) : no_id;
  if (t != no_id) return walk_shell(store, edge, t, shell);
  shell.tets.clear();
  shell.ring.clear();
  shell.closed = false;
}

void prefetch_shells(const mesh_store& store, std::span<const edge_code> edges) {
  constexpr unsigned max_steps = 7;
  if (store.fits_in_cache()) return;

  struct rehearsal {
    edge2 edge;
    tet_id start, tet;
  };
  std::array<rehearsal, prefetch_batch> walks;
  std::size_t count = 0;
  for (const edge_code e : edges.first(std::min(edges.size(), prefetch_batch))) {
    walks[count] = {store.edge_nodes(e), e.tet, e.tet};
    count += !store.is_new(e.tet);
  }
  for (unsigned step = 0; step < max_steps; ++step) {
    // Each round takes every walk one step, so a tet hinted at has the time of the other walks to
    // arrive. Surviving walks are packed to the front of the same array; `w` is a copy, and the
    // writes never pass the reads.
    for (const rehearsal w : std::span(walks.data(), std::exchange(count, 0))) {
      const tetra& nodes = store.tets[w.tet];
      const unsigned side = other_corners(position_of(nodes, w.edge[0]), position_of(nodes, w.edge[1]))[1];
      const tet_id next = store.neighbors[w.tet][side];
      store.prefetch_node(nodes[side]);
      store.prefetch_tetra(next);
      store.qualities.prefetch(next);
      walks[count] = {w.edge, w.start, next};
      count += next != w.start && next != no_id;
    }
  }
}

face_tets find_face_tets(mesh_store& store, const faceT3& face) {
  face_tets found;
  const edge2 hinge{face[1], face[2]};
  const tet_id start = is_proper(face) ? find_tetra_with_edge(store, hinge) : no_id;
  if (start == no_id) return found;
  const auto visit = [&](tet_id t, node_id) {
    if (holds(store.tets[t], face[0]) && found.count < found.tets.size()) found.tets[found.count++] = t;
  };
  turn_around_edge(store, hinge, start, visit, [](node_id) {});
  return found;
}

tet_id find_tetra_with_face(mesh_store& store, const faceT3& face) {
  // Turned to (c, a, b), the face is looked for around its edge (a, b). One that is not proper is
  // looked up by its bare edge instead.
  const auto [a, b, c] = face;
  return is_proper(face) ? find_face_tets(store, {c, a, b}).tets[0] : find_tetra_with_edge(store, bare_edge(face));
}

// Starts no new stamp and does not clear `nodes`, so whatever the caller has marked is left out.
void collect_tetras_nodes(mesh_store& store, std::span<const tet_id> list, node_list& nodes) {
  for (const tet_id t : list) store.marks.append_unmarked(store.tets[t], nodes);
}

void get_tetras_nodes(mesh_store& store, std::span<const tetra> block, node_list& nodes) {
  nodes.clear();
  store.marks.next();
  store.marks.append_unmarked(flat_ids(block), nodes);
}

void get_ball_nodes(mesh_store& store, node_id centre, std::span<const tet_id> ball, node_list& nodes) {
  nodes.clear();
  store.marks.next();
  // Marked beforehand so that the centre is not listed among its own neighbours.
  store.marks.mark(centre);
  collect_tetras_nodes(store, ball, nodes);
}

void gather_tetras(const tet_mesh& mesh, std::span<const tet_id> list, tet_block& block) {
  block.resize(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) block[i] = mesh.tets[list[i]];
}

void get_ball_faces(const tet_mesh& mesh, node_id centre, std::span<const tet_id> ball, face_code_list& faces) {
  faces.clear();
  // The face opposite the centre has its normal towards it, so the cone from the centre over
  // `faces[i]` is `ball[i]` again.
  for (const tet_id t : ball) faces.emplace_back(t, position_of(mesh.tets[t], centre));
}

bool same_color_tetras(const tet_mesh& mesh, std::span<const tet_id> list) {
  return std::all_of(list.begin(), list.end(), [&](tet_id t) { return mesh.colors[t] == mesh.colors[list[0]]; });
}

bool any_tetra_flagged(const bit_set& flags, std::span<const tet_id> list) {
  return std::any_of(list.begin(), list.end(), [&](tet_id t) { return flags.contains(t); });
}

void keep_live_tetras(const tet_mesh& mesh, tet_list& list) {
  std::erase_if(list, [&](tet_id t) { return mesh.is_deleted(t); });
}

void keep_nodes_in_mesh(const tet_mesh& mesh, node_list& nodes) {
  std::erase_if(nodes, [&](node_id n) { return !mesh.in_mesh(n); });
}

void keep_inner_nodes(const tet_mesh& mesh, node_list& nodes) {
  // `in_domain` tests the range, so a node in no tet is dropped too. Only the one tet in
  // `node_tets` is asked, which `update_node_tetras` makes a domain tet where there is one.
  std::erase_if(nodes, [&](node_id n) { return !mesh.in_domain(mesh.tet_of(n)); });
}

void remove_new_tets(const mesh_store& store, tet_list& list) {
  // While `pass` is 0 every stamp counts as new, and the list comes out empty.
  std::erase_if(list, [&](tet_id t) { return store.is_new(t); });
}

}  // namespace vx7::korvex
