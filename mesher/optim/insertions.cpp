/*
 * Turns lists of tets into candidate sites, an edge's middle or a tet's centroid, and tries to
 * insert a node at each. Both passes fill the one site list in the context's scratch and hand it
 * to the same loop, which starts a new engine pass first, so that tets written earlier in that
 * loop are recognised as new and left alone. A site that fails at some step is passed over and the
 * loop goes on.
 */
#include "mesher/optim/insertions.hpp"

#include <optional>

#include "mesher/optim/selection.hpp"

namespace vx7::korvex {
namespace {

std::optional<sized_point> centroid_of(const optim_context& ctx, tet_id t) {
  constexpr tetra_weights quarters{0.25, 0.25, 0.25};
  const delaunay_mgr& engine = ctx.engine;
  const score_rule rule = ctx.rule();
  const tetra& nodes = engine.tets[t];
  // Zero, not empty: where the rule ignores lengths and some node has no positive size, nothing is
  // interpolated and the point still counts. Only an interpolation without a result gives up the
  // site.
  std::optional<double> size = 0;
  if (rule.weighs_lengths() || std::ranges::all_of(nodes, [&](node_id n) { return engine.sizes[n] > 0; })) {
    size = interpolate_in_tet(engine.sizes, nodes, quarters);
  }
  if (!size) return std::nullopt;
  return rule.with_background_size({point_from_barycentrics(engine.pos, nodes, quarters), *size});
}

/// The new node, if one was inserted. Its cavity must not reach the tets of an earlier insertion of the pass, so that
/// new nodes keep apart.
std::optional<node_id> insert_at_site(optim_context& ctx, const insertion_site& site) {
  delaunay_mgr& engine = ctx.engine;
  edge_shell& seeds = ctx.scratch.shell;
  if (site.edge) {
    walk_shell(engine, engine.edge_nodes({site.tet, *site.edge}), site.tet, seeds);
  } else {
    seeds.tets.assign(1, site.tet);
  }
  if (any_tetra_flagged(ctx.excluded_tets, seeds.tets)) return std::nullopt;
  const std::optional<sized_point> point =
      site.edge ? ctx.rule().edge_middle(engine.edge_nodes({site.tet, *site.edge})) : centroid_of(ctx, site.tet);
  if (!point) return std::nullopt;

  const trial_node node(engine, *point);
  const insertion_cavity& cavity = engine.cavity;
  // The score is only tested for being there, not compared with the old one. This has to come
  // before the next check, which reads the cavity that it leaves in the engine.
  if (!ctx.evaluate_node_insertion(node.id(), seeds.tets, quality_floor)) return std::nullopt;
  if (std::ranges::any_of(cavity.tets, [&](tet_id t) { return engine.is_new(t); })) return std::nullopt;
  ctx.topo.reset_topo_quality(node.id());
  if (!ctx.commit(cavity.tets, cavity.star, ctx.scratch.qualities)) return std::nullopt;
  return node.id();
}

void insert_at_sites(optim_context& ctx, std::vector<insertion_site>& sites, tet_list& tets, node_budget& budget,
                     node_list& new_nodes) {
  if (sites.empty()) return;
  random_shuffle(sites, ctx.engine.random);
  ++ctx.engine.pass;
  for (const insertion_site& site : sites) {
    if (budget.exhausted()) break;
    // An earlier insertion may have rewritten this slot, and the site's edge number would then
    // name an edge of another tet.
    if (ctx.engine.is_new(site.tet)) continue;
    if (const std::optional<node_id> node = insert_at_site(ctx, site)) {
      // Only a node that went in costs budget; refused sites are free.
      budget.spend();
      new_nodes.push_back(*node);
    }
  }
  remove_new_tets(ctx.engine, tets);
}

}  // namespace

void insert_on_tet_edges(optim_context& ctx, tet_list& tets, bool centroids, node_budget& budget,
                         node_list& new_nodes) {
  // Not a slip for `||`: either alone leaves nothing to do, but only both together spare the task its poll.
  if ((tets.empty() && budget.exhausted()) || ctx.task.check_interrupt()) return;
  std::vector<insertion_site>& sites = ctx.scratch.sites;
  sites.clear();
  for (const tet_id t : tets) {
    const std::size_t before = sites.size();
    for (unsigned edge = 0; edge < 6; ++edge) {
      if (!ctx.engine.hard.has_edge(ctx.engine.edge_nodes({t, edge}))) sites.push_back({t, edge});
    }
    // The list has not grown, so all six edges of this tet are hard.
    if (centroids && sites.size() == before) sites.push_back({t, std::nullopt});
  }
  insert_at_sites(ctx, sites, tets, budget, new_nodes);
}

void insert_in_neighbor_tets(optim_context& ctx, tet_list& tets, double min_quality, node_budget& budget,
                             node_list& new_nodes) {
  std::vector<insertion_site>& sites = ctx.scratch.sites;
  sites.clear();
  for (const tet_id t : tets) {
    for (unsigned side = 0; side < 4; ++side) {
      const tet_id other = ctx.engine.across({t, side});
      // On the hull `other` is no_id, so the face is tested before `other` serves as an index.
      if (is_passable(ctx, {t, side}) && ctx.engine.qualities[other] >= min_quality) {
        sites.push_back({other, std::nullopt});
      }
    }
  }
  insert_at_sites(ctx, sites, tets, budget, new_nodes);
}

}  // namespace vx7::korvex
