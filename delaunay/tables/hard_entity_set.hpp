#pragma once

#include "delaunay/tables/bit_set.hpp"
#include "delaunay/tables/hash_set.hpp"

namespace vx7::korvex {

/// What to do with an edge or face that is given again in the opposite orientation.
enum class twins : bool { ignore, keep };

/// Nodes, edges and faces that the mesh must contain. Edges and faces match in either orientation.
struct hard_entity_set {
  bit_set nodes;
  edge_set edges;
  edge_set twin_edges;
  face_set faces;
  face_set twin_faces;

  bool has_node(node_id n) const { return nodes.contains(n); }

  /// These two look at the nodes first, which settles most calls; they are for sets filled by the `add_` operations.
  bool has_edge(const edge2& e) const { return has_node(e[0]) && has_node(e[1]) && edges.contains(e); }
  bool has_face(const faceT3& f) const {
    return has_node(f[0]) && has_node(f[1]) && has_node(f[2]) && faces.contains(f);
  }

  std::size_t count_hard_nodes(std::span<const node_id> list) const {
    std::size_t count = 0;
    for (const node_id n : list) count += has_node(n);
    return count;
  }
  bool all_nodes_hard(std::span<const node_id> list) const { return count_hard_nodes(list) == list.size(); }

  /// The counts that the host sees include the twins.
  std::size_t edge_count() const { return edges.size() + twin_edges.size(); }
  std::size_t face_count() const { return faces.size() + twin_faces.size(); }

  /// Records just the edge or face, without its nodes and sides. One that repeats a node is passed over.
  void record_edge(const edge2& e, twins policy = twins::keep);
  void record_face(const faceT3& f, twins policy = twins::keep);

  /// Forgets the edge or face and its twin.
  void erase_edge(const edge2& e);
  void erase_face(const faceT3& f);

  /// Registers edges with their nodes.
  void add_hard_edges(std::span<const edge2> list, twins policy);

  /// Registers faces with their sides and nodes. Returns how many faces are new.
  std::size_t add_hard_faces(std::span<const faceT3> list, twins policy);
};

}  // namespace vx7::korvex
