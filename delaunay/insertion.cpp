// Delaunay insertion of one node: locate it, grow a cavity, correct it, fill it with the star of the node.
#include "delaunay/delaunay_mgr.hpp"

#include <cassert>
#include <cmath>
#include <limits>

#include "delaunay/geometry/filters.hpp"
#include "delaunay/mesh/flip_2_3.hpp"

namespace vx7::korvex {
namespace {

/// The host is asked whether to stop after so many insertions: a few milliseconds of work.
constexpr std::size_t nodes_between_polls = 250;

inline bool is_in_conflict(point_span pos, const tetra& t, const vec3& p, double sphere_tol) {
  // Beyond this the filter would overrule the tolerance. (1 + 1e-10 is a little further off once it is rounded.)
  assert(std::abs(sphere_tol - 1) <= sphere_filter_reach + std::numeric_limits<double>::epsilon());
  const sphere_verdict verdict = quick_in_sphere(pos[t[0]], pos[t[1]], pos[t[2]], pos[t[3]], p);
  if (verdict.sure) [[likely]]
    return verdict.inside;
  return in_circumsphere(pos[t[0]], pos[t[1]], pos[t[2]], pos[t[3]], p, sphere_tol);
}

}  // namespace

node_id delaunay_mgr::find_twin(node_id n) const {
  for (const node_id other : locator.octree.nodes_beside(pos[n])) {
    if (pos[other] == pos[n] && in_mesh(other)) return other;
  }
  return no_id;
}

void delaunay_mgr::erase_node(node_id n) {
  locator.octree.remove(n);
  remove_node(n);
}

std::size_t delaunay_mgr::insert_nodes(std::span<const node_id> nodes, insertion_options options, node_list& rejected,
                                       const task_mgr& progress) {
  std::size_t written = 0;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (++nodes_offered_ % nodes_between_polls == 0 ? progress.check_interrupt() : progress.stopped()) break;
    if (i % prefetch_batch == 0) locator.warm_up(nodes.subspan(i));
    if (insert_unmeasured(nodes[i], options)) {
      written += cavity.tets.size();
    } else {
      rejected.push_back(nodes[i]);
    }
    progress.advance();
  }
  return written;
}

bool delaunay_mgr::insert_node(node_id node, insertion_options options) {
  if (!insert_unmeasured(node, options)) return false;
  for (const tet_id t : cavity.tets) qualities[t] = tetra_shape_quality(pos, tets[t]);
  return true;
}

bool delaunay_mgr::insert_unmeasured(node_id node, insertion_options options) {
  assert(!in_mesh(node));
  const insertion_result result = try_insert_node(node, base_tolerance);
  if (result != insertion_result::inserted && !(options.retry && retry_insert_node(node, result))) return false;
  if (options.octree) locator.octree.insert(node);
  if (options.written != nullptr)
    options.written->insert(options.written->end(), cavity.tets.begin(), cavity.tets.end());
  return true;
}

delaunay_mgr::insertion_result delaunay_mgr::try_insert_node(node_id node, double locate_tol) {
  const node_id near = locator.nearest_node(pos[node]);
  // Whatever the cavity, its faces at a node of the mesh at the very same position would give flat tets.
  if (near != no_id && pos[near] == pos[node]) return insertion_result::coincident;
  find_containing_tetras(node, locate_tol, tet_of(near));
  if (cavity.tets.empty()) return insertion_result::not_located;
  grow_cavity(node, sphere_tolerance);
  return fill_cavity(node) ? insertion_result::inserted : insertion_result::refused;
}

bool delaunay_mgr::retry_insert_node(node_id node, insertion_result first_result) {
  constexpr double widening = 100, loose_sphere_tolerance = 1.0000000001;

  insertion_result result = first_result;
  double locate_tol = base_tolerance;
  for (const double looser : {1e-10, 1e-8}) {
    if (result != insertion_result::not_located) break;
    locate_tol = looser;
    result = try_insert_node(node, locate_tol);
  }
  if (result != insertion_result::refused) return result == insertion_result::inserted;

  // The last resort starts from everything around the node and leaves it to the correction to cut a cavity out of it.
  find_containing_tetras(node, widening * locate_tol, no_id);
  tet_list ball;
  for (std::size_t i = 0, containing = cavity.tets.size(); i < containing; ++i) {
    for (const node_id corner : tets[cavity.tets[i]]) {
      get_ball_dfs(*this, corner, ball);
      cavity.tets.insert(cavity.tets.end(), ball.begin(), ball.end());
    }
  }
  marks.unique_by_stamp(cavity.tets);
  std::erase_if(cavity.tets, [&](tet_id t) { return is_locked(t); });
  random_shuffle(cavity.tets, random);
  grow_cavity(node, loose_sphere_tolerance);
  return fill_cavity(node);
}

// One tet for a point inside it, two for a point on a face, and so on.
void delaunay_mgr::find_containing_tetras(node_id node, double tol, tet_id start) {
  tet_list& found = cavity.tets;
  found.clear();
  const vec3 p = pos[node];
  const tet_id first = locator.locate(p, start, tol, walk_bits);
  if (first == no_id) return;

  found.push_back(first);
  marks.mark_only(found);
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const tet_id t : neighbors[found[i]]) {
      if (t != no_id) prefetch_surroundings(t);
    }
    for (const tet_id t : neighbors[found[i]]) {
      if (t == no_id || !marks.visit(t) || is_locked(t)) continue;
      if (tetra_holds_point(pos, p, tets[t], tol)) found.push_back(t);
    }
  }
  if (is_locked(first)) found.erase(found.begin());
}

// Breadth first, a whole layer at a time: its tets lie all over memory, and so their cache misses overlap. Which of
// them are new, and which in conflict, is anybody's guess, so the lists grow by arithmetic and not by branches.
void delaunay_mgr::grow_cavity(node_id node, double sphere_tol, std::size_t cap) {
  tet_list& grown = cavity.tets;
  const vec3 p = pos[node];
  marks.mark_only(grown);
  if (!grown.empty()) colors.prefetch(grown[0]);  // The new tets will ask for it.
  for (std::size_t done = 0; done < grown.size() && grown.size() < cap;) {
    // The cap is checked between any two tets, and each brings four at most.
    const std::size_t layer = std::clamp<std::size_t>((cap - grown.size()) / 4, 1, grown.size() - done);
    const std::span<const tet_id> reached = reach_neighbors(std::span(grown).subspan(done, layer), p, sphere_tol);
    done += layer;

    for (const tet_id t : reached) prefetch_corners(t);
    std::size_t count = grown.size();
    grown.resize(count + reached.size());
    for (const tet_id t : reached) {
      grown[count] = t;
      count += is_in_conflict(pos, tets[t], p, sphere_tol);
    }
    grown.resize(count);
  }
}

/// Marks and returns the unmarked neighbours of `layer` that a cavity may enter. Counts the locked ones that are in
/// conflict with `p`.
std::span<const tet_id> delaunay_mgr::reach_neighbors(std::span<const tet_id> layer, const vec3& p, double sphere_tol) {
  if (work_stack.size() < 4 * layer.size()) work_stack.resize(4 * layer.size());
  const bool faces_stop = insert_mode != insertion_mode::free && !hard.faces.empty();
  std::size_t count = 0;
  for (const tet_id from : layer) {
    const bool may_have_hard_face = faces_stop && hard.count_hard_nodes(tets[from]) >= 3;
    for (unsigned side = 0; side < 4; ++side) {
      const tet_id t = neighbors[from][side];
      if (t == no_id) continue;
      if (may_have_hard_face && (marks.is_marked(t) || hard.has_face(face_nodes({from, side})))) continue;
      if (is_locked(t)) {
        conflicts_left.locked += marks.visit(t) && is_in_conflict(pos, tets[t], p, sphere_tol);
        continue;
      }
      prefetch_tetra(t);
      work_stack[count] = t;
      count += marks.visit(t);
    }
  }
  return std::span(work_stack).first(count);
}

bool delaunay_mgr::fill_cavity(node_id node) {
  const std::size_t grown = cavity.tets.size();
  const bool corrected = correct_cavity(node);
  conflicts_left.corrected += grown - cavity.tets.size();
  return corrected && star_tetras(cavity.tets, cavity.faces, cavity.star);
}

// Lawson's flips. Each lowers the lifted triangulation, so that in exact arithmetic none comes back; the tolerance
// keeps cospherical faces, whose flips would only go round, and the budget cuts short a round that rounding may make.
void delaunay_mgr::restore_delaunay(std::span<const tet_id> from, tet_list& written) {
  flip_queue_.assign(from.begin(), from.end());
  for (std::size_t budget = tet_slots(); !flip_queue_.empty() && budget > 0;) {
    const tet_id t = flip_queue_.back();
    flip_queue_.pop_back();
    if (!in_domain(t) || is_locked(t)) continue;
    for (unsigned side = 0; side < 4; ++side) {
      if (!flip_to_delaunay({t, side})) continue;
      written.insert(written.end(), flipped_.begin(), flipped_.end());
      flip_queue_.insert(flip_queue_.end(), flipped_.begin(), flipped_.end());
      --budget;
      break;
    }
  }
}

/// The face (a, b, c) between p and q gives way to the edge pq: a 2-3 flip when pq crosses the face, a 3-2 flip when it
/// passes beside its edge xy and the shell of xy is the two tets and (x, y, p, q).
bool delaunay_mgr::flip_to_delaunay(face_code face) {
  const tet_id t = face.tet(), u = across(face);
  if (u == no_id || colors[u] != colors[t] || is_locked(u)) return false;
  const faceT3 abc = face_nodes(face);
  const node_id p = apex(face), q = apex(mirror(face));
  if (hard.has_face(abc) || !is_in_conflict(pos, tets[t], pos[q], 2 - sphere_tolerance)) return false;

  const flip_2_3 flip = measure_flip_2_3(*this, face);
  unsigned flat = 3, flat_count = 0;
  for (unsigned i = 0; i < 3; ++i) {
    if (flip.qualities[i] > quality_floor) continue;
    flat = i;
    ++flat_count;
  }
  if (flat_count == 0) {
    const std::array<tet_id, 2> pair{t, u};
    return replace_tetras(pair, flip.tets, flip.qualities, flipped_);
  }
  if (flat_count > 1) return false;

  const edge2 xy{flip.tets[flat][2], flip.tets[flat][3]};
  const tet_id w = neighbors[t][position_of(tets[t], abc[flat])];
  if (w == no_id || colors[w] != colors[t] || is_locked(w) || hard.has_edge(xy) || hard.has_face({xy[0], xy[1], p}) ||
      hard.has_face({xy[0], xy[1], q}))
    return false;
  const std::array<tet_id, 3> shell{t, u, w};
  const std::array<tetra, 2> pair{flip.tets[(flat + 1) % 3], flip.tets[(flat + 2) % 3]};
  const std::array<double, 2> pair_values{flip.qualities[(flat + 1) % 3], flip.qualities[(flat + 2) % 3]};
  return replace_tetras(shell, pair, pair_values, flipped_);
}

}  // namespace vx7::korvex
