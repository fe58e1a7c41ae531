// The topological factor of a score. Shape alone is short-sighted: of two changes that look alike, the one that leaves
// fewer tets, about twenty of them around each node and fewer hard nodes in each gives smoothing more room later.
#pragma once

#include "delaunay/mesh/topology.hpp"

namespace vx7::korvex {

/// Follows how crowded each node is. While it is not started, every factor is 1 and nothing is recorded.
class topo_score {
 public:
  explicit topo_score(mesh_store& store) : store_(store) {}

  /// Measures the tets of the domain. Crowding counts in proportion to `shape_weight`. A change that goes from tets
  /// without a hard node to a tet with four is worth the factor `level_base`, which is below 1.
  void start(double shape_weight, double level_base);
  void stop() { nodes_.clear(); }
  bool active() const { return !nodes_.empty(); }

  /// Announces an inner node that is in no tet yet.
  void reset_topo_quality(node_id node);

  /// Announces that `block` has replaced `old` in the mesh.
  void replace_topo_qualities(std::span<const tetra> old, std::span<const tetra> block);

 private:
  friend class topo_reference;

  /// Solid angles at a node. The ideal number of tets is the one that makes `filled` equal to `available`.
  struct topo_quality {
    float available = 0;  ///< What the domain offers; measured once, since no change alters it.
    float filled = 0;     ///< What the node's tets would fill if each had the ideal angle.
    float trial = 0;      ///< `filled` after a change that is being weighed.
  };

  /// Of the ratios between the two angles, folded below 1, over the nodes of a region.
  struct balance {
    double min = 1;
    double mean = 1;
  };

  /// Changes of more tets than this, or of more hard nodes in a tet, are all worth the same.
  static constexpr int max_change = 4;
  using factor_table = std::array<double, 2 * max_change + 1>;

  void compute_topo_qualities();
  void add_tets(std::span<const tetra> block, float topo_quality::*field, float angle);
  balance balance_of_region(float topo_quality::*field) const;
  double weighted_ratio_factor(const balance& before, const balance& after) const;
  static double look_up(const factor_table& table, std::size_t before, std::size_t after);

  mesh_store& store_;
  std::vector<topo_quality> nodes_;
  double min_weight_ = 0, mean_weight_ = 0;
  factor_table count_factors_{}, level_factors_{};
  tet_block region_tets_;
  node_list region_nodes_;
};

/// A region of the mesh, against which the blocks that might replace it are weighed. It is measured when first needed,
/// because most regions never see a valid block. Its queries use the store's marks.
class topo_reference {
 public:
  /// Neither the list nor its tets may change while the reference is in use.
  topo_reference(topo_score& score, std::span<const tet_id> region) : score_(score), region_(region) {}

  /// The factor of replacing the region by `block`, which is not empty.
  double topo_factor(std::span<const tetra> block);

  /// A factor that no block of `count` tets exceeds.
  double upper_bound(std::size_t count);

 private:
  void measure();

  topo_score& score_;
  std::span<const tet_id> region_;
  bool measured_ = false;
  topo_score::balance balance_;
  std::size_t level_ = 0;  ///< The most hard nodes in one tet.
};

}  // namespace vx7::korvex
