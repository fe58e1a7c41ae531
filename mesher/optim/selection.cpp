#include "mesher/optim/selection.hpp"

#include <bit>

namespace vx7::korvex {
namespace {

/// Below every quality, for a tet whose quality is NaN.
constexpr double unmeasurable = -2;

/// A tet and its quality in one integer that sorts like the pair (quality in single precision, id).
struct tet_key {
  static constexpr std::uint32_t sign_bit = 0x80000000;

  static std::uint64_t pack(double quality, tet_id t) {
    // Adding 0 turns -0 into +0, which has other bits.
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(sortable(quality, unmeasurable)) + 0.0F);
    return std::uint64_t{(bits & sign_bit) != 0 ? ~bits : bits | sign_bit} << 32 | t;
  }
  static tet_id tet(std::uint64_t key) { return static_cast<tet_id>(key); }
};

/// Keeps the `count` smallest keys, with the largest of them last.
void keep_smallest(std::vector<std::uint64_t>& keys, std::size_t count) {
  if (keys.size() <= count) return;
  std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(count - 1), keys.end());
  keys.resize(count);
}

struct ranked_edge {
  double rank;
  unsigned edge;
};

/// Turns the lengths of some edges of one tet, squared unless they are metric, into ranks that grow along `order`.
void rank_edges(std::span<ranked_edge> edges, edge_order order, bool metric) {
  if (order == edge_order::longest_first) {
    for (ranked_edge& e : edges) e.rank = -e.rank;
  } else if (order == edge_order::most_deviant_first) {
    double sum = 0;
    for (const ranked_edge& e : edges) sum += e.rank;
    const double scale = metric ? 1 : static_cast<double>(edges.size()) / sum;
    for (ranked_edge& e : edges) e.rank = length_quality(e.rank * scale);
  }
}

/// A stable sort that needs no memory and is safe with NaN.
void sort_by_rank(std::span<ranked_edge> edges) {
  for (std::size_t i = 1; i < edges.size(); ++i) {
    for (std::size_t j = i; j > 0 && edges[j].rank < edges[j - 1].rank; --j) std::swap(edges[j], edges[j - 1]);
  }
}

}  // namespace

void select_worst_tets(optim_context& ctx, double threshold, std::size_t count, tet_list& tets) {
  const delaunay_mgr& engine = ctx.engine;
  std::vector<std::uint64_t>& keys = ctx.scratch.tet_keys;
  keys.clear();
  tets.clear();
  if (count == 0) return;

  // Whenever there are twice too many, the better half goes and the threshold comes down: a later tet that is better
  // than the last one kept cannot come before it. Most tets then cost one comparison.
  for (tet_id t = 0; t < engine.tet_slots(); ++t) {
    engine.sweep_step(t);
    if (engine.qualities[t] > threshold || engine.is_deleted(t) || ctx.excluded_tets.contains(t)) continue;
    keys.push_back(tet_key::pack(engine.qualities[t], t));
    if (keys.size() / 2 < count) continue;
    keep_smallest(keys, count);
    threshold = std::min(threshold, engine.qualities[tet_key::tet(keys.back())]);
  }
  keep_smallest(keys, count);
  if (!interruptible_sort(keys, ctx.task)) return;
  for (const std::uint64_t key : keys) tets.push_back(tet_key::tet(key));
}

void grow_tet_rings_limited(optim_context& ctx, tet_list& tets, unsigned rings, std::size_t count) {
  stamp_marker& listed = ctx.engine.marks;
  listed.unique_by_stamp(tets);
  std::size_t next = 0;
  for (unsigned ring = 0; ring < rings && tets.size() < count; ++ring) {
    for (const std::size_t ring_end = tets.size(); next < ring_end; ++next) {
      for (unsigned side = 0; side < 4; ++side) {
        const face_code face(tets[next], side);
        const tet_id other = ctx.engine.across(face);
        if (is_passable(ctx, face) && listed.visit(other)) tets.push_back(other);
      }
    }
  }
}

void keep_tets_below_quality(const mesh_store& store, double threshold, tet_list& tets) {
  std::erase_if(tets, [&](tet_id t) { return !(store.qualities[t] <= threshold); });
}

void keep_all_hard_node_tets(const mesh_store& store, tet_list& tets) {
  std::erase_if(tets, [&](tet_id t) { return !store.hard.all_nodes_hard(store.tets[t]); });
}

void keep_all_hard_edge_tets(const mesh_store& store, tet_list& tets) {
  std::erase_if(tets, [&](tet_id t) {
    for (unsigned edge = 0; edge < 6; ++edge) {
      if (!store.hard.has_edge(store.edge_nodes({t, edge}))) return true;
    }
    return false;
  });
}

void collect_element_edges(optim_context& ctx, std::span<const tet_id> tets, edge_order order,
                           std::vector<edge_code>& edges) {
  const delaunay_mgr& engine = ctx.engine;
  const bool metric = ctx.rule().weighs_lengths();
  sorted_edge_set& met = ctx.scratch.edges_met;
  met.init(3 * tets.size());
  edges.clear();
  for (std::size_t i = 0; i < tets.size(); ++i) {
    engine.sweep_step(i);
    engine.prefetch_ahead(tets, i);
    const tet_id t = tets[i];
    std::array<ranked_edge, 6> fresh{};
    std::size_t count = 0;
    for (unsigned edge = 0; edge < 6; ++edge) {
      const auto [a, b] = sorted_edge(engine.edge_nodes({t, edge}));
      if (engine.hard.has_edge({a, b}) || !met.add({a, b})) continue;
      fresh[count++] = {metric ? engine.edge_length_ratio(a, b) : sqr_distance(engine.pos[a], engine.pos[b]), edge};
    }
    const std::span ranked(fresh.data(), count);
    rank_edges(ranked, order, metric);
    sort_by_rank(ranked);
    for (const ranked_edge& e : ranked) edges.push_back({t, e.edge});
  }
}

void get_clamped_edges(optim_context& ctx, std::vector<edge_code>& edges) {
  const delaunay_mgr& engine = ctx.engine;
  sorted_edge_set& met = ctx.scratch.edges_met;
  met.init();
  edges.clear();
  for (tet_id t = 0; t < engine.tet_slots(); ++t) {
    if (!engine.in_domain(t) || engine.hard.count_hard_nodes(engine.tets[t]) < 2) continue;
    for (unsigned edge = 0; edge < 6; ++edge) {
      const edge2 e = sorted_edge(engine.edge_nodes({t, edge}));
      if (engine.hard.all_nodes_hard(e) && !engine.hard.has_edge(e) && met.add(e)) edges.push_back({t, edge});
    }
  }
  const auto key = [&](edge_code e) { return std::pair(sortable(engine.qualities[e.tet], unmeasurable), e); };
  std::sort(edges.begin(), edges.end(), [&](edge_code e, edge_code f) { return key(e) < key(f); });
}

void get_free_nodes(optim_context& ctx, std::span<const tet_id> tets, node_list& nodes) {
  nodes.clear();
  ctx.engine.marks.next();
  collect_tetras_nodes(ctx.engine, tets, nodes);
  std::erase_if(nodes, [&](node_id n) { return ctx.frozen_nodes.contains(n); });
}

}  // namespace vx7::korvex
