// Steiner nodes along a pipe that flips cannot shorten.
//
// The pipe starts with a fan of faces that share a node, the hub. Each of them gets a node between the missing edge and
// the hub, each a little nearer to the edge than the one before. Node a sees all these nodes through the first face,
// so the faces that the edge crosses among them can be flipped away one after the other.

#include <optional>

#include "delaunay/geometry/proximity.hpp"
#include "mesher/recovery/edge_pipe.hpp"
#include "mesher/recovery/tet_patterns.hpp"

namespace vx7::korvex {
namespace {

/// A split need not shorten the pipe, so without a budget nothing else would end the splitting. A pipe that yields at
/// all takes about one split for each of its faces.
constexpr std::size_t max_splits_per_face = 16;

}  // namespace

recovery_result edge_pipe::split_missing_edge(node_budget& budget) {
  for (std::size_t splits_left = max_splits_per_face * size(); !empty(); --splits_left) {
    // A budget that will clearly not last is not worth starting on.
    if (2 * budget.left() < size()) budget = node_budget(0);
    if (size() < 2) return recovery_result::blocked;
    if (budget.exhausted() || splits_left == 0) return recovery_result::postponed;

    const node_id hub = gained_node(1);
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(count_fan_faces(hub), budget.left()));
    if (!split_fan(hub, count)) return recovery_result::blocked;
    budget.spend(count);
    if (!walk_segment_tets(count) && !find_pipe_again()) return recovery_result::blocked;
    flip_pipe_faces();
  }
  return recovery_result::recovered;
}

// The fan starts at face 1. It leaves out the last face of the pipe, unless that is its only one.
std::size_t edge_pipe::count_fan_faces(node_id hub) const {
  std::size_t count = 1;
  while (count + 2 < size() && holds(face(count + 1), hub)) ++count;
  return count;
}

// How far, as a fraction of the way, a point of the missing edge can be pulled towards the hub and still be seen from a
// through the first face.
std::optional<double> edge_pipe::visible_pull(node_id hub) const {
  const point_span pos = engine_.pos;
  const std::optional<vec3> start = edge_plane_intersection(pos, face(1), edge_);
  if (!start) return std::nullopt;

  const vec3 q = pos[hub];
  double reach = max_double;
  for (unsigned side = 0; side < 4; ++side) {
    if (side == faces_[0].side()) continue;
    const plane_crossing wall = line_plane_param(pos, engine_.face_nodes({faces_[0].tet(), side}), *start, q);
    if (wall.parallel()) return std::nullopt;
    if (wall.t >= 0) reach = std::min(reach, wall.t);
  }
  if (!is_positive_finite(reach)) return std::nullopt;
  const vec3 limit = *start + std::min(reach, 1.0) * (q - *start);

  const vec3 a = pos[edge_[0]], along = pos[edge_[1]] - a;
  const vec3 aside = q - (a + dot(q - a, along) * (1 / norm2(along)) * along);
  return dot(limit - a, aside) / norm2(aside);
}

// Lists the new nodes in `added`, also when it fails half-way.
bool edge_pipe::add_fan_nodes(node_id hub, std::size_t count, node_list& added) {
  added.clear();
  const std::optional<double> pull = visible_pull(hub);
  if (!pull) return false;
  const double decrease = *pull / static_cast<double>(size());
  if (!(decrease > 0)) return false;

  for (std::size_t i = 1; i <= count; ++i) {
    const std::optional<vec3> on_edge = edge_plane_intersection(engine_.pos, face(i), edge_);
    if (!on_edge) return false;
    const double weight = *pull - static_cast<double>(i) * decrease;
    added.push_back(engine_.add_node((1 - weight) * *on_edge + weight * engine_.pos[hub], 0));
  }
  return true;
}

// Puts a node on each of the faces 1 to `count`. On success the pipe is stale from face 1 to face `count` + 1.
bool edge_pipe::split_fan(node_id hub, std::size_t count) {
  node_list& added = ctx_.nodes;
  const auto split_tets = [&] {
    ctx_.block.clear();
    split_tet_by_face_point(engine_, faces_[1], added.front(), ctx_.block);
    for (std::size_t i = 2; i <= count; ++i) {
      split_tet_by_segment(engine_, faces_[i], entry(i), added[i - 1], added[i - 2], ctx_.block);
    }
    split_tet_by_face_point(engine_, entry(count + 1), added.back(), ctx_.block);

    ctx_.old_tets.clear();
    for (std::size_t i = 0; i <= count; ++i) ctx_.old_tets.push_back(engine_.across(faces_[i]));
    return ctx_.block_is_valid() && ctx_.commit(ctx_.old_tets);
  };

  if (!add_fan_nodes(hub, count, added) || !split_tets()) {
    std::for_each(added.rbegin(), added.rend(), [&](node_id n) { engine_.remove_node(n); });
    return false;
  }
  ctx_.steiner_nodes.insert(ctx_.steiner_nodes.end(), added.begin(), added.end());
  return true;
}

// Mends the pipe after `split_fan` by a walk through the new tets, up to node b or the untouched rest of the pipe.
bool edge_pipe::walk_segment_tets(std::size_t count) {
  const std::size_t rest = std::min(count + 2, size());
  const tet_id goal = rest < size() ? faces_[rest].tet() : no_id;
  stamp_marker& open = engine_.marks;
  open.mark_only(ctx_.new_tets);
  if (goal != no_id) open.mark(goal);

  const auto find_exit = [&](tet_id t, auto&& accept) -> std::optional<face_code> {
    for (unsigned side = 0; side < 4; ++side) {
      if (const face_code f{t, side}; engine_.across(f) != no_id && accept(f)) return f;
    }
    return std::nullopt;
  };
  const auto leads_on = [&](face_code f) { return open.is_marked(engine_.across(f)) && is_crossed(f); };
  const auto leads_to_end = [&](face_code f) { return holds_end(engine_.across(f)); };

  face_code_list& walked = ctx_.codes;
  walked.clear();
  for (tet_id t = engine_.across(faces_[0]); t != goal && !holds_end(t); t = engine_.across(walked.back())) {
    open.unmark(t);
    std::optional<face_code> exit = find_exit(t, leads_on);
    if (!exit && goal == no_id) exit = find_exit(t, leads_to_end);
    if (!exit || engine_.hard.has_face(engine_.face_nodes(*exit))) return false;
    walked.push_back(*exit);
  }
  erase(1, rest - 1);
  faces_.insert(faces_.begin() + 1, walked.begin(), walked.end());
  return true;
}

// Another walk may graze a hard face that the first one missed, and flips would destroy it.
bool edge_pipe::find_pipe_again() {
  if (get_edge_pipe() == crossing_search::lost) return false;
  ctx_.faces.clear();
  get_hard_faces(ctx_.faces);
  return ctx_.faces.empty();
}

}  // namespace vx7::korvex
