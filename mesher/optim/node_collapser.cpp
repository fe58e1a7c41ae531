/*
 * Tries a collapse by writing the target over the merged nodes in copies of the region's tets,
 * then scores what is left: the lowest shape quality, blended with edge lengths if the rule weighs
 * them, times the topological factor if there is a reference. Each trial overwrites the stored
 * tets and qualities, so they belong to the last one tried and may be a partial block after a
 * failure.
 */
#include "mesher/optim/node_collapser.hpp"

namespace vx7::korvex {

std::optional<double> node_collapser::collapse_quality_plain(node_id node, node_id target, std::span<const tet_id> ball,
                                                             double floor) {
  return collapse_quality({node, node}, target, {ball, floor, {engine_}, nullptr});
}

std::optional<double> node_collapser::collapse_quality(const edge2& merged, node_id target, const trial& terms) {
  if (!merge_node_in_tets(merged, target, terms)) return std::nullopt;
  double score = lowest_quality(qualities_);
  if (terms.rule.weighs_lengths()) score = terms.rule.blend_quality(score, min_edge_ratio(target, terms.region));
  if (terms.reference != nullptr) score *= terms.reference->topo_factor(tets_);
  if (!(score > quality_floor)) return std::nullopt;
  return score;
}

std::optional<double> node_collapser::try_collapse_to_neighbors(node_id node, std::span<const node_id> candidates,
                                                                std::size_t max_tries, const trial& terms,
                                                                double score_to_beat) {
  by_distance_.clear();
  for (const node_id other : candidates) {
    const double length = terms.rule.weighs_lengths() ? terms.rule.metric_edge_length({node, other})
                                                      : sqr_distance(engine_.pos[node], engine_.pos[other]);
    // Pairs compare by length and then by node id, so equal lengths still give a fixed order.
    by_distance_.emplace_back(sortable(length, max_double), other);
  }
  const std::size_t tries = std::min(max_tries, by_distance_.size());
  std::ranges::partial_sort(by_distance_, by_distance_.begin() + static_cast<std::ptrdiff_t>(tries));

  for (std::size_t i = 0; i < tries; ++i) {
    const std::optional<double> score = collapse_quality({node, node}, by_distance_[i].second, terms);
    if (score && *score > score_to_beat) return score;
  }
  return std::nullopt;
}

/// Builds and measures the tets that remain, as far as the first that is not above the floor.
bool node_collapser::merge_node_in_tets(const edge2& merged, node_id target, const trial& terms) {
  tets_.clear();
  qualities_.clear();
  for (const tet_id t : terms.region) {
    tetra nodes = engine_.tets[t];
    for (node_id& n : nodes) n = holds(merged, n) ? target : n;
    // With a merged into b, (a, b, c, d) becomes (b, b, c, d) and vanishes, while (a, c, d, e)
    // stays as (b, c, d, e).
    if (std::ranges::count(nodes, target) > 1) continue;

    const double quality = tetra_shape_quality(engine_.pos, nodes);
    // Negated so that a NaN quality fails too.
    if (!(quality > terms.floor)) return false;
    tets_.push_back(nodes);
    qualities_.push_back(quality);
  }
  return !tets_.empty();
}

/// The worst length quality of the edges that the merge gives to `target` and that it did not have in the region.
double node_collapser::min_edge_ratio(node_id target, std::span<const tet_id> region) {
  stamp_marker& joined = engine_.marks;
  // These marks are the engine's own, so a caller's earlier marks are lost whenever the rule
  // weighs lengths.
  joined.next();
  joined.mark(target);
  for (const tet_id t : region) {
    if (!holds(engine_.tets[t], target)) continue;
    for (const node_id n : engine_.tets[t]) joined.mark(n);
  }
  double worst = 1;
  // If (a, b, c, d) and (a, c, d, e) are the region and a goes into b, then c and d are marked
  // already and only the edge from b to e is measured.
  for (const node_id n : flat_ids(tets_)) {
    if (joined.visit(n)) worst = std::min(worst, length_quality(engine_.edge_length_ratio(target, n)));
  }
  return worst;
}

}  // namespace vx7::korvex
