// The tets that fill a small closed surface, made of its nodes alone.
#pragma once

#include <map>

#include "delaunay/geometry/elements.hpp"

namespace vx7::korvex {

/// Searches the triangulations of what a closed surface bounds, by tets of its nodes, for the one whose worst tet is
/// best. Each tet is steady, no four of its nodes on a plane to rounding, and closes a face that is still open; tets
/// that are all positive and whose faces add up to the surface tile what it bounds, whatever its shape. The search is
/// bounded, so it suits a surface of a few nodes.
class surface_filler {
 public:
  /// Whether a triangulation whose tets are all better than `floor` is found. `surface` is oriented with what it
  /// bounds on the side of its cones, and `nodes` are its nodes.
  bool fill(point_span pos, std::span<const faceT3> surface, std::span<const node_id> nodes, double floor);

  /// The tets found, after a fill that found them.
  std::span<const tetra> tets() const { return best_; }

 private:
  /// A tet that closes an open face, with its quality and six times its volume.
  struct closing {
    double quality;
    double volume6;
    tetra tet;
  };

  /// A face still open, and the tets that could close it.
  struct open_face {
    faceT3 face;
    const std::vector<closing>* cones;
  };

  void search(double worst);
  /// The steady tets better than the floor, no slivers, that could close `open`, the best first; found once a face.
  const std::vector<closing>& cones_over(const faceT3& open);
  /// Whether `c` still beats the best found and fits in what is left to fill.
  bool usable(const closing& c) const;
  void open_up(const faceT3& face);
  /// Takes in `t`, whose first face has left the front: the front loses the other faces of `t` that it holds and
  /// gains the rest, turned to face away from `t`.
  void close(const tetra& t);

  point_span pos_;
  std::span<const node_id> nodes_;
  std::size_t steps_ = 0;
  double to_beat_ = 0;            ///< By each tet: the floor, then a little more than the worst of the best found.
  double left_ = 0;               ///< Six times the volume still to fill, and a slack.
  std::vector<open_face> front_;  ///< Each with what is left to fill on the side of its cones.
  std::vector<std::vector<open_face>> saved_fronts_;  ///< By depth of the search.
  std::map<faceT3, std::vector<closing>> cones_;
  tet_block chosen_, best_;
};

}  // namespace vx7::korvex
