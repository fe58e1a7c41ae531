#include "mesher/pipeline/length_unit.hpp"

namespace vx7::korvex {
namespace {

/// 2^e is a normal double from this exponent on, and a finite one up to its opposite plus 1.
constexpr int lowest_normal_exponent = -1022;

/// The host's unit stays for nodes that span from 2^-64 to 2^65. There the tenth power of a length down to 2^-38 of
/// their extent, below which the tolerances tell no detail, is a normal double: that is the highest power that a test
/// of the engine takes, in the filter of sphere tests. (Where that filter fails, it leaves every case to the costly
/// test, which doubles the time of a cloud of 100,000 points at 2^-100; at 2^-170 qualities lose digits.)
constexpr int widest_kept_size_exponent = 64;

/// The exponents e for which a set of lengths, multiplied by 2^e and then by 2^-e, come back as they were: those that
/// keep the largest magnitude below 2^1023, and the smallest that is not 0 normal, or if it is subnormal, as it is.
class exact_exponents {
 public:
  void keep(double length) {
    const double magnitude = std::abs(length);
    if (!std::isfinite(magnitude) || magnitude == 0) return;
    largest_ = std::max(largest_, magnitude);
    smallest_ = std::min(smallest_, magnitude);
  }

  /// The nearest to `wanted`, or 0 when there is none but 0 that keeps 2^e and 2^-e normal.
  int nearest(int wanted) const {
    int low = lowest_normal_exponent, high = -lowest_normal_exponent;
    if (largest_ > 0) {
      high = std::min(high, -lowest_normal_exponent - std::ilogb(largest_));
      low = std::max(low, std::min(0, lowest_normal_exponent - std::ilogb(smallest_)));
    }
    return low <= high ? std::clamp(wanted, low, high) : 0;
  }

 private:
  double largest_ = 0, smallest_ = max_double;
};

/// Half the largest side of the box around the finite coordinates of the nodes that a run meshes; 0 for none. Half, so
/// that no side can overflow. Those of a given mesh are its tets' nodes: its hard entities are theirs or missing. Sizes
/// are asked at the nodes of the mesh, and repulsive points only keep new nodes away. A node far beyond those meshed
/// would take the volumes of their tets below the least double.
double half_extent_of_meshed_nodes(const mesher::data_type& data, bool improves_given_mesh) {
  vec3 low{max_double, max_double, max_double}, high = -low;
  const auto widen = [&](unsigned n) {
    for (unsigned axis = 0; axis < 3; ++axis) {
      if (const double x = data.pos(axis, n); std::isfinite(x)) {
        low[axis] = std::min(low[axis], x);
        high[axis] = std::max(high[axis], x);
      }
    }
  };
  const auto widen_elements = [&](const dense2D<unsigned>& elements) {
    for (std::size_t j = 0; j < elements.cols(); ++j) std::for_each_n(elements.col(j), elements.rows(), widen);
  };
  if (improves_given_mesh) {
    widen_elements(data.connectM);
  } else {
    widen_elements(data.connectB);
    widen_elements(data.connectE);
    std::for_each(data.isolated_nodes.begin(), data.isolated_nodes.end(), widen);
  }

  double half = 0;
  for (unsigned axis = 0; axis < 3; ++axis) {
    if (low[axis] <= high[axis]) half = std::max(half, high[axis] * 0.5 - low[axis] * 0.5);
  }
  return half;
}

}  // namespace

length_unit length_unit::for_run(const mesher::data_type& data, const mesher::settings_type& settings) {
  // A half extent in [2^b, 2^(b + 1)) is a whole one in [2^(b + 1), 2^(b + 2)).
  const double half_extent = half_extent_of_meshed_nodes(data, settings.basic_mode == 1);
  if (!(half_extent > 0)) return {};
  const int size_exponent = std::ilogb(half_extent) + 1;
  if (std::abs(size_exponent) <= widest_kept_size_exponent) return {};

  exact_exponents exact;
  for (std::size_t j = 0; j < data.pos.cols(); ++j) {
    for (unsigned axis = 0; axis < 3; ++axis) exact.keep(data.pos(axis, j));
  }
  for (const double size : data.metrics) exact.keep(size);
  if (is_positive_finite(settings.target_metric)) exact.keep(settings.target_metric);
  return length_unit(exact.nearest(-size_exponent));
}

mesher::settings_type length_unit::to_engine(mesher::settings_type settings) const {
  // Other values stand for no target, the largest double among them, and must stay what they are.
  if (is_positive_finite(settings.target_metric)) settings.target_metric = to_engine(settings.target_metric);
  return settings;
}

}  // namespace vx7::korvex
