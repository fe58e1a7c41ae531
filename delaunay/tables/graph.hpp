// Adjacency in compressed rows, and the numbering of nodes.
#pragma once

#include "delaunay/geometry/elements.hpp"

namespace vx7::korvex {

/// Row r holds `entries[offsets[r]]` up to `entries[offsets[r + 1]]`.
struct csr {
  std::vector<std::uint32_t> offsets{0};
  std::vector<std::uint32_t> entries;

  std::size_t rows() const { return offsets.size() - 1; }
  std::span<const std::uint32_t> operator[](std::size_t row) const {
    return {entries.data() + offsets[row], entries.data() + offsets[row + 1]};
  }
};

/// Elements of `width` nodes each, one after the other.
struct connectivity {
  std::span<const node_id> ids;
  std::size_t width;

  std::size_t size() const { return ids.size() / width; }
  std::span<const node_id> operator[](std::size_t element) const { return ids.subspan(element * width, width); }
};

/// For each node up to the largest one used, the elements that hold it, in increasing order.
void get_node_elements(const connectivity& elements, csr& node_elements);

/// For each node, the others with which it shares an element, in the order its elements bring them.
void get_node_graph(const connectivity& elements, const csr& node_elements, csr& graph);

/// Renumbers `ids` from 0 in order of first appearance: `used[new] = old` and `map[old] = new`. The entries of `map`
/// for other ids mean nothing.
void compact_indices(std::span<node_id> ids, node_list& used, node_list& map);

/// The nodes that have a neighbour, in an order in which consecutive ones are close: `order[new] = old`.
node_list renumber_nodes(const csr& graph, point_span pos);

}  // namespace vx7::korvex
