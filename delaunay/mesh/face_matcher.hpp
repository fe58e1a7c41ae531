// Pairing of faces: how the commits of local changes, and a whole given mesh, find the neighbours of their tets.
#pragma once

#include <bit>
#include <utility>

#include "delaunay/mesh/numbering.hpp"

namespace vx7::korvex {

/// The tets across the four faces of a tet, `no_id` on the boundary of the mesh.
using neighbor_set = std::array<tet_id, 4>;
inline constexpr neighbor_set no_neighbors{no_id, no_id, no_id, no_id};

/// Gathers what lies on the two sides of each triangle, before and after a change of the mesh.
class face_matcher {
 public:
  /// Faces by a number of the caller's choice, `no_id` where there is none.
  using side_pair = std::array<std::uint32_t, 2>;

  struct triangle {
    faceT3 sorted_nodes{};
    side_pair before{no_id, no_id}, after{no_id, no_id};
  };

  /// Forgets all faces and makes room for `count` new ones.
  void reset(std::size_t count) {
    // One huge change, such as the removal of a centre node, must not hold on to its memory for the rest of the run.
    constexpr std::size_t ample = 1 << 14;
    if (triangles_.capacity() > ample + 16 * count) *this = {};
    slots_.assign(std::bit_ceil(4 * count + 1), 0);
    triangles_.assign(count + 1, {});
    count_ = 0;
  }

  /// False when that side of the triangle is taken at that time.
  bool add(const faceT3& face, side_pair triangle::*time, std::uint32_t number) {
    const auto [a, b, c] = face;
    const node_id low = std::min({a, b, c}), high = std::max({a, b, c});
    const bool side = (a < b) ^ (b < c) ^ (a < c);
    return std::exchange((find_or_add({low, a ^ b ^ c ^ low ^ high, high}).*time)[side], number) == no_id;
  }

  std::span<const triangle> triangles() const { return {triangles_.data() + 1, count_}; }

 private:
  /// Whether the triangle is new is a toss-up, so no branch depends on it.
  triangle& find_or_add(const faceT3& key) {
    const std::uint64_t hash =
        key[0] * 0x9E3779B97F4A7C15U + key[1] * 0xC2B2AE3D27D4EB4FU + key[2] * 0x165667B19E3779F9U;
    for (std::size_t i = hash >> 32;; ++i) {
      std::uint32_t& slot = slots_[i & (slots_.size() - 1)];
      const faceT3& held = triangles_[slot].sorted_nodes;
      const std::uint32_t difference = (held[0] ^ key[0]) | (held[1] ^ key[1]) | (held[2] ^ key[2]);
      if (std::min(slot, difference) != 0) continue;
      const std::uint32_t is_new = slot == 0;
      count_ += is_new;
      slot += is_new * static_cast<std::uint32_t>(count_);
      triangles_[slot].sorted_nodes = key;
      return triangles_[slot];
    }
  }

  std::vector<std::uint32_t> slots_;  ///< Positions in `triangles_`, whose first entry stands for none.
  std::vector<triangle> triangles_;
  std::size_t count_ = 0;
};

/// The same for the cones of a star, which are neighbours when their bases share an edge. The few nodes of the bases
/// get small numbers, so that a plain table can tell which cone runs through an edge, with neither hash nor search.
class cone_matcher {
 public:
  static constexpr std::size_t max_cones = 127;

  /// Fills `neighbors` with positions in `star`, whose bases form a closed surface over nodes below `node_count`; side
  /// 0 is left without. False when two bases run through an edge in the same direction.
  bool link(std::span<const tetra> star, std::size_t node_count, std::span<neighbor_set> neighbors);

 private:
  /// Not a character type, whose every store the compiler would have to take for a change of anything.
  using small_id = std::uint16_t;

  void number_nodes(std::span<const tetra> star, std::size_t node_count);

  // Corner c of base i has the place 3i + c.
  std::vector<small_id> last_place_;  ///< By node; it means something only for those of the present star.
  std::array<small_id, 3 * max_cones> numbers_{};
  std::array<std::array<small_id, max_cones + 1>, max_cones + 1> cone_at_{};
};

/// Fills `neighbors`, one entry per tet. False when two tets lie on the same side of a face, which they also do when
/// three share it.
bool build_neighbors(std::span<const tetra> tets, std::span<neighbor_set> neighbors);

}  // namespace vx7::korvex
