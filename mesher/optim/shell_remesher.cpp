/*
 * Removes an edge by retriangulating the ring around it. Three entry points differ only in the
 * merit they give a triangulation; a `pattern_search` made for each call does the enumeration.
 * `for_each_valid` writes a passing candidate into the remesher's own buffers and calls the
 * visitor, which reads them through `tets()` and `new_edges()` and may call `choose()`. `deliver`
 * must come last: it restores the chosen candidate if a later one has overwritten it, and marks it
 * excluded.
 */
#include "mesher/optim/shell_remesher.hpp"

namespace vx7::korvex {

/// Goes through the triangulations of one ring whose tets are all above a floor. They share their triangles, so each
/// triangle is measured only once, and only when it is met.
class shell_remesher::pattern_search {
 public:
  pattern_search(shell_remesher& remesher, const edge2& edge, std::span<const node_id> ring, double floor)
      : remesher_(remesher), edge_(edge), ring_(ring), floor_(floor), tables_(ring_triangulation_tables(ring.size())) {}

  /// Calls `visit` with the worst quality of each triangulation that passes and is not excluded, until it answers
  /// false. During the call the remesher holds that triangulation. Those that fail are excluded.
  template <class Visit>
  void for_each_valid(pattern_mask& excluded, Visit visit) {
    // The counter is a member so that `choose()`, called from inside the visitor, knows which
    // triangulation is meant.
    for (current_ = 0; current_ < tables_.patterns.size(); ++current_) {
      if ((excluded & bit(current_)) != 0) continue;
      if (!check_shell_pattern(tables_.patterns[current_])) {
        excluded |= bit(current_);
        continue;
      }
      build_shell_tets(current_);
      if (!visit(lowest_quality(remesher_.qualities()))) return;
    }
  }

  /// Prefers the triangulation being visited to those before it.
  void choose() { chosen_ = current_; }

  /// Leaves the choice, if there is one, in the remesher, and excludes it.
  bool deliver(pattern_mask& excluded) {
    if (!chosen_) return false;
    // Visiting goes on after a choice, so the buffers may hold a later candidate: if 0 was chosen
    // and 2 built last, 0 is built again. `built_` is meaningful here, since a choice can only
    // follow a build.
    if (*chosen_ != built_) build_shell_tets(*chosen_);
    excluded |= bit(*chosen_);
    return true;
  }

 private:
  // Serves triangle and triangulation indices alike, so both must stay below 64.
  static constexpr std::uint64_t bit(std::size_t i) { return std::uint64_t{1} << i; }

  std::span<const std::uint8_t> triangles_of(const ring_pattern& pattern) const {
    return {pattern.triangles.data(), ring_.size() - 2};
  }

  // The ends of the edge lie on opposite sides of the triangle. Putting one last and the other
  // first gives both tets the same orientation without reordering the triangle.
  std::array<tetra, 2> tets_on(std::size_t triangle) const {
    const auto [p, q, r] = tables_.triangles[triangle];
    return {{{ring_[p], ring_[q], ring_[r], edge_[0]}, {edge_[1], ring_[p], ring_[q], ring_[r]}}};
  }

  bool check_shell_pattern(const ring_pattern& pattern) {
    for (const std::size_t triangle : triangles_of(pattern)) {
      if ((failed_ & bit(triangle)) != 0) return false;
    }
    // Measures only after the loop above has found no known failure, so one bad triangle rejects
    // later triangulations without computing any quality.
    for (const std::size_t triangle : triangles_of(pattern)) {
      if ((passed_ & bit(triangle)) == 0 && !check_triangle(triangle)) return false;
    }
    return true;
  }

  bool check_triangle(std::size_t triangle) {
    const std::array<tetra, 2> tets = tets_on(triangle);
    const auto passes = [&](unsigned side) {
      qualities_[triangle][side] = tetra_shape_quality(remesher_.store_.pos, tets[side]);
      return qualities_[triangle][side] > floor_;
    };
    // The second tet is not measured when the first fails, which leaves its quality unset. That
    // does no harm, as only triangulations whose triangles all passed are built.
    const bool good = passes(0) && passes(1);
    (good ? passed_ : failed_) |= bit(triangle);
    return good;
  }

  // Triangle i fills slots 2i and 2i + 1 of both tets and qualities, which keeps them parallel. A
  // ring of 5 gives 3 triangles, 6 tets and 2 new edges; a ring of 3 gives no new edge.
  void build_shell_tets(std::size_t index) {
    const ring_pattern& pattern = tables_.patterns[index];
    const std::size_t count = remesher_.triangle_count_ = ring_.size() - 2;
    for (std::size_t i = 0; i < count; ++i) {
      std::ranges::copy(tets_on(pattern.triangles[i]), &remesher_.tets_[2 * i]);
      std::ranges::copy(qualities_[pattern.triangles[i]], &remesher_.qualities_[2 * i]);
    }
    for (std::size_t i = 0; i + 1 < count; ++i) {
      remesher_.edges_[i] = {ring_[pattern.diagonals[i][0]], ring_[pattern.diagonals[i][1]]};
    }
    built_ = index;
  }

  shell_remesher& remesher_;
  const edge2 edge_;
  const std::span<const node_id> ring_;
  const double floor_;
  const ring_tables tables_;

  std::uint64_t passed_ = 0, failed_ = 0;                            ///< By triangle.
  std::array<std::array<double, 2>, max_ring_triangles> qualities_;  ///< Set for the triangles that passed.
  std::size_t current_ = 0, built_ = 0;
  std::optional<std::size_t> chosen_;
};

std::optional<double> shell_remesher::remove_edge(const edge2& edge, std::span<const node_id> ring, double floor,
                                                  double score_to_beat, const score_rule& rule, topo_reference& shell) {
  pattern_search search(*this, edge, ring, floor);
  pattern_mask excluded = 0;
  double best = score_to_beat;
  std::optional<double> best_factor;
  search.for_each_valid(excluded, [&](double score) {
    if (rule.weighs_lengths()) {
      double length = 1;
      for (const edge2& e : new_edges()) length = std::min(length, length_quality(rule.metric_edge_length(e)));
      score = weighted_quality(score, length, rule.weight);
      // The bound depends on the number of tets alone, which is the same for every triangulation
      // of one ring, so one computation serves the whole search.
      if (!best_factor) best_factor = shell.upper_bound(tets().size());
      // Skips the costly factor when even the bound cannot win: with a best of 0.5 and a bound of
      // 1.2, a score of 0.4 reaches at most 0.48.
      if (!(*best_factor * score > best)) return true;
      score *= shell.topo_factor(tets());
    }
    if (score > best) {
      best = score;
      search.choose();
    }
    return true;
  });
  if (!search.deliver(excluded)) return std::nullopt;
  return best;
}

bool shell_remesher::remove_edge_for_recovery(const edge2& edge, std::span<const node_id> ring,
                                              pattern_mask& excluded) {
  pattern_search search(*this, edge, ring, quality_floor);
  std::pair<std::ptrdiff_t, double> best{0, 0};
  search.for_each_valid(excluded, [&](double quality) {
    const auto is_hard = [&](const edge2& e) { return store_.hard.has_edge(e); };
    // Pairs compare by their first member first, so one hard edge with quality 0.2 beats none with
    // 0.9.
    if (const std::pair merit{std::ranges::count_if(new_edges(), is_hard), quality}; merit > best) {
      best = merit;
      search.choose();
    }
    return true;
  });
  return search.deliver(excluded);
}

bool shell_remesher::remove_edge_by_quality(const edge2& edge, std::span<const node_id> ring, pattern_mask& excluded) {
  pattern_search search(*this, edge, ring, quality_floor);
  search.for_each_valid(excluded, [&](double) {
    search.choose();
    // Stops at the first that passes. Those before it are excluded by now, so the next call with
    // the same mask goes on behind it.
    return false;
  });
  return search.deliver(excluded);
}

}  // namespace vx7::korvex
