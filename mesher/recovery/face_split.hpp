#pragma once

#include "mesher/recovery/face_plane.hpp"

namespace vx7::korvex {

/// Clears a missing face of `ctx.crossing`, its oriented crossing edges, without a new node: removes edges, and moves
/// their free ends away from the plane so that more of them can be removed. `tol` is a length.
///
/// The edges that resist stay in the list. Several of them give `postponed`. A last one, or none while the face is
/// still missing, hints at a crossing that was overlooked and gives `blocked`. Hard nodes in the face are conflicts.
recovery_result recover_face_by_split(recovery_context& ctx, const face_plane& plane, double tol);

}  // namespace vx7::korvex
