#include "mesher/recovery/edge_removal.hpp"

#include <optional>

#include "delaunay/geometry/exact.hpp"
#include "delaunay/geometry/proximity.hpp"

namespace vx7::korvex {
namespace {

/// What a re-triangulation would do for the missing entity.
enum class pattern_effect { obstructs, harmless, completes };

enum class removal { done, completed, refused, on_boundary };

/// For an edge on the boundary of the mesh between two faces of it on one plane, as on a flat side of a point set's
/// hull: the shell turned from one of those faces to the other, as a closed one turns, and the tet of no volume between
/// them that closes it. None for any other edge of the boundary.
std::optional<tetra> close_on_flat_boundary(const mesh_store& store, const edge2& edge, edge_shell& shell) {
  const auto starts_there = [&](tet_id t) {
    const tetra& corners = store.tets[t];
    return store.neighbors[t][other_corners(position_of(corners, edge[0]), position_of(corners, edge[1]))[0]] == no_id;
  };
  walk_shell(store, edge, *std::ranges::find_if(shell.tets, starts_there), shell);
  if (shell.ring.size() < 3) return std::nullopt;
  const tetra cap{edge[0], edge[1], shell.ring.front(), shell.ring.back()};
  const point_span pos = store.pos;
  if (orient_sign(pos[cap[0]], pos[cap[1]], pos[cap[2]], pos[cap[3]]) != 0) return std::nullopt;
  return cap;
}

/// `judge` rates the remesher's current choice for `ctx.shell`.
template <class Judge>
removal remove_crossing_edge(recovery_context& ctx, const edge2& edge, Judge judge) {
  get_shell(ctx.engine, edge, ctx.shell);
  if (ctx.shell.tets.empty()) return removal::done;
  std::optional<tetra> cap;
  if (!ctx.shell.closed && !(cap = close_on_flat_boundary(ctx.engine, edge, ctx.shell))) return removal::on_boundary;
  const std::span<const tetra> flat = cap ? std::span<const tetra>(&*cap, 1) : std::span<const tetra>();

  for (pattern_mask tried = 0; ctx.remesher.remove_edge_for_recovery(edge, ctx.shell.ring, tried);) {
    const pattern_effect effect = judge();
    if (effect == pattern_effect::obstructs) continue;
    if (ctx.engine.replace_tetras(ctx.shell.tets, flat, ctx.remesher.tets(), ctx.remesher.qualities(), ctx.new_tets)) {
      return effect == pattern_effect::completes ? removal::completed : removal::done;
    }
  }
  return removal::refused;
}

template <class Judge>
bool remove_crossing_edges(recovery_context& ctx, edge_list& crossing, sweeps count, Judge judge) {
  for (;;) {
    removal last = removal::refused;
    const std::size_t removed = settle_each(crossing, [&](const edge2& e) {
      if (last == removal::done || last == removal::refused) last = remove_crossing_edge(ctx, e, judge);
      return last == removal::done;
    });
    if (last == removal::on_boundary) return false;
    if (last == removal::completed) crossing.clear();
    if (removed == 0 || count == sweeps::one) return true;
  }
}

template <std::size_t N>
bool touches(const edge2& e, const std::array<node_id, N>& entity) {
  return holds(entity, e[0]) || holds(entity, e[1]);
}

}  // namespace

bool recover_edge_by_edge_removal(recovery_context& ctx, edge_list& crossing, const edge2& missing, double tol,
                                  sweeps count) {
  return remove_crossing_edges(ctx, crossing, count, [&] {
    for (const edge2& e : ctx.remesher.new_edges()) {
      if (keys::edge::same(e, missing)) return pattern_effect::completes;
      if (!touches(e, missing) && edges_intersect(ctx.engine.pos, e, missing, tol)) return pattern_effect::obstructs;
    }
    return pattern_effect::harmless;
  });
}

bool recover_face_by_edge_removal(recovery_context& ctx, edge_list& crossing, const faceT3& missing, double tol,
                                  sweeps count) {
  return remove_crossing_edges(ctx, crossing, count, [&] {
    for (const edge2& e : ctx.remesher.new_edges()) {
      if (!touches(e, missing) && edge_face_intersect(ctx.engine.pos, missing, e, tol))
        return pattern_effect::obstructs;
    }
    const node_list& ring = ctx.shell.ring;
    const bool ring_is_face = ring.size() == 3 && compare_faces({ring[0], ring[1], ring[2]}, missing) != 0;
    return ring_is_face ? pattern_effect::completes : pattern_effect::harmless;
  });
}

}  // namespace vx7::korvex
