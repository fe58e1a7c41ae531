#include "delaunay/tables/graph.hpp"

#include <numeric>

#include "delaunay/tables/random.hpp"
#include "delaunay/tables/stamp_marker.hpp"

namespace vx7::korvex {
namespace {

/// One more than the largest id that is set.
std::size_t id_range(std::span<const node_id> ids) {
  node_id range = 0;
  for (const node_id n : ids) {
    if (n != no_id) range = std::max(range, n + 1);
  }
  return range;
}

/// Numbers each component of a graph depth first from a node on its rim, always going on to the neighbour that is most
/// tied to the nodes numbered so far.
class node_numbering {
 public:
  node_numbering(const csr& graph, point_span pos)
      : graph_(graph), pos_(pos), numbered_(graph.rows()), numbered_neighbors_(graph.rows()) {
    reached_.cover(graph.rows());
  }

  node_list run() && {
    for (const node_id n : linked_nodes_by_degree()) {
      if (!numbered_[n]) number_component(peripheral_node(n));
    }
    return std::move(order_);
  }

 private:
  /// Among the nodes at the greatest distance that any search has reached, the first of the lowest degree.
  struct farthest_node {
    node_id node;
    std::size_t level;
  };

  std::size_t degree(node_id n) const { return graph_[n].size(); }
  bool has_lower_degree(node_id a, node_id b) const { return std::pair(degree(a), a) < std::pair(degree(b), b); }

  node_list linked_nodes_by_degree() const {
    node_list nodes;
    for (node_id n = 0; n < graph_.rows(); ++n) {
      if (degree(n) != 0) nodes.push_back(n);
    }
    std::sort(nodes.begin(), nodes.end(), [this](node_id a, node_id b) { return has_lower_degree(a, b); });
    return nodes;
  }

  /// Hops to the farthest node for as long as that gains something, and takes one end of the last hop.
  node_id peripheral_node(node_id start) {
    farthest_node best{start, 0};
    node_id previous = start, root = start;
    for (farthest_node_bfs(root, best); best.node != root; farthest_node_bfs(root, best)) {
      previous = std::exchange(root, best.node);
    }
    return has_lower_degree(previous, root) ? previous : root;
  }

  void farthest_node_bfs(node_id root, farthest_node& best) {
    work_.assign(1, root);
    reached_.mark_only(work_);
    for (std::size_t next = 0, level = 1; next < work_.size(); ++level) {
      for (const std::size_t level_end = work_.size(); next < level_end; ++next) {
        const std::size_t old_size = work_.size();
        reached_.append_unmarked(graph_[work_[next]], work_);
        if (level < best.level) continue;
        const std::span<node_id> found = std::span(work_).subspan(old_size);
        for (const node_id n : found) {
          if (level > best.level || degree(n) < degree(best.node)) best = {n, level};
        }
        // The order of the queue decides between equally far nodes, and through them the whole numbering.
        std::reverse(found.begin(), found.end());
      }
    }
  }

  void number_component(node_id start) {
    work_.clear();
    for (number_node(start); !work_.empty();) {
      if (const node_id next = choose_next_node(work_.back()); next != no_id) {
        number_node(next);
      } else {
        work_.pop_back();
      }
    }
  }

  void number_node(node_id n) {
    numbered_[n] = true;
    order_.push_back(n);
    work_.push_back(n);
    for (const node_id neighbor : graph_[n]) ++numbered_neighbors_[neighbor];
  }

  /// The neighbour of `from` with the most numbered neighbours, then the fewest others, then about the farthest.
  node_id choose_next_node(node_id from) {
    node_id best = no_id;
    double best_score = 0;
    for (const node_id n : graph_[from]) {
      if (numbered_[n] || (best != no_id && is_more_tied(best, n))) continue;
      const bool tie = best != no_id && !is_more_tied(n, best);
      const double score = (tie ? draw_bias() : 1) * sqr_distance(pos_[n], pos_[from]);
      if (!tie || score > best_score) {
        best = n;
        best_score = score;
      }
    }
    return best;
  }

  bool is_more_tied(node_id a, node_id b) const {
    if (numbered_neighbors_[a] != numbered_neighbors_[b]) return numbered_neighbors_[a] > numbered_neighbors_[b];
    return degree(a) < degree(b);
  }

  /// A factor from 0.9 to 1.1, which keeps the numbering of a regular grid from running along one line.
  double draw_bias() {
    constexpr double one_seventh = 0.14285714285714285, least = 0.9, spread = 0.2;
    return tie_bits_.draw() * one_seventh * spread + least;
  }

  const csr& graph_;
  const point_span pos_;
  node_list order_;
  std::vector<bool> numbered_;
  std::vector<std::uint32_t> numbered_neighbors_;
  node_list work_;  ///< The queue of a search, or the stack of the numbering.
  stamp_marker reached_;
  random_bits<3> tie_bits_;
};

}  // namespace

void get_node_elements(const connectivity& elements, csr& node_elements) {
  auto& [offsets, entries] = node_elements;
  offsets.assign(id_range(elements.ids) + 1, 0);
  for (const node_id n : elements.ids) {
    if (n != no_id) ++offsets[n];
  }
  // Each offset starts at the end of its row and reaches the start as the row is filled backwards.
  std::partial_sum(offsets.begin(), offsets.end(), offsets.begin());
  entries.resize(offsets.back());
  for (std::size_t e = elements.size(); e-- > 0;) {
    for (const node_id n : elements[e]) {
      if (n != no_id) entries[--offsets[n]] = static_cast<std::uint32_t>(e);
    }
  }
}

void get_node_graph(const connectivity& elements, const csr& node_elements, csr& graph) {
  graph.offsets.assign(1, 0);
  graph.offsets.reserve(node_elements.offsets.size());
  graph.entries.clear();
  node_list last_row(node_elements.rows(), no_id);
  for (node_id n = 0; n < node_elements.rows(); ++n) {
    last_row[n] = n;
    for (const std::uint32_t e : node_elements[n]) {
      for (const node_id other : elements[e]) {
        if (other != no_id && std::exchange(last_row[other], n) != n) graph.entries.push_back(other);
      }
    }
    graph.offsets.push_back(static_cast<std::uint32_t>(graph.entries.size()));
  }
}

void compact_indices(std::span<node_id> ids, node_list& used, node_list& map) {
  used.clear();
  map.resize(std::max(map.size(), id_range(ids)));
  for (node_id& n : ids) {
    if (n == no_id) continue;
    // An entry is believed only if `used` confirms it, so a large map need not be cleared for a short list.
    if (map[n] >= used.size() || used[map[n]] != n) {
      map[n] = static_cast<node_id>(used.size());
      used.push_back(n);
    }
    n = map[n];
  }
}

node_list renumber_nodes(const csr& graph, point_span pos) { return node_numbering(graph, pos).run(); }

}  // namespace vx7::korvex
