/*
 * Turns the crowding of nodes, the number of tets and the hard nodes per tet into one factor that
 * multiplies a score. `start` measures the solid angle the domain offers at each node and what its
 * tets would ideally fill; `replace_topo_qualities` then keeps the filled part in step with the
 * mesh. A `topo_reference` measures its region once and weighs each candidate block against it,
 * using the `trial` field and the scratch lists of the shared score. An empty `nodes_` means
 * inactive.
 */
#include "mesher/optim/topo_score.hpp"

namespace vx7::korvex {
namespace {

constexpr float full_angle = 12.566371F;
/// Twenty tets around an inner node, as in an icosahedron.
constexpr float ideal_tet_angle = 0.62831855F;

/// What adding the largest number of tets that counts does to a score.
constexpr double count_base = 0.9;
/// The mean balance of a region counts for this many times its worst.
constexpr double mean_over_min = 2.5;

/// The corners that corner i sees, in right-handed order.
constexpr std::array<std::array<unsigned, 3>, 4> seen_corners{{{2, 1, 3}, {0, 2, 3}, {1, 0, 3}, {1, 2, 0}}};

std::size_t most_hard_nodes(const hard_entity_set& hard, std::span<const tetra> block) {
  std::size_t most = 0;
  for (const tetra& t : block) most = std::max(most, hard.count_hard_nodes(t));
  return most;
}

}  // namespace

void topo_score::start(double shape_weight, double level_base) {
  assert(level_base < 1);
  compute_topo_qualities();
  min_weight_ = shape_weight;
  mean_weight_ = mean_over_min * shape_weight;
  // The fourth root of 0.9, about 0.974 for each added tet: four more tets give 0.9, four fewer
  // about 1.11.
  const double per_tet = std::pow(count_base, 1.0 / max_change);
  for (int change = -max_change; change <= max_change; ++change) {
    count_factors_[change + max_change] = std::pow(per_tet, change);
    // Four more hard nodes give `level_base` itself. With a base of 0.5, one more gives about 0.84
    // and one fewer about 1.19.
    level_factors_[change + max_change] = std::pow(level_base, 0.25 * change);
  }
}

void topo_score::compute_topo_qualities() {
  nodes_.assign(store_.node_slots(), {});
  for (tet_id t = 0; t < store_.tet_slots(); ++t) {
    if (!store_.in_domain(t)) continue;
    const tetra& nodes = store_.tets[t];
    const std::array p{store_.pos[nodes[0]], store_.pos[nodes[1]], store_.pos[nodes[2]], store_.pos[nodes[3]]};
    for (unsigned i = 0; i < 4; ++i) {
      const auto [j, k, l] = seen_corners[i];
      nodes_[nodes[i]].available += static_cast<float>(solid_angle(p[i], p[j], p[k], p[l]));
      nodes_[nodes[i]].filled += ideal_tet_angle;
    }
  }
}

// A new node must pass through here before a block that holds it is weighed or announced, because
// `add_tets` indexes `nodes_` without growing it.
void topo_score::reset_topo_quality(node_id node) {
  if (!active()) return;
  if (node >= nodes_.size()) nodes_.resize(std::size_t{node} + 1);
  nodes_[node] = {.available = full_angle};
}

// Only `filled` moves. When three tets around an edge become two, each end of the edge goes from
// three tets to one and loses two ideal angles, while the ring nodes keep theirs.
void topo_score::replace_topo_qualities(std::span<const tetra> old, std::span<const tetra> block) {
  if (!active()) return;
  add_tets(old, &topo_quality::filled, -ideal_tet_angle);
  add_tets(block, &topo_quality::filled, ideal_tet_angle);
}

void topo_score::add_tets(std::span<const tetra> block, float topo_quality::*field, float angle) {
  for (const node_id n : flat_ids(block)) nodes_[n].*field += angle;
}

topo_score::balance topo_score::balance_of_region(float topo_quality::*field) const {
  double lowest = 1, sum = 0;
  for (const node_id n : region_nodes_) {
    const double filled = nodes_[n].*field, available = nodes_[n].available;
    // Too few and too many tets count alike: at an inner node, 10 tets and 40 tets both give 0.5.
    const double ratio = std::min(filled, available) / std::max(filled, available);
    lowest = std::min(lowest, ratio);
    sum += ratio;
  }
  return {lowest, sum / static_cast<double>(region_nodes_.size())};
}

double topo_score::weighted_ratio_factor(const balance& before, const balance& after) const {
  const auto growth = [](double from, double to, double weight) {
    // Equal values are answered at once, which also avoids dividing zero by zero.
    return from == to ? 1 : std::pow(to / from, weight);
  };
  return growth(before.min, after.min, min_weight_) * growth(before.mean, after.mean, mean_weight_);
}

double topo_score::look_up(const factor_table& table, std::size_t before, std::size_t after) {
  // Subtracts as signed numbers, since a drop would wrap around in unsigned ones. From 3 to 2
  // gives -1 and slot 3; from 10 to 2 is clamped to -4 and slot 0.
  const std::ptrdiff_t change = static_cast<std::ptrdiff_t>(after) - static_cast<std::ptrdiff_t>(before);
  return table[std::clamp<std::ptrdiff_t>(change, -max_change, max_change) + max_change];
}

/// Leaves the region's tets in the scratch of the score.
void topo_reference::measure() {
  // Gathered on every call, because other references share this scratch. The balance and the level
  // are kept in the reference and computed only once.
  gather_tetras(score_.store_, region_, score_.region_tets_);
  if (std::exchange(measured_, true)) return;
  get_tetras_nodes(score_.store_, score_.region_tets_, score_.region_nodes_);
  balance_ = score_.balance_of_region(&topo_score::topo_quality::filled);
  level_ = most_hard_nodes(score_.store_.hard, score_.region_tets_);
}

double topo_reference::topo_factor(std::span<const tetra> block) {
  if (!score_.active()) return 1;
  measure();
  constexpr auto trial = &topo_score::topo_quality::trial;
  get_tetras_nodes(score_.store_, block, score_.region_nodes_);
  for (const node_id n : score_.region_nodes_) score_.nodes_[n].trial = score_.nodes_[n].filled;
  score_.add_tets(block, trial, ideal_tet_angle);
  // This also touches nodes that the block lacks. Their `trial` is then meaningless but not read,
  // as the balance runs over the block's nodes, seeded just above.
  score_.add_tets(score_.region_tets_, trial, -ideal_tet_angle);

  return topo_score::look_up(score_.count_factors_, region_.size(), block.size()) *
         score_.weighted_ratio_factor(balance_, score_.balance_of_region(trial)) *
         topo_score::look_up(score_.level_factors_, level_, most_hard_nodes(score_.store_.hard, block));
}

double topo_reference::upper_bound(std::size_t count) {
  if (!score_.active()) return 1;
  measure();
  // The empty braces stand for a perfect balance, both ratios 1. With no hard node in any tet as
  // well, only the count is taken as it really is.
  return score_.weighted_ratio_factor(balance_, {}) * topo_score::look_up(score_.level_factors_, level_, 0) *
         topo_score::look_up(score_.count_factors_, region_.size(), count);
}

}  // namespace vx7::korvex
