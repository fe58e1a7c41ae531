#include "mesher/refine/refinement_front.hpp"

#include <optional>

#include "mesher/refine/long_edges.hpp"
#include "mesher/refine/new_node_sizes.hpp"

namespace vx7::korvex {

void refinement_front::prepare_refine_pass(std::span<const node_id> new_nodes) {
  const std::span<const tet_id> new_tets = update_active_tets();
  const bool needs_sizes = !new_nodes.empty() && is_positive_finite(context_.target_metric);
  if (needs_sizes || engine_.has_background()) pass_mesh_.build(engine_, new_tets);

  close_new_tets(new_tets);
  give_up_old_front();
  if (engine_.has_background()) {
    mark_coarse_tets_in_background(new_tets);
  } else {
    mark_coarse_tets(new_tets);
  }
  collect_front_faces();

  if (faces_.empty() && context_.long_edge_flag) {
    for (const tet_id t : active_tets_) collect_long_edges(engine_, t, context_.length_upper_bound, long_edges_);
  }
  if (needs_sizes) default_new_node_sizes(engine_, context_, pass_mesh_, new_nodes);
  ++engine_.pass;
}

/// Returns the tets written since the last pass, which end the list. To the first pass the whole domain is new.
std::span<const tet_id> refinement_front::update_active_tets() {
  std::erase_if(active_tets_, [&](tet_id t) { return is_closed(t) || engine_.is_deleted(t); });

  // Not `std::partition`: the order of the new tets decides ties in the gradation.
  std::size_t unchanged = 0;
  for (tet_id& t : active_tets_) {
    if (!engine_.is_new(t)) std::swap(t, active_tets_[unchanged++]);
  }
  for (const tet_id t : free_slots_) {
    if (engine_.in_domain(t)) active_tets_.push_back(t);
  }
  for (tet_id t = known_slots_; t < engine_.tet_slots(); ++t) {
    if (engine_.in_domain(t)) active_tets_.push_back(t);
  }
  // A closed slot that was rewritten still has its bit, by which it is also taken only once.
  for (const tet_id t : written_tets_) {
    if (engine_.in_domain(t) && engine_.is_new(t) && closed_tets_.erase(t)) active_tets_.push_back(t);
  }
  written_tets_.clear();
  return std::span(active_tets_).subspan(unchanged);
}

void refinement_front::lift_lock() {
  lock_lifted_ = true;
  for (tet_id t = 0; t < engine_.tet_slots(); ++t) {
    if (engine_.colors[t] == outside_color) outside_tets_.insert(t);
  }
}

/// Every tet starts closed, and those outside the domain stay so.
void refinement_front::close_new_tets(std::span<const tet_id> new_tets) {
  for (; known_slots_ < engine_.tet_slots(); ++known_slots_) closed_tets_.insert(known_slots_);
  closed_tets_.insert_list(new_tets);
  free_slots_.assign(engine_.tets.free_ids().begin(), engine_.tets.free_ids().end());
  for (const tet_id t : free_slots_) closed_tets_.erase(t);
}

/// Closes the front tets that no node replaced. Each pass thus adds a node or closes a tet, and the refinement ends.
void refinement_front::give_up_old_front() {
  for (const face_code f : faces_) {
    const bool given_up = !engine_.is_new(f.tet()) && closed_tets_.insert(f.tet());
    if (given_up && context_.long_edge_flag) {
      collect_long_edges(engine_, f.tet(), context_.length_upper_bound, long_edges_);
    }
  }
}

/// From the sizes at its ends an edge is measured so cheaply that to do it again for each of its tets costs less than
/// to list the edges.
void refinement_front::mark_coarse_tets(std::span<const tet_id> new_tets) {
  for (std::size_t i = 0; i < new_tets.size(); ++i) {
    engine_.prefetch_ahead(new_tets, i);
    const tet_id t = new_tets[i];
    for (unsigned k = 0; k < edge_corners.size(); ++k) {
      const edge2 e = engine_.edge_nodes({t, k});
      if (engine_.edge_length_ratio(e[0], e[1]) > context_.length_upper_bound && !engine_.hard.has_edge(e)) {
        closed_tets_.erase(t);
        break;
      }
    }
  }
}

/// In a background each length is a walk. An edge is measured once, and only if that may still open a tet.
void refinement_front::mark_coarse_tets_in_background(std::span<const tet_id> new_tets) {
  using local_id = pass_mesh::local_id;
  const double bound = context_.length_upper_bound;
  const auto is_long = [&](const edge2& e) {
    if (engine_.hard.has_edge(e)) return false;
    const std::optional<double> length =
        engine_.size_locator().metric_distance(engine_.sized_node(e[0]), engine_.sized_node(e[1]), bound);
    return length && *length > bound;
  };

  tet_list closed_shell;
  for (local_id i = 0; i < pass_mesh_.nodes.size(); ++i) {
    for (const local_id j : pass_mesh_.graph[i]) {
      if (j < i) continue;
      // A node in the middle of a hollow domain may be in most of its tets, so search around the other one.
      const bool around_i = pass_mesh_.node_tets[i].size() < pass_mesh_.node_tets[j].size();
      closed_shell.clear();
      for (const local_id t : pass_mesh_.node_tets[around_i ? i : j]) {
        if (holds(pass_mesh_.tets[t], around_i ? j : i) && is_closed(new_tets[t])) closed_shell.push_back(new_tets[t]);
      }
      if (closed_shell.empty() || !is_long({pass_mesh_.nodes[i], pass_mesh_.nodes[j]})) continue;
      for (const tet_id t : closed_shell) closed_tets_.erase(t);
    }
  }
}

void refinement_front::collect_front_faces() {
  keyed_faces_.clear();
  bool met_hard_face = false;
  for (const tet_id t : active_tets_) {
    if (is_closed(t)) continue;
    for (unsigned side = 0; side < 4; ++side) {
      const face_code f{t, side};
      if (!is_closed(engine_.across(f))) {
        if (!hard_front_ || !engine_.hard.has_face(engine_.face_nodes(f))) continue;
        met_hard_face = true;
      }
      keyed_faces_.push_back({smallest_first(engine_.face_nodes(f))[0], f});
    }
  }
  hard_front_ = met_hard_face;

  // Nodes with close ids lie close together, so the candidates, and the nodes made of them, do too.
  std::sort(keyed_faces_.begin(), keyed_faces_.end());
  faces_.clear();
  for (const keyed_face& keyed : keyed_faces_) faces_.push_back(keyed.face);
}

}  // namespace vx7::korvex
