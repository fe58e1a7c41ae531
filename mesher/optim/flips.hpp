// The 2-3 flip above a floor of quality, and the optimiser's pass over flat tets.
#pragma once

#include "mesher/optim/optim_context.hpp"

namespace vx7::korvex {

/// Appends the three tets that would replace the two at `face`, an inner face (a, b, c), from the one at ab on, and
/// their qualities. False, with nothing appended, unless all three are above `floor`. Whether the face may go is the
/// caller's business.
bool try_flip_2_3(const mesh_store& store, face_code face, double floor, tet_block& block,
                  std::vector<double>& qualities);

struct flip_pass {
  double quality_factor = 1;  ///< Every new tet must be above this times the worse of the two.
  double gain_factor = 1;     ///< The score must grow by at least this ratio.
  bool no_clamped_edges = false;
};

/// Flips the large face of each listed tet that is flat like a cap, with one face nearly as large as the other three.
/// Lengths do not count. Returns the largest ratio by which a score grew, at least 1. The tets that it rewrote leave
/// the list.
double flip_flat_tets(optim_context& ctx, tet_list& tets, const flip_pass& pass);

}  // namespace vx7::korvex
