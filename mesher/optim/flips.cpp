#include "mesher/optim/flips.hpp"

#include <optional>

#include "delaunay/mesh/flip_2_3.hpp"
#include "mesher/optim/selection.hpp"

namespace vx7::korvex {
namespace {

/// A tet is flat when its surface is at most this many times one of its faces: 1 + sqrt(2), against 4 for the regular
/// tet and 2 for one without volume.
constexpr double flat_surface_ratio = 2.414213562373095;

/// A large face of a flat tet that may be flipped. Where there are two, chance decides.
std::optional<face_code> find_large_face(optim_context& ctx, tet_id t) {
  std::array<double, 4> areas{};
  double surface = 0;
  for (unsigned side = 0; side < 4; ++side) {
    areas[side] = triangle_area2(ctx.engine.pos, ctx.engine.face_nodes({t, side}));
    surface += areas[side];
  }
  const unsigned first = ctx.engine.walk_bits.draw();
  for (unsigned turn = 0; turn < 4; ++turn) {
    const face_code face(t, (first + turn) % 4);
    if (areas[face.side()] * flat_surface_ratio >= surface && is_passable(ctx, face)) return face;
  }
  return std::nullopt;
}

/// The ratio by which the score grew, if the flip was made.
std::optional<double> flip_face(optim_context& ctx, face_code face, const flip_pass& pass) {
  const delaunay_mgr& engine = ctx.engine;
  const face_code behind = engine.mirror(face);
  const edge2 new_edge{engine.apex(face), engine.apex(behind)};
  if (pass.no_clamped_edges && engine.hard.all_nodes_hard(new_edge)) return std::nullopt;

  const std::array region{face.tet(), behind.tet()};
  tet_block& block = ctx.scratch.block;
  std::vector<double>& qualities = ctx.scratch.qualities;
  block.clear();
  qualities.clear();
  const double before = engine.min_stored_quality(region);
  const double floor = std::max(before * pass.quality_factor, quality_floor);
  if (!try_flip_2_3(engine, face, floor, block, qualities)) return std::nullopt;

  const double after = lowest_quality(qualities) * topo_reference(ctx.topo, region).topo_factor(block);
  if (!(after >= before * pass.gain_factor) || !ctx.commit(region, block, qualities)) return std::nullopt;
  return after / before;
}

}  // namespace

bool try_flip_2_3(const mesh_store& store, face_code face, double floor, tet_block& block,
                  std::vector<double>& qualities) {
  // A tet that touches both has the new edge already.
  const face_code behind = store.mirror(face);
  for (const tet_id other : store.neighbors[face.tet()]) {
    if (other != no_id && holds(store.neighbors[behind.tet()], other)) return false;
  }

  const flip_2_3 flip = measure_flip_2_3(store, face);
  if (!std::ranges::all_of(flip.qualities, [&](double value) { return value > floor; })) return false;
  // Which slot each tet takes shapes all that follows. Tet 2 is the one at ab.
  for (const unsigned i : {2U, 0U, 1U}) {
    block.push_back(flip.tets[i]);
    qualities.push_back(flip.qualities[i]);
  }
  return true;
}

/// The host is asked whether to stop after so many tets: a few milliseconds of work.
constexpr std::uint32_t tets_between_polls = 2000;

double flip_flat_tets(optim_context& ctx, tet_list& tets, const flip_pass& pass) {
  double best_gain = 1;
  if (tets.empty() || ctx.task.check_interrupt()) return best_gain;

  ++ctx.engine.pass;
  interrupt_poll poll(ctx.task, tets_between_polls);
  for (const tet_id t : tets) {
    if (poll.stop()) break;
    if (ctx.engine.is_new(t) || ctx.excluded_tets.contains(t)) continue;
    if (const std::optional<face_code> face = find_large_face(ctx, t)) {
      best_gain = std::max(best_gain, flip_face(ctx, *face, pass).value_or(1));
    }
  }
  remove_new_tets(ctx.engine, tets);
  return best_gain;
}

}  // namespace vx7::korvex
