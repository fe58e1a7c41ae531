// The unit of length in which a run measures.
#pragma once

#include <vx7/korvex.hpp>

#include "delaunay/geometry/elements.hpp"

namespace vx7::korvex {

/// The engine measures in the host's unit, unless the nodes that the run meshes are so small or so large that products
/// of lengths would leave the range of doubles: the sixth powers in a quality do below a size of about 1e-51 and above
/// 1e51. Its unit is then the host's divided by the power of two that makes those nodes between 1 and 2 wide. Such a
/// division is exact, so that nothing is lost either way, and the engine's tolerances are all relative: such a model
/// is meshed, bit for bit, as the same model brought to that width by the host would be.
class length_unit {
 public:
  /// The host's own.
  length_unit() = default;

  /// The unit for a run on `data`, wanted for the box around the nodes of the hard entities, of the given and the
  /// background mesh and the repulsive points. Of the units that give back every finite coordinate, size and target
  /// size of the host's as it was after a conversion to them and back, it is the nearest to the one wanted.
  static length_unit for_run(const mesher::data_type& data, const mesher::settings_type& settings);

  double to_engine(double length) const { return length * to_engine_; }
  vec3 to_engine(const vec3& p) const { return p * to_engine_; }
  double to_host(double length) const { return length * to_host_; }
  vec3 to_host(const vec3& p) const { return p * to_host_; }
  /// The cube of the factor, and with it the volume, may be beyond the range of doubles.
  double volume_to_host(double volume) const { return std::ldexp(volume, -3 * exponent_); }

  /// With `target_metric` in this unit.
  mesher::settings_type to_engine(mesher::settings_type settings) const;

 private:
  explicit length_unit(int exponent)
      : exponent_(exponent), to_engine_(std::ldexp(1.0, exponent)), to_host_(std::ldexp(1.0, -exponent)) {}

  int exponent_ = 0;  ///< A host's length times 2^exponent is the engine's.
  double to_engine_ = 1, to_host_ = 1;
};

}  // namespace vx7::korvex
