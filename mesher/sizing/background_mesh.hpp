#pragma once

#include "delaunay/delaunay_mgr.hpp"

namespace vx7::korvex {

enum class background_result {
  installed,
  unused,   ///< The tets lie beside the box.
  invalid,  ///< They span no finite volume, one is flat or inverted, or they do not meet face to face.
};

/// Makes `tets`, over the nodes and sizes of the store, the size field wherever one of them with the colour of a
/// subdomain lies; elsewhere the mesh itself remains the field. Any earlier background is dropped. `box` bounds the
/// domain. The spans may be the store's own arrays, provided these have no free slot.
///
/// Nodes that the meshing may move or remove are replaced in the background by frozen copies, which join the store.
background_result setup_background_mesh(delaunay_mgr& engine, std::span<const tetra> tets,
                                        std::span<const color_id> colors, const box3& box);

}  // namespace vx7::korvex
