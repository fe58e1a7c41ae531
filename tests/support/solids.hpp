// Awkward solids that are valid by construction: each is the surface of a mesh, its witness, so that a mesh is known to
// exist. Inner hard edges are edges of the witness, and inner hard nodes lie inside its tets, so none can collide.
#pragma once

#include "support/run_cases.hpp"

namespace vx7::korvex::test {

struct solid_case : run_case {
  double volume = 0;
};

/// The seed picks the family, the shape, its place and scale, the numbering, the inner entities and the settings.
solid_case random_solid(std::uint32_t seed);

/// Why `result` is not an exact filling of the solid; empty when it is one.
std::string check_filling(const solid_case& solid, const mesher::data_type& result);

}  // namespace vx7::korvex::test
