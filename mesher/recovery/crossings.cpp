/*
 * Finds what blocks a missing edge or face by walking between neighbouring tets. For an edge, the
 * walk starts at the ball of its first node and collects crossed faces, whose sides are then
 * tested in turn. For a face, it starts from the shells of the sides and spreads around each
 * piercing edge. Both walks use their growing output list as the queue, and they overwrite scratch
 * lists of the context.
 */
#include "mesher/recovery/crossings.hpp"

#include "delaunay/geometry/proximity.hpp"

namespace vx7::korvex {

crossing_search get_edge_crossing_faces(recovery_context& ctx, const edge2& edge, double tol, at_hard_faces policy,
                                        face_code_list& faces) {
  delaunay_mgr& engine = ctx.engine;
  const auto add_if_crossed = [&](face_code f) {
    if (edge_face_intersect(engine.pos, engine.face_nodes(f), edge, tol)) faces.push_back(f);
  };

  faces.clear();
  get_ball(engine, edge[0], ctx.ball);
  for (const tet_id t : ctx.ball) {
    if (holds(engine.tets[t], edge[1])) return crossing_search::present;
  }
  // Only the face opposite the first node is tested in each tet, as these faces enclose the ball.
  for (const tet_id t : ctx.ball) add_if_crossed({t, position_of(engine.tets[t], edge[0])});
  if (faces.empty()) return crossing_search::lost;

  // The ball is still marked, so the search never turns back into it.
  for (std::size_t i = 0; i < faces.size(); ++i) {
    // Taken by value, because push_back may move the list during this step.
    const face_code f = faces[i];
    const tet_id next = engine.across(f);
    if (next == no_id || (policy == at_hard_faces::stop && engine.hard.has_face(engine.face_nodes(f)))) continue;
    if (!engine.marks.visit(next)) continue;
    for (unsigned side = 0; side < 4; ++side) {
      // Skips the face through which the walk came in.
      if (engine.neighbors[next][side] != f.tet()) add_if_crossed({next, side});
    }
  }
  return crossing_search::found;
}

crossing_search get_edge_crossing_edges(recovery_context& ctx, const edge2& edge, double tol, edge_list& crossing) {
  crossing.clear();
  const crossing_search search = get_edge_crossing_faces(ctx, edge, tol, at_hard_faces::go_on, ctx.codes);
  // Each face brings at most three distinct sides.
  ctx.seen_edges.init(3 * ctx.codes.size());
  for (const face_code f : ctx.codes) {
    for (const edge2& side : face_edges(ctx.engine.face_nodes(f))) {
      if (ctx.seen_edges.add(side) && edges_intersect(ctx.engine.pos, edge, side, tol)) crossing.push_back(side);
    }
  }
  return search;
}

crossing_search get_face_crossing_edges(recovery_context& ctx, const faceT3& face, double tol, edge_list& crossing) {
  delaunay_mgr& engine = ctx.engine;
  const node_list& ring = ctx.shell.ring;
  tet_list& holders = ctx.old_tets;  // A tet of each crossing edge, which spares the search for its shell.
  // The ring is cyclic: with 5 nodes, index 0 gives 4 and index 3 gives 2.
  const auto before = [&](std::size_t i) { return (i == 0 ? ring.size() : i) - 1; };
  const auto add_if_crossing = [&](const edge2& e, std::size_t shell_index) {
    if (!ctx.seen_edges.add(e) || !edge_face_intersect(engine.pos, face, e, tol)) return false;
    crossing.push_back(e);
    holders.push_back(ctx.shell.tets[shell_index]);
    return true;
  };

  crossing.clear();
  holders.clear();
  ctx.seen_edges.init();

  // The face leaves each of its sides through one tet, whose opposite edge pierces it.
  for (const edge2& side : face_edges(face)) {
    get_shell(engine, side, ctx.shell);
    // Just one side lacks face[0]. If its shell has that node on the ring, the face exists.
    if (!holds(side, face[0]) && std::find(ring.begin(), ring.end(), face[0]) != ring.end()) {
      return crossing_search::present;
    }
    for (std::size_t i = 0; ctx.shell.closed && i < ring.size(); ++i) {
      if (add_if_crossing({ring[before(i)], ring[i]}, before(i))) break;
    }
  }
  if (crossing.empty()) return crossing_search::lost;

  for (std::size_t k = 0; k < crossing.size(); ++k) {
    const edge2 e = crossing[k];
    walk_shell(engine, e, holders[k], ctx.shell);
    // An open shell ends the search, and the edges found so far stay in the list.
    if (!ctx.shell.closed) return crossing_search::lost;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      // Over a full round, these three calls offer every edge of the shell's tets except e itself;
      // seen_edges drops repeats.
      add_if_crossing({e[0], ring[i]}, before(i));
      add_if_crossing({ring[i], e[1]}, before(i));
      add_if_crossing({ring[before(i)], ring[i]}, before(i));
    }
  }
  return crossing_search::found;
}

}  // namespace vx7::korvex
