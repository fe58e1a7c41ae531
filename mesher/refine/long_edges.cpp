/*
 * Edges are gathered tet by tet into a map keyed by their sorted node pair, and later turned into
 * cutting points together. Lengths are measured only while gathering; splitting reuses them. The
 * mesh may change in between, so splitting first drops the edges that no tet has any more.
 */
#include "mesher/refine/long_edges.hpp"

#include <optional>

namespace vx7::korvex {
namespace {

constexpr std::uint32_t min_pieces = 2;

/// Of the whole numbers on either side of `length`, the one that differs from it by the smaller ratio.
double nearest_piece_count(double length) {
  // The switch lies at the geometric mean of the two: 2.4 squared is 5.76, below 2 * 3, which
  // gives 2; 2.5 squared is 6.25, which gives 3.
  const double fewer = std::floor(length), more = fewer + 1;
  return sqr(length) > fewer * more ? more : fewer;
}

}  // namespace

void collect_long_edges(delaunay_mgr& engine, tet_id t, double bound, edge_value_map& long_edges) {
  for (unsigned k = 0; k < edge_corners.size(); ++k) {
    const edge2 e = sorted_edge(engine.edge_nodes({t, k}));
    if (engine.hard.has_edge(e) || long_edges.contains(e)) continue;
    const std::optional<double> length =
        engine.size_locator().metric_distance(engine.sized_node(e[0]), engine.sized_node(e[1]));
    if (length && *length > bound) long_edges.insert(e, *length);
  }
}

void split_long_edges(delaunay_mgr& engine, const edge_value_map& long_edges, node_budget budget,
                      candidate_list& points) {
  points.clear();
  if (long_edges.empty()) return;
  // Cutting into n pieces takes n - 1 points, so the total stays within the budget: 100 nodes for
  // 30 edges allow 3 pieces, at most 60 points.
  const auto max_pieces = static_cast<std::uint32_t>(budget.left() / long_edges.size());
  if (max_pieces < min_pieces) return;

  using long_edge = edge_value_map::item;
  std::vector<long_edge> edges;
  long_edges.for_each([&](const long_edge& e) {
    if (find_tetra_with_edge(engine, e.key) != no_id) edges.push_back(e);
  });
  // Equal lengths fall back to the key, so the order does not depend on the map's.
  std::sort(edges.begin(), edges.end(), [](const long_edge& e, const long_edge& f) {
    return e.value != f.value ? e.value > f.value : e.key < f.key;
  });

  for (const long_edge& e : edges) {
    edge_subdivision_points(engine.sized_node(e.key[0]), engine.sized_node(e.key[1]), e.value, max_pieces, points);
  }

  // A background need not be linear along an edge.
  if (!engine.has_background()) return;
  for (sized_point& p : points) {
    tet_id hint = no_id;
    p.size = engine.size_locator().interpolate_metric_chain(p.point, hint).value_or(p.size);
  }
}

void edge_subdivision_points(const sized_point& a, const sized_point& b, double length, std::uint32_t max_pieces,
                             candidate_list& points) {
  assert(length >= 0 && max_pieces >= min_pieces);
  const double pieces = std::clamp<double>(nearest_piece_count(length), min_pieces, max_pieces);
  // Three pieces give points at 1/3 and 2/3.
  for (std::uint32_t k = 1; k < pieces; ++k) points.push_back(metric_split_point(a, b, k / pieces));
}

}  // namespace vx7::korvex
