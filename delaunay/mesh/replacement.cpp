// The two operations through which every local change of the mesh is committed.
#include "delaunay/mesh/mesh_store.hpp"

namespace vx7::korvex {
namespace {

constexpr faceT3 turned_over(const faceT3& f) { return {f[2], f[1], f[0]}; }

}  // namespace

bool mesh_store::replace_tetras(std::span<const tet_id> old, std::span<const tetra> block,
                                std::span<const double> new_qualities, tet_list& ids) {
  assert(old.empty() || old.data() != ids.data());
  if (!std::all_of(block.begin(), block.end(), is_proper<4>) || !link_block(old, block)) return false;
  for (const tet_id t : old) {
    for (const node_id n : tets[t]) node_tets[n] = no_id;
  }
  ids.assign(old.begin(), old.end());
  write_tetras(ids, block, new_qualities);
  return true;
}

bool mesh_store::star_tetras(tet_list& ids, std::span<const face_code> faces, node_id node,
                             std::span<const double> new_qualities) {
  new_tets_.clear();
  outer_links_.clear();
  for (const face_code f : faces) {
    if (across(f) != no_id) outer_links_.push_back({{static_cast<tet_id>(new_tets_.size()), 0}, mirror(f)});
    new_tets_.push_back(cone(node, face_nodes(f)));
  }
  if (!link_cones()) return false;
  write_tetras(ids, new_tets_, new_qualities);
  return true;
}

bool mesh_store::link_block(std::span<const tet_id> old, std::span<const tetra> block) {
  const auto add_faces = [&](const tetra& nodes, std::uint32_t index) {
    for (unsigned side = 0; side < 4; ++side) {
      if (!matcher_.add(tetra_face_nodes(nodes, side), 4 * index + side)) return false;
    }
    return true;
  };

  // The surface of the old set: its faces that it does not hold from both sides.
  matcher_.reset(4 * old.size());
  for (std::uint32_t i = 0; i < old.size(); ++i) {
    if (!add_faces(tets[old[i]], i)) return false;
  }
  surface_.clear();
  for (const tet_id t : old) {
    for (unsigned side = 0; side < 4; ++side) {
      if (matcher_.find(turned_over(face_nodes({t, side}))) == no_id) surface_.emplace_back(t, side);
    }
  }

  matcher_.reset(4 * block.size());
  for (std::uint32_t i = 0; i < block.size(); ++i) {
    if (!add_faces(block[i], i)) return false;
  }
  new_neighbors_.resize(block.size());
  std::size_t unpaired = 0;
  for (std::size_t i = 0; i < block.size(); ++i) {
    for (unsigned side = 0; side < 4; ++side) {
      const std::uint32_t partner = matcher_.find(turned_over(tetra_face_nodes(block[i], side)));
      new_neighbors_[i][side] = partner == no_id ? no_id : partner / 4;
      unpaired += partner == no_id;
    }
  }

  outer_links_.clear();
  for (const face_code f : surface_) {
    const std::uint32_t number = matcher_.find(face_nodes(f));
    const face_code inner(number / 4, number % 4);
    if (number == no_id || new_neighbors_[inner.tet()][inner.side()] != no_id) return false;
    if (across(f) != no_id) outer_links_.push_back({inner, mirror(f)});
  }
  return unpaired == surface_.size();
}

// Two cones are neighbours when their bases share an edge, which they then run through in opposite directions.
bool mesh_store::link_cones() {
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(16 * new_tets_.size(), 512));
  if (rim_.size() < size || ++rim_stamp_ == 0) {
    rim_.assign(size, rim_slot{});
    rim_stamp_ = 1;
  }
  const auto slot_of = [&](node_id from, node_id to) -> rim_slot& {
    const std::uint64_t edge = std::uint64_t{from} << 32 | to;
    for (std::size_t i = edge * 0x9E3779B97F4A7C15 >> 32;; ++i) {
      rim_slot& slot = rim_[i & (size - 1)];
      if (slot.stamp != rim_stamp_) slot = {edge, no_id, rim_stamp_};
      if (slot.edge == edge) return slot;
    }
  };

  for (std::uint32_t i = 0; i < new_tets_.size(); ++i) {
    for (const auto& [from, to] : face_edges(tetra_face_nodes(new_tets_[i], 0))) {
      if (std::exchange(slot_of(from, to).cone, i) != no_id) return false;
    }
  }
  new_neighbors_.clear();
  for (const auto& [apex_node, a, b, c] : new_tets_) {
    new_neighbors_.push_back({no_id, slot_of(c, b).cone, slot_of(a, c).cone, slot_of(b, a).cone});
  }
  return true;
}

// The new tets take over the slots of the old ones, in order, and keep their colours.
void mesh_store::write_tetras(tet_list& ids, std::span<const tetra> block, std::span<const double> new_qualities) {
  const std::size_t reused = std::min(ids.size(), block.size());
  for (std::size_t i = 0; i < reused; ++i) {
    tets[ids[i]] = block[i];
    qualities[ids[i]] = new_qualities[i];
    stamps[ids[i]] = pass;
  }
  for (std::size_t i = reused; i < ids.size(); ++i) remove_tetra(ids[i]);
  ids.resize(block.size());
  for (std::size_t i = reused; i < block.size(); ++i) ids[i] = new_tetra(block[i], colors[ids[0]], new_qualities[i]);

  for (std::size_t i = 0; i < block.size(); ++i) {
    for (unsigned side = 0; side < 4; ++side) {
      const std::uint32_t partner = new_neighbors_[i][side];
      neighbors[ids[i]][side] = partner == no_id ? no_id : ids[partner];
      node_tets[block[i][side]] = ids[i];
    }
  }
  for (const auto& [inner, outer] : outer_links_) {
    neighbors[ids[inner.tet()]][inner.side()] = outer.tet();
    neighbors[outer.tet()][outer.side()] = ids[inner.tet()];
  }
}

}  // namespace vx7::korvex
