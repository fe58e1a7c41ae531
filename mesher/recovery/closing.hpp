#pragma once

#include "delaunay/delaunay_mgr.hpp"

namespace vx7::korvex {

/// Makes a closed surface of hard faces out of a boundary that has holes or crosses itself.
///
/// The mesh of the enclosing cube is carved away from the outside as far as the boundary lets it, and the faces at
/// which the carving stops become hard. Those of `faces`, the given boundary, that are not in the mesh cease to be.
void repair_boundary_mesh(delaunay_mgr& engine, std::span<const faceT3> faces);

}  // namespace vx7::korvex
