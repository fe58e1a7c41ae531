/*
 * Takes lengths and sizes from the background where the rule asks for it and gets an answer, and
 * otherwise from the nodes.
 */
#include "mesher/optim/score_rule.hpp"

namespace vx7::korvex {

double score_rule::metric_edge_length(const edge2& e) const {
  if (background_sizes) {
    const std::optional<double> length = engine.size_locator().metric_length(engine.pos[e[0]], engine.pos[e[1]]);
    if (length && *length != 0) return *length;
  }
  return engine.edge_length_ratio(e[0], e[1]);
}

std::optional<double> score_rule::background_size(const vec3& p) const {
  if (!background_sizes || !engine.has_background()) return std::nullopt;
  tet_id hint = no_id;
  return engine.size_locator().interpolate_metric_chain(p, hint);
}

sized_point score_rule::edge_middle(const edge2& e) const {
  const sized_point a = engine.sized_node(e[0]), b = engine.sized_node(e[1]);
  // When only shape counts and an end has no size, the plain middle serves with size 0, which a
  // background size still replaces.
  const bool sized = weighs_lengths() || (a.size > 0 && b.size > 0);
  return with_background_size(sized ? metric_midpoint(a, b) : sized_point{(a.point + b.point) * 0.5, 0});
}

}  // namespace vx7::korvex
