#include "containers/gridkit.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <functional>
#include <new>
#include <numeric>
#include <queue>
#include <utility>

namespace vx7::gridkit {
namespace {

constexpr unsigned no_id = 0xFFFFFFFF;
constexpr int out_of_memory = -199;

/// The elements around each node. Ids from `node_count` up are left out.
class incidence {
 public:
  incidence(std::span<const unsigned> elements, element_type type, std::size_t node_count)
      : elements_(elements), arity_(nodes_per_element(type)), first_(node_count + 1) {
    for (const unsigned node : elements) {
      if (node < node_count) ++first_[node];
    }
    // Each entry starts at the end of its node's range and is counted down to the beginning.
    std::partial_sum(first_.begin(), first_.end(), first_.begin());
    around_.resize(first_.back());
    for (std::size_t k = 0; k < elements.size(); ++k) {
      if (elements[k] < node_count) around_[--first_[elements[k]]] = static_cast<unsigned>(k / arity_);
    }
  }

  bool is_used(unsigned node) const { return first_[node] != first_[node + 1]; }

  /// Visits the other nodes of each element around `node`. In a simplex these are all joined to it by an edge.
  template <class Visitor>
  void for_each_neighbor(unsigned node, Visitor visit) const {
    for (std::size_t k = first_[node]; k < first_[node + 1]; ++k) {
      for (const unsigned other : elements_.subspan(around_[k] * arity_, arity_)) {
        if (other != node && other < first_.size() - 1) visit(other);
      }
    }
  }

 private:
  std::span<const unsigned> elements_;
  std::size_t arity_;
  std::vector<std::size_t> first_;
  std::vector<unsigned> around_;
};

/// Lowers each `movable` size h(b) to `limit(a, b)` over all edges ab. No limit is taken to lie below h(a), so the
/// smallest size not yet visited is final, as in a shortest-path search, and one visit to each node is enough.
template <class Movable, class Limit>
void lower_sizes(std::span<const unsigned> elements, element_type type, std::span<double> sizes, Movable movable,
                 Limit limit) {
  const incidence mesh(elements, type, sizes.size());
  using entry = std::pair<double, unsigned>;
  std::priority_queue<entry, std::vector<entry>, std::greater<>> queue;
  for (unsigned node = 0; node < sizes.size(); ++node) {
    if (sizes[node] > 0 && mesh.is_used(node)) queue.emplace(sizes[node], node);
  }

  while (!queue.empty()) {
    const double size = queue.top().first;
    const unsigned a = queue.top().second;
    queue.pop();
    if (size != sizes[a]) continue;  // Lowered, and visited, since it was queued.
    mesh.for_each_neighbor(a, [&](unsigned b) {
      if (!(sizes[b] > size) || !movable(b)) return;
      const double bound = std::max(limit(a, b), size);  // A NaN limit stays NaN and binds nothing.
      if (bound < sizes[b]) {
        sizes[b] = bound;
        queue.emplace(bound, b);
      }
    });
  }
}

bool sort_indices(const dense1D<unsigned>& values, dense1D<unsigned>& order, dense1D<unsigned>& offsets) {
  if (!order.resize(values.size())) return false;
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](unsigned i, unsigned j) { return values[i] < values[j]; });
  for (unsigned k = 0; k < order.size(); ++k) {
    const bool starts_group = k == 0 || values[order[k]] != values[order[k - 1]];
    if (starts_group && !offsets.push_back(k)) return false;
  }
  return offsets.push_back(static_cast<unsigned>(order.size()));
}

}  // namespace

bool check_IDs(const dense2D<unsigned>& elements, element_type type, std::size_t node_count) {
  if (elements.empty()) return true;
  if (elements.rows() != nodes_per_element(type)) return false;
  for (std::size_t j = 0; j < elements.cols(); ++j) {
    for (const unsigned node : std::span(elements.col(j), elements.rows())) {
      if (node >= node_count || node == no_id) return false;
    }
  }
  return true;
}

int get_sorted_order(const dense1D<unsigned>& values, dense1D<unsigned>& order, dense1D<unsigned>& offsets) {
  try {
    // Fresh blocks, since the outputs may share theirs with the values or with each other.
    dense1D<unsigned> new_order, new_offsets;
    if (sort_indices(values, new_order, new_offsets)) {
      order = new_order;
      offsets = new_offsets;
      return 0;
    }
  } catch (const std::bad_alloc&) {
  }
  order.clear();
  offsets.clear();
  return out_of_memory;
}

void bound_metric_variations(std::span<const unsigned> elements, element_type type, double factor,
                             std::span<double> sizes) {
  const auto every_node = [](unsigned) { return true; };
  lower_sizes(elements, type, sizes, every_node, [&](unsigned a, unsigned) { return factor * sizes[a]; });
}

void bound_metric_gradations(std::span<const double> pos, std::span<const unsigned> elements, element_type type,
                             std::span<const unsigned> movable_nodes, double max_gradation, std::span<double> sizes) {
  sizes = sizes.first(std::min(sizes.size(), pos.size() / 3));
  std::vector<bool> movable(sizes.size(), movable_nodes.empty());
  for (const unsigned node : movable_nodes) {
    if (node < movable.size()) movable[node] = true;
  }

  const double slope = std::log1p(max_gradation);
  const auto is_movable = [&](unsigned node) -> bool { return movable[node]; };
  const auto limit = [&](std::size_t a, std::size_t b) {
    const double *p = &pos[3 * a], *q = &pos[3 * b];
    const double x = q[0] - p[0], y = q[1] - p[1], z = q[2] - p[2];
    return sizes[a] + slope * std::sqrt(x * x + y * y + z * z);
  };
  lower_sizes(elements, type, sizes, is_movable, limit);
}

void change_indices(std::span<unsigned> ids, std::span<const unsigned> map) {
  for (unsigned& id : ids) {
    if (id < map.size()) id = map[id];
  }
}

std::vector<unsigned> get_ancestors(std::span<const unsigned> tets) {
  std::vector<unsigned> ancestors;
  for (std::size_t k = 0; k < tets.size(); ++k) {
    const unsigned node = tets[k];
    if (node == no_id) continue;
    if (node >= ancestors.size()) ancestors.resize(node + std::size_t{1}, no_id);
    ancestors[node] = static_cast<unsigned>(k / 4);
  }
  return ancestors;
}

std::vector<unsigned> get_neighbors(std::span<const unsigned> triangles) {
  struct side {
    std::pair<unsigned, unsigned> edge;
    std::size_t corner;  ///< 3 j + i for the side opposite node i of triangle j.
    auto operator<=>(const side&) const = default;
    unsigned triangle() const { return static_cast<unsigned>(corner / 3); }
  };
  std::vector<side> sides;
  sides.reserve(triangles.size());
  for (std::size_t first = 0; first + 3 <= triangles.size(); first += 3) {
    for (std::size_t i = 0; i < 3; ++i) {
      const unsigned a = triangles[first + (i + 1) % 3], b = triangles[first + (i + 2) % 3];
      if (a != b && a != no_id && b != no_id) sides.push_back({std::minmax(a, b), first + i});
    }
  }
  std::sort(sides.begin(), sides.end());

  // The sides of one edge now form a run, by triangle. Each takes the run's first triangle, and that one the last.
  std::vector<unsigned> neighbors(triangles.size(), no_id);
  for (auto run = sides.begin(); run != sides.end();) {
    const auto end = std::find_if(run, sides.end(), [&](const side& s) { return s.edge != run->edge; });
    const unsigned first = run->triangle(), last = std::prev(end)->triangle();
    for (; run != end; ++run) {
      if (first != last) neighbors[run->corner] = run->triangle() == first ? last : first;
    }
  }
  return neighbors;
}

}  // namespace vx7::gridkit
