// The sizes that the input itself suggests, before anything is meshed.
#pragma once

#include "delaunay/delaunay_mgr.hpp"

namespace vx7::korvex {

/// Gives every node its size afresh. The nodes of `faces` and `edges` get an estimate from the size of those elements;
/// a positive entry of `given_sizes`, which may be short, overrides it; and a background mesh overrides both at the
/// hard nodes that it covers. The background's frozen copies keep their sizes and all other nodes are left without.
/// Does nothing in a run that is stopped.
void compute_hard_node_sizes(delaunay_mgr& engine, std::span<const faceT3> faces, std::span<const edge2> edges,
                             std::span<const double> given_sizes);

/// Gives the listed nodes the size of the background mesh, which must be installed; its own nodes keep theirs. The
/// list keeps, in order, the nodes that it does not cover.
void background_node_sizes(delaunay_mgr& engine, node_list& nodes);

}  // namespace vx7::korvex
