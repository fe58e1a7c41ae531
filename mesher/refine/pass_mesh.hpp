#pragma once

#include "delaunay/mesh/mesh_store.hpp"
#include "delaunay/tables/graph.hpp"

namespace vx7::korvex {

/// The tets that are new in a pass, as a small mesh of their own. Its nodes are numbered in order of appearance and its
/// tets by their place in the list.
class pass_mesh {
 public:
  using local_id = std::uint32_t;

  void build(const tet_mesh& mesh, std::span<const tet_id> list);

  /// `no_id` for a node that none of the tets has.
  local_id local_node(node_id n) const {
    return n < local_index_.size() && local_index_[n] < nodes.size() && nodes[local_index_[n]] == n ? local_index_[n]
                                                                                                    : no_id;
  }

  node_list nodes;  ///< The id in the store of each node.
  tet_block tets;
  csr node_tets;
  csr graph;

 private:
  node_list local_index_;
};

}  // namespace vx7::korvex
