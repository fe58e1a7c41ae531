#include "mesher/refine/candidate_clusters.hpp"

#include <numeric>
#include <optional>

#include "delaunay/search/kd_tree.hpp"

namespace vx7::korvex {
namespace {

using candidate_id = std::uint32_t;

/// A candidate with a number to sort it by.
struct ranked_candidate {
  double rank;
  candidate_id id;

  friend auto operator<=>(const ranked_candidate&, const ranked_candidate&) = default;
};

/// A candidate merged with its nearest neighbours.
struct cluster {
  sized_point centre;
  std::size_t neighbor_count;
  double score;  ///< Each member adds from 1, at the centre, down to 1/2 at the radius.

  double members() const { return static_cast<double>(neighbor_count + 1); }
  double tightness() const { return score / members(); }
};

std::vector<vec3> positions_of(const candidate_list& candidates) {
  std::vector<vec3> positions;
  positions.reserve(candidates.size());
  for (const sized_point& p : candidates) positions.push_back(p.point);
  return positions;
}

node_list first_ids(std::size_t count) {
  node_list ids(count);
  std::iota(ids.begin(), ids.end(), 0U);
  return ids;
}

class clustering {
 public:
  clustering(background_locator& field, const candidate_list& candidates, double radius)
      : field_(field),
        candidates_(candidates),
        radius_(radius),
        positions_(positions_of(candidates)),
        tree_(positions_, first_ids(candidates.size())),
        alive_(candidates.size(), true) {}

  candidate_list run() {
    candidate_list result;
    const std::vector<ranked_candidate> crowded = pass_lone_candidates(result);
    for (const cluster& c : merge_candidates(crowded)) result.push_back(c.centre);
    return result;
  }

 private:
  /// Appends to `result` the candidates that have no neighbours but copies of themselves, and returns the others, those
  /// with the nearest neighbours first.
  std::vector<ranked_candidate> pass_lone_candidates(candidate_list& result) {
    std::vector<ranked_candidate> crowded;
    for (candidate_id i = 0; i < candidates_.size(); ++i) {
      if (!alive_[i]) continue;
      find_close_candidates(i);
      double sum = 0;
      for (const ranked_candidate& n : neighbors_) sum += sqr(n.rank);
      const double spread = neighbors_.empty() ? 0 : sum / static_cast<double>(neighbors_.size());
      if (spread >= base_tolerance) {
        crowded.push_back({spread, i});
      } else {
        result.push_back(candidates_[i]);
        retire(i, neighbors_.size());
      }
    }
    std::sort(crowded.begin(), crowded.end());
    return crowded;
  }

  /// The best cluster around each candidate that is not used up by then, the tightest first.
  std::vector<cluster> merge_candidates(std::span<const ranked_candidate> crowded) {
    constexpr double exclusive_tightness = 0.8;

    std::vector<cluster> clusters;
    for (const ranked_candidate& candidate : crowded) {
      if (!alive_[candidate.id]) continue;
      const cluster& best = clusters.emplace_back(best_cluster(candidate.id));
      if (best.neighbor_count > 0 && best.score > exclusive_tightness * best.members()) {
        retire(candidate.id, best.neighbor_count);
      }
    }
    std::stable_sort(clusters.begin(), clusters.end(),
                     [](const cluster& a, const cluster& b) { return a.tightness() > b.tightness(); });
    return clusters;
  }

  /// Takes in one neighbour after another while that raises the score; the very near ones go in together.
  cluster best_cluster(candidate_id i) {
    constexpr double very_near = 0.15;

    find_close_candidates(i);
    std::size_t available = 0, near = 0;
    for (; available < neighbors_.size() && alive_[neighbors_[available].id]; ++available) {
      near += neighbors_[available].rank < very_near;
    }
    cluster best{candidates_[i], near, 1};
    for (std::size_t count = std::max<std::size_t>(near, 1); count <= available; ++count) {
      const std::optional<cluster> merged = cluster_merge_score(i, count);
      if (!merged || merged->score <= best.score) break;
      best = *merged;
    }
    return best;
  }

  /// None when the centroid has no size, or a member is not within the radius of it.
  std::optional<cluster> cluster_merge_score(candidate_id i, std::size_t neighbor_count) {
    const auto others = std::span(neighbors_).first(neighbor_count);
    cluster merged{{}, neighbor_count, 0};
    vec3 sum = positions_[i];
    for (const ranked_candidate& n : others) sum += positions_[n.id];
    const vec3 centroid = sum / merged.members();

    tet_id hint = no_id;
    const std::optional<double> size = field_.interpolate_metric_chain(centroid, hint);
    if (!size) return std::nullopt;
    merged.centre = {centroid, *size};

    const auto admit = [&](candidate_id member) {
      const std::optional<double> length = field_.metric_distance(merged.centre, hint, candidates_[member], no_id);
      const double closeness = length ? sqr(radius_) / (sqr(*length) + sqr(radius_)) : 0;
      merged.score += closeness;
      return closeness > 0.5;
    };
    if (!admit(i)) return std::nullopt;
    for (const ranked_candidate& n : others) {
      if (!admit(n.id)) return std::nullopt;
    }
    return merged;
  }

  /// Fills `neighbors_` with the other candidates within the radius, used up or not, ranked by their distance.
  void find_close_candidates(candidate_id i) {
    const sized_point& p = candidates_[i];
    hits_.clear();
    tree_.collect_in_box(box3::around(p.point, p.size), hits_);
    neighbors_.clear();
    for (const candidate_id j : hits_) {
      if (j == i || candidates_[j].size == 0) continue;
      if (const double length = edge_length_ratio(p, candidates_[j]); length <= radius_)
        neighbors_.push_back({length, j});
    }
    std::sort(neighbors_.begin(), neighbors_.end());
  }

  /// Uses up a candidate and the first of `neighbors_`.
  void retire(candidate_id i, std::size_t neighbor_count) {
    alive_[i] = false;
    for (const ranked_candidate& n : std::span(neighbors_).first(neighbor_count)) alive_[n.id] = false;
  }

  background_locator& field_;
  const candidate_list& candidates_;
  double radius_;
  std::vector<vec3> positions_;
  kd_tree tree_;
  std::vector<bool> alive_;

  node_list hits_;
  std::vector<ranked_candidate> neighbors_;
};

}  // namespace

void cluster_candidate_nodes(background_locator& field, candidate_list& candidates, double radius) {
  candidates = clustering(field, candidates, radius).run();
}

}  // namespace vx7::korvex
