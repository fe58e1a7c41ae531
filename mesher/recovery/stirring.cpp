/*
 * Optimises the tets around each entity that is still missing, or scatters new nodes near it. The
 * tets around a face, edge or node are gathered into one shared zone, which is widened by rings,
 * then re-triangulated and rid of free nodes in repeated passes, and emptied before the next
 * entity. Gathering goes through scratch lists of the recovery context, so each search result is
 * copied into the zone before the next search of its kind. Insertion creates nodes in pairs, and
 * those the mesh accepts end up among the Steiner nodes of the context.
 */
#include "mesher/recovery/stirring.hpp"

#include "mesher/optim/delaunay_th4_reg.hpp"
#include "mesher/optim/selection.hpp"
#include "mesher/recovery/crossings.hpp"
#include "mesher/recovery/node_moves.hpp"

namespace vx7::korvex {
namespace {

// Levels 0 to 3 give one ring, and each further four levels add one, up to six from level 20 on.
constexpr unsigned levels_per_ring = 4, max_rings = 6;
constexpr unsigned levels_per_pass = 3, max_passes = 6;

// A pass did little when no shell gained this ratio and no more than one node in so many was affected.
constexpr double notable_gain = 5;
constexpr std::size_t negligible_share = 20;

/// Collects the tets around one entity after the other, and optimises them.
class zone_optimizer {
 public:
  // The tolerance is relative and grows with the square of the level: nine times `base_tolerance`
  // at level 3, zero at level 0. Each search multiplies it by a length of its own entity.
  zone_optimizer(recovery_context& ctx, optim_context& optim, unsigned level)
      : ctx_(ctx),
        engine_(ctx.engine),
        optim_(optim),
        relative_tol_(sqr(level) * base_tolerance),
        rings_(std::min(level / levels_per_ring + 1, max_rings)),
        passes_(std::min(level / levels_per_pass + 1, max_passes)) {}

  void around_face(const faceT3& face) {
    // Work on an earlier zone may have brought this face in already.
    if (ctx_.has_face(face)) return;
    const std::array<edge2, 3> sides = face_edges(face);
    // Edges that pierce the face are looked for only once all its sides exist; until then the zone
    // forms around the missing sides.
    if (std::all_of(sides.begin(), sides.end(), [&](const edge2& e) { return ctx_.has_edge(e); })) {
      add_pierced_face(face);
    } else {
      for (const edge2& e : sides) add_missing_edge(e);
    }
    optimize();
  }

  void around_edge(const edge2& edge) {
    add_missing_edge(edge);
    optimize();
  }

  void around_node(node_id node) {
    // A missing node has no ball of its own, so the tet at its position and the balls of that
    // tet's corners stand in for it.
    const tet_id t = engine_.locator.locate(engine_.pos[node], no_id, base_tolerance, ctx_.random_bits);
    if (t == no_id) return;
    zone_.push_back(t);
    for (const node_id n : engine_.tets[t]) add_ball(n);
    random_shuffle(zone_, ctx_.random);
    optimize();
  }

 private:
  void add_ball(node_id node) {
    get_ball_dfs(engine_, node, ctx_.ball);
    zone_.insert(zone_.end(), ctx_.ball.begin(), ctx_.ball.end());
  }

  void add_shell(const edge2& edge) {
    get_shell(engine_, edge, ctx_.shell);
    zone_.insert(zone_.end(), ctx_.shell.tets.begin(), ctx_.shell.tets.end());
  }

  void add_missing_edge(const edge2& edge) {
    if (!engine_.in_mesh(edge[0]) || !engine_.in_mesh(edge[1])) return;
    const double tol = distance(engine_.pos[edge[0]], engine_.pos[edge[1]]) * relative_tol_;
    // A side that exists ends here and adds nothing, so `around_face` can pass all three.
    if (get_edge_crossing_faces(ctx_, edge, tol, at_hard_faces::stop, ctx_.codes) == crossing_search::present) return;
    for (const face_code f : ctx_.codes) zone_.push_back(f.tet());
    for (const node_id end : edge) add_ball(end);
  }

  void add_pierced_face(const faceT3& face) {
    const auto [l0, l1, l2] = triangle_sqr_edge_lengths(engine_.pos, face);
    get_face_crossing_edges(ctx_, face, std::sqrt(std::max({l0, l1, l2})) * relative_tol_, ctx_.crossing);
    for (const edge2& e : ctx_.crossing) add_shell(e);
    // The sides have shells to collect because `around_face` comes here only when all three are in
    // the mesh.
    for (const edge2& side : face_edges(face)) {
      add_shell(side);
      add_ball(side[0]);
    }
  }

  /// Works from the rim of the zone inwards, and leaves it empty.
  void optimize() {
    grow_tet_rings_limited(optim_, zone_, rings_, engine_.tet_slots());
    std::reverse(zone_.begin(), zone_.end());
    free_nodes_.clear();
    engine_.marks.next();
    collect_tetras_nodes(engine_, zone_, free_nodes_);
    ctx_.keep_free_nodes(free_nodes_);

    for (unsigned pass = 0; pass < passes_ && !zone_.empty(); ++pass) {
      // New tets take over the ids of the old ones, so the zone stays about where it was.
      unchanged_ = zone_;
      const double gain = regularize_elements(optim_, unchanged_, edge_pass::removals(worthwhile_gain));
      // Removal comes before relocation: it shortens the list to the nodes still in the mesh, and
      // the tets it deletes must leave the zone before the next pass.
      const std::size_t removed = remove_steiner_nodes(ctx_, free_nodes_);
      keep_live_tetras(engine_, zone_);
      const std::size_t moved = relocate_nodes(ctx_, free_nodes_);

      // Enough removals or a large gain earn another full pass, whatever the moves did.
      if (!is_negligible(removed) || !(gain < notable_gain)) continue;
      if (is_negligible(moved)) break;
      // With the step of the loop this uses up two passes, so six passes allow at most three
      // rounds of this kind.
      ++pass;  // Moves alone soon stop paying.
    }
    zone_.clear();
  }

  // With 40 free nodes left, 2 are negligible (2 * 20 <= 40) and 3 are not. With none left, a
  // count of 0 is negligible, which lets the loop end.
  bool is_negligible(std::size_t nodes) const { return nodes * negligible_share <= free_nodes_.size(); }

  recovery_context& ctx_;
  delaunay_mgr& engine_;
  optim_context& optim_;
  const double relative_tol_;
  const unsigned rings_, passes_;
  tet_list zone_, unchanged_;
  node_list free_nodes_;
};

/// Adds a node at `p`, and one up to `reach` away from it on each axis.
void add_node_pair(recovery_context& ctx, vec3 p, double reach, node_list& nodes) {
  constexpr double two_per_word = 4.656612874161595e-10;  // 2 / (2^32 - 1)
  nodes.push_back(ctx.engine.add_node(p, 0));
  // A draw of 0 shifts the axis by -reach and the largest 32-bit draw by +reach. The first node is
  // already stored, so only the second one is displaced.
  for (unsigned axis = 0; axis < 3; ++axis) p[axis] += ctx.random.next() * reach * two_per_word - reach;
  nodes.push_back(ctx.engine.add_node(p, 0));
}

}  // namespace

void optimize_recovery_zones(recovery_context& ctx, optim_context& optim, const missing_entities& missing,
                             unsigned level) {
  zone_optimizer zones(ctx, optim, level);
  for (const faceT3& f : missing.faces.pending) zones.around_face(f);
  for (const edge2& e : missing.edges.pending) zones.around_edge(e);
  for (const node_id n : missing.nodes) zones.around_node(n);
  // The zones free Steiner nodes through their own lists, so the list of the context must drop
  // those that are gone.
  keep_nodes_in_mesh(ctx.engine, ctx.steiner_nodes);
}

void insert_random_nodes(recovery_context& ctx, const missing_entities& missing) {
  delaunay_mgr& engine = ctx.engine;
  const point_array& pos = engine.pos;
  node_list nodes;
  for (const faceT3& f : missing.faces.pending) {
    const double w0 = random_real(ctx.random), w1 = random_real(ctx.random);
    const vec3 p = w0 * pos[f[0]] + w1 * pos[f[1]] + (1 - (w0 + w1)) * pos[f[2]];
    add_node_pair(ctx, p, triangle_perimeter(pos, f), nodes);
  }
  for (const edge2& e : missing.edges.pending) {
    add_node_pair(ctx, lerp_nodes(pos, e, random_real(ctx.random)), distance(pos[e[0]], pos[e[1]]), nodes);
  }

  // Mixes the nodes of faces and edges, which would otherwise go in grouped by entity.
  random_shuffle(nodes, ctx.random);
  settle_each(nodes, [&](node_id n) {
    const bool rejected = !engine.insert_node(n, {.retry = true});
    if (rejected) engine.erase_node(n);
    return rejected;
  });
  relocate_nodes(ctx, nodes);
  // Registered last, so that the list receives the nodes that were inserted and later removals can
  // find them.
  ctx.steiner_nodes.insert(ctx.steiner_nodes.end(), nodes.begin(), nodes.end());
}

}  // namespace vx7::korvex
