/*
 * Fills and trims the set of nodes, edges and faces that the mesh must contain. Faces bring in
 * their sides, and sides their nodes, since the lookups test nodes first and would miss an edge
 * without them.
 */
#include "delaunay/tables/hard_entity_set.hpp"

namespace vx7::korvex {
namespace {

void add_edge_with_nodes(hard_entity_set& set, const edge2& e, twins policy) {
  for (const node_id n : e) {
    // The bit set grows to reach its largest index, so `no_id` must stay out.
    if (n != no_id) set.nodes.insert(n);
  }
  set.record_edge(e, policy);
}

}  // namespace

void hard_entity_set::record_edge(const edge2& e, twins policy) {
  if (!is_proper(e)) return;
  // After 3-7, giving 7-3 finds the stored 3-7, which differs, so 7-3 becomes the twin; repeating
  // 3-7 adds nothing.
  const edge2 stored = edges.insert(e).first->key;
  if (policy == twins::keep && stored != e) twin_edges.add(e);
}

void hard_entity_set::record_face(const faceT3& f, twins policy) {
  if (!is_proper(f)) return;
  const faceT3 stored = faces.insert(f).first->key;
  if (policy == twins::keep && compare_faces(stored, f) < 0) twin_faces.add(f);
}

// Either direction removes both; the nodes stay hard.
void hard_entity_set::erase_edge(const edge2& e) {
  edges.erase(e);
  twin_edges.erase(e);
}

void hard_entity_set::erase_face(const faceT3& f) {
  faces.erase(f);
  twin_faces.erase(f);
}

void hard_entity_set::add_hard_edges(std::span<const edge2> list, twins policy) {
  edges.reserve(list.size() + edge_count());
  for (const edge2& e : list) add_edge_with_nodes(*this, e, policy);
}

std::size_t hard_entity_set::add_hard_faces(std::span<const faceT3> list, twins policy) {
  const std::size_t before = face_count();
  // In a closed surface two triangles share each side: 4 faces have 6 edges.
  edges.reserve(list.size() * 3 / 2 + edge_count());
  faces.reserve(list.size() + before);
  for (const faceT3& f : list) {
    // Each side of a closed surface comes in both directions; that makes no twin.
    for (const edge2& e : face_edges(f)) add_edge_with_nodes(*this, e, twins::ignore);
    record_face(f, policy);
  }
  // Twins kept by this call count as new.
  return face_count() - before;
}

}  // namespace vx7::korvex
