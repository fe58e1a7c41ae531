// Pairing of faces: how the commits of local changes, and a whole given mesh, find the neighbours of their tets.
#pragma once

#include <bit>

#include "delaunay/mesh/numbering.hpp"

namespace vx7::korvex {

/// The tets across the four faces of a tet, `no_id` on the boundary of the mesh.
using neighbor_set = std::array<tet_id, 4>;
inline constexpr neighbor_set no_neighbors{no_id, no_id, no_id, no_id};

/// Finds which oriented faces are the same. A face is offered with a number of the caller's choice.
class face_matcher {
 public:
  /// Forgets all faces and makes room for `count` new ones.
  void reset(std::size_t count) {
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * count, 64));
    slots_.assign(size, slot{});
    mask_ = size - 1;
  }

  /// False when this face, in this orientation, is already there.
  bool add(const faceT3& face, std::uint32_t number) {
    const faceT3 key = smallest_first(face);
    slot& s = slots_[place(key)];
    if (s.number != no_id) return false;
    s = {key, number};
    return true;
  }

  /// The number of this face in this orientation, or `no_id`.
  std::uint32_t find(const faceT3& face) const { return slots_[place(smallest_first(face))].number; }

 private:
  struct slot {
    faceT3 key{};
    std::uint32_t number = no_id;
  };

  std::size_t place(const faceT3& key) const {
    const std::uint64_t hash =
        key[0] * 0x9E3779B97F4A7C15U + key[1] * 0xC2B2AE3D27D4EB4FU + key[2] * 0x165667B19E3779F9U;
    for (std::size_t i = hash >> 32;; ++i) {
      const slot& s = slots_[i & mask_];
      if (s.number == no_id || (s.key[0] == key[0] && s.key[1] == key[1] && s.key[2] == key[2])) return i & mask_;
    }
  }

  std::vector<slot> slots_;
  std::size_t mask_ = 0;
};

/// Fills `neighbors`, one entry per tet. False when two tets lie on the same side of a face, which they also do when
/// three share it.
bool build_neighbors(std::span<const tetra> tets, std::span<neighbor_set> neighbors);

}  // namespace vx7::korvex
