/*
 * Reports which of the host's hard nodes, edges and faces did not make it into the mesh, and why.
 * `check_hard_entities` fills the lists of missing and colliding entities and raises the messages
 * that fit. `count_hard_entities` relies on those lists: it looks again in the final tets, strikes
 * out what some tet holds after all, unregisters the rest and counts what remains. Edges and faces
 * are listed by their position in the input, nodes by the host's own number.
 */
#include "mesher/pipeline/hard_report.hpp"

namespace vx7::korvex {
namespace {

// The list reports a failed allocation by its return value; throwing keeps an entry from being
// dropped silently.
void append(dense1D<unsigned>& list, std::size_t value) {
  if (!list.push_back(static_cast<unsigned>(value))) throw std::bad_alloc();
}

template <class Predicate>
void erase_if(dense1D<unsigned>& list, Predicate drop) {
  list.resize(std::remove_if(list.begin(), list.end(), drop) - list.begin());
}

template <class Tets>
bool any_in_domain(const tet_mesh& mesh, const Tets& tets) {
  return std::any_of(tets.begin(), tets.end(), [&](tet_id t) { return mesh.in_domain(t); });
}

/// An edge that repeats a node is none, and is never missing.
bool lacks_edge(delaunay_mgr& engine, const edge2& edge, edge_shell& shell) {
  if (!is_proper(edge)) return false;
  get_shell(engine, edge, shell);
  // An edge that no tet holds and one whose tets all lie outside the domain are both lacking.
  return !any_in_domain(engine, shell.tets);
}

/// Returns whether the recovery has simply failed on some face, which is then neither in the mesh nor known to collide.
bool list_missing_faces(run_context& run) {
  bool unexplained = false;
  edge_shell shell;
  for (std::size_t j = 0; j < run.input.faces.size(); ++j) {
    const faceT3& face = run.input.faces[j];
    // A face that repeats a node stands for an edge. It is looked up as one, but still listed
    // under its face index.
    if (!is_proper(face)) {
      if (lacks_edge(run.engine, bare_edge(face), shell)) append(run.data.missing_faces, j);
      continue;
    }
    const face_tets tets = find_face_tets(run.engine, face);
    const bool collides = run.engine.intersecting.faces.contains(face);
    if (!any_in_domain(run.engine, tets)) append(run.data.missing_faces, j);
    if (collides) append(run.data.intersecting_faces, j);
    // A face whose tets all lie outside is missing, yet it was recovered, so it does not count as
    // a failure. Only a face that no tet holds and that is not known to collide does.
    unexplained |= tets.count == 0 && !collides;
  }
  return unexplained;
}

void list_missing_edges(run_context& run) {
  edge_shell shell;
  for (std::size_t k = 0; k < run.input.edges.size(); ++k) {
    if (lacks_edge(run.engine, run.input.edges[k], shell)) append(run.data.missing_edges, k);
  }
}

node_list list_missing_nodes(run_context& run) {
  node_list missing = run.engine.hard.nodes.to_list();
  std::erase_if(missing, [&](node_id n) { return run.engine.in_domain(run.engine.tet_of(n)); });
  // The report gets the host's numbers, while the returned list keeps the engine's, which the
  // caller needs for its lookups.
  for (const node_id n : missing) append(run.data.missing_nodes, run.input.host_id(n));
  return missing;
}

/// The missing edges, whichever of the host's two matrices they were given in.
edge_list missing_edges_of(const run_context& run) {
  edge_list edges;
  for (const unsigned k : run.data.missing_edges) edges.push_back(run.input.edges[k]);
  // Degenerate faces are added so that the edges they stand for raise the messages about edges
  // too.
  for (const unsigned j : run.data.missing_faces) {
    if (!is_proper(run.input.faces[j])) edges.push_back(bare_edge(run.input.faces[j]));
  }
  return edges;
}

/// The entities that we look for and that some tet holds.
hard_entity_set find_in_mesh(const tet_mesh& mesh, const hard_entity_set& wanted) {
  // Outside tets are gone by now, so the tets around a node may no longer hang together. Only a sweep sees them all.
  hard_entity_set found;
  for (const tetra& t : mesh.tets) {
    // An edge or a face needs at least two wanted nodes in the tet, so this cheap count spares
    // most of the lookups below.
    if (wanted.count_hard_nodes(t) < 2) continue;
    for (unsigned edge = 0; edge < 6; ++edge) {
      if (wanted.has_edge(tetra_edge_nodes(t, edge))) found.edges.add(tetra_edge_nodes(t, edge));
    }
    for (unsigned side = 0; side < 4; ++side) {
      if (wanted.has_face(tetra_face_nodes(t, side))) found.faces.add(tetra_face_nodes(t, side));
    }
  }
  return found;
}

}  // namespace

void check_hard_entities(run_context& run, fatal_collisions fatal) {
  const mesher::data_type& data = run.data;
  // After these errors the lists stay as they are and no further message is raised.
  if (data.error_code == codes::bad_data || data.error_code == codes::out_of_memory) return;
  // The faces and edges have to be listed before `missing_edges_of` reads both lists.
  const bool recovery_failed = list_missing_faces(run);
  list_missing_edges(run);
  node_list lost_nodes = list_missing_nodes(run);
  const edge_list lost_edges = missing_edges_of(run);

  const auto raise_if = [&](bool condition, const message& m) {
    if (condition) run.task().raise(m);
  };
  const hard_entity_set& collided = run.engine.intersecting;
  // Without strict constraints, any collision gives a warning. The strict branch narrows nodes and
  // edges to those that were also lost, but leaves faces as they are.
  bool nodes = !collided.nodes.empty(), edges = !collided.edges.empty();
  const bool faces = !collided.faces.empty();
  if (run.settings().strict_constraints_flag) {
    // Colliding nodes and edges are errors only if the caller asks for all collisions to be fatal,
    // whereas colliding faces are errors in strict mode either way.
    raise_if(nodes && fatal == fatal_collisions::all, messages::colliding_nodes_error);
    raise_if(edges && fatal == fatal_collisions::all, messages::colliding_edges_error);
    raise_if(faces, messages::colliding_faces_error);

    // A collision that is accepted is worth a warning only when it costs something, and a duplicate is no loss.
    std::erase_if(lost_nodes,
                  [&](node_id n) { return run.engine.in_domain(run.engine.tet_of(run.engine.find_twin(n))); });
    nodes = collided.count_hard_nodes(lost_nodes) > 0;
    edges = std::ranges::any_of(lost_edges, [&](const edge2& e) { return collided.edges.contains(e); });
  }
  raise_if(nodes, messages::colliding_nodes);
  raise_if(edges, messages::colliding_edges);
  raise_if(faces, messages::colliding_faces);

  const bool bounded = !run.input.faces.empty();
  // No volume points to a leaking surface only if recovery succeeded. Otherwise the faces that
  // were not enforced explain it, and the next message says so.
  raise_if(bounded && !recovery_failed && run.volume == 0, messages::not_watertight);
  // The same missing face is reported as not enforced after a failed recovery, and as outside the
  // domain after a successful one.
  raise_if(!data.missing_faces.empty(), recovery_failed ? messages::faces_not_enforced : messages::faces_outside);
  raise_if(!lost_edges.empty(), recovery_failed ? messages::edges_not_enforced : messages::edges_outside);
  raise_if(!lost_nodes.empty(), recovery_failed ? messages::nodes_not_enforced : messages::nodes_outside);
  raise_if(bounded && data.boundary_orientation == 0, messages::poorly_oriented);
}

void count_hard_entities(run_context& run) {
  if (run.engine.tets.empty()) return;
  mesher::data_type& data = run.data;
  const mesh_input& input = run.input;

  // Holds only what was reported missing, so the sweep over all tets is skipped when nothing was.
  hard_entity_set wanted;
  for (const unsigned k : data.missing_edges) wanted.add_hard_edges({&input.edges[k], 1}, twins::ignore);
  for (const unsigned j : data.missing_faces) wanted.add_hard_faces({&input.faces[j], 1}, twins::ignore);
  if (!wanted.nodes.empty()) {
    const hard_entity_set found = find_in_mesh(run.engine, wanted);
    erase_if(data.missing_edges, [&](unsigned k) { return found.edges.contains(input.edges[k]); });
    erase_if(data.missing_faces, [&](unsigned j) {
      const faceT3& f = input.faces[j];
      return is_proper(f) ? found.faces.contains(f) : found.edges.contains(bare_edge(f));
    });
    // The list has been filtered by now, so only faces that no tet holds are unregistered. Done
    // before the filtering, this would also drop faces that are present.
    for (const unsigned j : data.missing_faces) run.engine.hard.erase_face(input.faces[j]);
    // Goes through the wanted edges rather than `missing_edges`, because degenerate faces are
    // wanted as edges too.
    for (const edge2& e : wanted.edges.to_list()) {
      if (!found.edges.contains(e)) run.engine.hard.erase_edge(e);
    }
  }
  count_registered_entities(run);
  // Missing nodes stay registered, unlike edges and faces, and are subtracted instead: 100
  // registered with 3 missing gives 97. This must follow the count, which overwrites the field.
  data.nb_enforced_nodes -= static_cast<unsigned>(data.missing_nodes.size());
}

// Takes the registered sets at their word, so whatever the mesh lacks has to be erased beforehand
// or subtracted afterwards.
void count_registered_entities(run_context& run) {
  const hard_entity_set& hard = run.engine.hard;
  run.data.nb_enforced_nodes = static_cast<unsigned>(hard.nodes.count());
  run.data.nb_enforced_edges = static_cast<unsigned>(hard.edge_count());
  run.data.nb_enforced_faces = static_cast<unsigned>(hard.face_count());
}

}  // namespace vx7::korvex
