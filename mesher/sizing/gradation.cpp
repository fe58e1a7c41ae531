#include "mesher/sizing/gradation.hpp"

#include <optional>

#include "delaunay/geometry/bracket_search.hpp"

namespace vx7::korvex {
namespace {

/// Hands out the worst violation first. Equal keys are common and their order shapes the mesh, so the heap is spelled
/// out here: the standard leaves that order to each library.
template <class Item>
class violation_queue {
 public:
  bool empty() const { return heap_.empty(); }

  void push(double severity, const Item& item) {
    constexpr double max_key = std::numeric_limits<float>::max();
    heap_.emplace_back();
    sift_up(heap_.size() - 1, {static_cast<float>(std::min(severity, max_key)), item});
  }

  Item pop() {
    const entry top = heap_.front(), last = heap_.back();
    heap_.pop_back();
    if (heap_.empty()) return top.item;
    std::size_t hole = 0;
    for (std::size_t child = 1; child < heap_.size(); child = 2 * hole + 1) {
      if (child + 1 < heap_.size() && !(heap_[child + 1].key < heap_[child].key)) ++child;
      heap_[hole] = heap_[child];
      hole = child;
    }
    sift_up(hole, last);
    return top.item;
  }

 private:
  struct entry {
    float key;
    Item item;
  };

  void sift_up(std::size_t hole, const entry& e) {
    for (; hole > 0 && heap_[(hole - 1) / 2].key < e.key; hole = (hole - 1) / 2) heap_[hole] = heap_[(hole - 1) / 2];
    heap_[hole] = e;
  }

  std::vector<entry> heap_;
};

/// A change by no more than this ratio is not worth making, which is also what ends both limiters.
constexpr double negligible_ratio = 1.000000000001;

/// By how much the size grows per unit of metric length along an edge: (larger / smaller)^(1 / metric length) - 1.
double size_growth(double size_a, double size_b, double length) {
  constexpr double max_exponent = 700;

  if (size_a == size_b) return 0;
  const double mean = log_mean(size_a, size_b);
  if (!(mean > 0)) return max_double;
  const double metric_length = length / mean;
  if (metric_length < base_tolerance) return max_double;
  if (!(metric_length < max_double)) return 0;

  const double a = size_a > 0 ? length / size_a : 0, b = size_b > 0 ? length / size_b : 0;
  const double exponent = std::log(a > b ? a / b : b / a) / metric_length;
  return exponent < max_exponent ? std::exp(exponent) - 1 : max_double;
}

/// The size at `fraction` of the way from one size to another; none when that is not a usable size.
std::optional<double> size_between(double from, double to, double fraction) {
  double size = 0;
  if (std::abs(fraction) < base_tolerance) {
    size = from;
  } else if (std::abs(fraction - 1) < base_tolerance) {
    size = to;
  } else if (from > 0 && to > 0) {
    size = from + fraction * (to - from);
  }
  if (size > 0 && std::isfinite(size)) return size;
  return std::nullopt;
}

class size_limiter {
 public:
  size_limiter(mesh_store& store, std::span<const node_id> nodes, const csr& graph,
               std::span<const std::uint32_t> seeds, double max_gradation)
      : store_(store), nodes_(nodes), graph_(graph), max_gradation_(max_gradation), states_(nodes.size()) {
    for (const vertex seed : seeds) states_[seed].is_seed = true;
  }

  void run() {
    for (vertex i = 0; i < states_.size(); ++i) {
      if (!states_[i].is_seed) continue;
      for (const vertex j : graph_[i]) {
        if (j > i || !states_[j].is_seed) check_edge(i, j);
      }
    }
    while (!queue_.empty()) {
      const steep_edge e = queue_.pop();
      const bool stale = states_[e.seed].changed_at > e.found_at || states_[e.other].changed_at > e.found_at;
      if (stale || !relax(e.seed, e.other)) continue;
      states_[e.seed].changed_at = ++clock_;
      for (const vertex j : graph_[e.seed]) check_edge(e.seed, j);
    }
  }

 private:
  using vertex = std::uint32_t;
  enum class trend : std::uint8_t { none, up, down };

  struct vertex_state {
    std::uint32_t changed_at = 0;
    bool is_seed = false;
    trend direction = trend::none;
  };

  struct steep_edge {
    vertex seed, other;
    std::uint32_t found_at;
  };

  /// A neighbour whose size cannot change.
  struct anchor {
    double size, distance;
  };

  /// A smaller move, as a fraction of the difference between two sizes, is not made.
  static constexpr double least_fraction = 0.001;

  double& size(vertex i) { return store_.sizes[nodes_[i]]; }
  double length(vertex i, vertex j) const { return distance(store_.pos[nodes_[i]], store_.pos[nodes_[j]]); }

  void check_edge(vertex seed, vertex other) {
    const double growth = size_growth(size(seed), size(other), length(seed, other));
    if (!(growth > max_gradation_)) return;
    queue_.push(growth, {seed, other, clock_});
    if (states_[other].is_seed) queue_.push(growth, {other, seed, clock_});
  }

  /// Moves the size of `seed` towards that of `other`. False when it stays as it was.
  bool relax(vertex seed, vertex other) {
    const double from = size(seed), to = size(other);
    const trend direction = to > from ? trend::up : trend::down;
    if (states_[seed].direction != trend::none && states_[seed].direction != direction) return false;

    const double needed = gradation_factor(from, to, length(seed, other));
    if (!(needed > least_fraction)) return false;
    const line_sample move = least_harmful_move(seed, to, needed);
    if (!(move.x > least_fraction) || !std::isfinite(move.value)) return false;

    const std::optional<double> new_size = size_between(from, to, move.x);
    if (!new_size || !(std::max(from, *new_size) / std::min(from, *new_size) > negligible_ratio)) return false;
    size(seed) = *new_size;
    states_[seed].direction = direction;
    return true;
  }

  /// The fraction of the way from one size to the other that leaves just the difference allowed over `edge_length`.
  double gradation_factor(double from, double to, double edge_length) const {
    return from == to ? 0 : 1 - std::log1p(max_gradation_) * edge_length / std::abs(to - from);
  }

  /// The fraction of the way to `goal`, at most `needed`, by which the seed moves, and the penalty that remains. A seed
  /// already at odds with its anchors settles for a compromise between them.
  line_sample least_harmful_move(vertex seed, double goal, double needed) {
    constexpr double tolerance = 0.001;

    anchors_.clear();
    for (const vertex j : graph_[seed]) {
      if (!states_[j].is_seed) anchors_.push_back({size(j), length(seed, j)});
    }
    const auto penalty = [&](double fraction) {
      const std::optional<double> trial = size_between(size(seed), goal, fraction);
      return trial ? gradation_penalty(*trial) : 0;
    };
    if (const double present = penalty(0); !is_positive_finite(present)) return {needed, present};
    const auto [from, to] = coarse_bracket(0, needed, penalty, std::less{});
    return bracket_search(from, to, penalty, std::less{}, tolerance, tolerance);
  }

  /// The sum of the squared excesses of growth between a seed of this size and its anchors.
  double gradation_penalty(double seed_size) const {
    constexpr double sqrt_max_double = 1.3407807929942596e154;

    double sum = 0;
    for (const anchor& a : anchors_) {
      const double excess = size_growth(seed_size, a.size, a.distance) - max_gradation_;
      if (excess >= sqrt_max_double) return max_double;
      if (excess > 0) sum += sqr(excess);
    }
    return sum;
  }

  mesh_store& store_;
  std::span<const node_id> nodes_;
  const csr& graph_;
  double max_gradation_;

  std::vector<vertex_state> states_;
  std::uint32_t clock_ = 0;  ///< Counts the changes. An edge found before one of its ends changed is out of date.
  violation_queue<steep_edge> queue_;
  std::vector<anchor> anchors_;
};

}  // namespace

void bound_size_gradation(mesh_store& store, std::span<const node_id> nodes, const csr& graph,
                          std::span<const std::uint32_t> seeds, double max_gradation) {
  if (!seeds.empty() && max_gradation < max_double) size_limiter(store, nodes, graph, seeds, max_gradation).run();
}

void limit_tet_gradation(const mesh_store& store, double factor, std::span<double> values) {
  struct tet_pair {
    tet_id dense, sparse;
  };
  violation_queue<tet_pair> queue;
  const auto volume = [&](tet_id t) { return tetra_volume6(store.pos, store.tets[t]); };
  const auto takes_part = [&](tet_id t) { return t != no_id && values[t] != 0; };
  const auto density_ratio = [&](tet_id t, tet_id u) { return (values[t] / volume(t)) / (values[u] / volume(u)); };
  const auto check_pair = [&](double ratio, const tet_pair& pair) {
    if (ratio > factor) queue.push(ratio, pair);
  };

  for (tet_id t = 0; t < store.tet_slots(); ++t) {
    if (!takes_part(t)) continue;
    for (const tet_id u : store.neighbors[t]) {
      if (u > t || !takes_part(u)) continue;
      const double ratio = density_ratio(t, u);
      check_pair(ratio, {t, u});
      check_pair(1 / ratio, {u, t});
    }
  }

  while (!queue.empty()) {
    const tet_pair pair = queue.pop();
    const double limit = factor * values[pair.sparse] / volume(pair.sparse) * volume(pair.dense);
    if (!(limit > 0 && values[pair.dense] >= limit * negligible_ratio)) continue;
    values[pair.dense] = limit;
    for (const tet_id u : store.neighbors[pair.dense]) {
      if (u != pair.sparse && takes_part(u)) check_pair(density_ratio(u, pair.dense), {u, pair.dense});
    }
  }
}

}  // namespace vx7::korvex
