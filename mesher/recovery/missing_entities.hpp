#pragma once

#include "mesher/recovery/delaunay_th4_bdry.hpp"
#include "mesher/recovery/missing_list.hpp"

namespace vx7::korvex {

struct missing_entities {
  missing_list<faceT3> faces;
  missing_list<edge2> edges;  ///< Not the sides of the faces, which are recovered with them.
  node_list nodes;            ///< Those of the edges and faces included.

  bool empty() const { return faces.empty() && edges.empty() && nodes.empty(); }
};

/// All pending, in the order of the input. A face that repeats a node counts as the edge that it is.
missing_entities list_missing_entities(mesh_store& store, const hard_input& input);

/// Adds to `store.intersecting` the hard edges at its nodes, and the hard faces at its edges.
void extend_intersecting_entities(mesh_store& store);

}  // namespace vx7::korvex
