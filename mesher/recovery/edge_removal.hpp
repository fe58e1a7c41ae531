// Clears the way of a missing edge or face by re-triangulating the shells of the mesh edges that cross it. A
// re-triangulation is taken only when it adds no new crossing, so the lists can only shrink.
#pragma once

#include "mesher/recovery/recovery_context.hpp"

namespace vx7::korvex {

/// Each removal changes the shells nearby, so an edge that resisted may yield in another sweep.
enum class sweeps : bool { one, while_useful };

/// Repeated sweeps take quadratic time, which only short lists can afford.
inline sweeps affordable_sweeps(const edge_list& crossing) {
  constexpr std::size_t long_list = 16;
  return crossing.size() < long_list ? sweeps::while_useful : sweeps::one;
}

/// These two drop from `crossing`, which must have no hard edge, the edges that are no longer in the mesh, and all of
/// them once the missing entity appears. False when one lies on the boundary of the mesh and so can never be removed.
bool recover_edge_by_edge_removal(recovery_context& ctx, edge_list& crossing, const edge2& missing, double tol,
                                  sweeps count);
bool recover_face_by_edge_removal(recovery_context& ctx, edge_list& crossing, const faceT3& missing, double tol,
                                  sweeps count);

}  // namespace vx7::korvex
