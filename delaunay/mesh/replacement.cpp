// The operations through which every local change of the mesh is committed.
#include <optional>

#include "delaunay/mesh/mesh_store.hpp"

namespace vx7::korvex {

bool mesh_store::replace_tetras(std::span<const tet_id> old, std::span<const tetra> block,
                                std::span<const double> new_qualities, tet_list& ids) {
  return replace_tetras(old, {}, block, new_qualities, ids);
}

// Links are worked out in scratch first, so a refusal leaves the mesh and `ids` as they were. Once
// `link_block` has agreed nothing more is refused.
bool mesh_store::replace_tetras(std::span<const tet_id> old, std::span<const tetra> flat, std::span<const tetra> block,
                                std::span<const double> new_qualities, tet_list& ids) {
  assert(old.empty() || old.data() != ids.data());
  if (!std::all_of(block.begin(), block.end(), is_proper<4>) || !link_block(old, flat, block)) return false;
  // Takes all nodes of the old tets out of the mesh while `tets` still lists them;
  // `connect_written` puts back those that the block uses. After the write this would wipe out the
  // new entries.
  for (const tet_id t : old) {
    for (const node_id n : tets[t]) node_tets[n] = no_id;
  }
  ids.assign(old.begin(), old.end());
  write_tetras(ids, block);
  set_qualities(ids, new_qualities);
  return true;
}

bool mesh_store::star_tetras(tet_list& ids, std::span<const face_code> faces, std::span<const tetra> star) {
  // Small stars go to the cone matcher, larger ones through the general matching of faces. Unlike
  // `replace_tetras` this does not reset `node_tets`: the faces touch all nodes of the old tets,
  // so each node gets a new tet in `connect_written`.
  if (!(star.size() <= cone_matcher::max_cones ? link_star(faces, star) : link_block(ids, {}, star))) return false;
  write_tetras(ids, star);
  return true;
}

bool mesh_store::attach_tetras(std::span<const tetra> block, std::span<const neighbor_set> across,
                               std::span<const block_link> links, std::span<const double> new_qualities, color_id color,
                               tet_list& ids) {
  const auto turned_round = [](const faceT3& a, const faceT3& b) { return compare_faces(a, b) < 0; };
  for (std::uint32_t i = 0; i < block.size(); ++i) {
    sweep_step(i);
    if (!is_proper(block[i])) return false;
    for (unsigned side = 0; side < 4; ++side) {
      const tet_id j = across[i][side];
      if (j == no_id) continue;
      // Links within the block must be mutual and single, since `position_of` needs `i` there
      // exactly once. The range test has to come first because `across[j]` is read right after it.
      if (j >= block.size() || std::ranges::count(across[j], i) != 1) return false;
      const unsigned back = position_of(across[j], i);
      if (!turned_round(tetra_face_nodes(block[i], side), tetra_face_nodes(block[j], back))) return false;
    }
  }
  for (std::size_t i = 0; i < links.size(); ++i) {
    sweep_step(i);
    const auto& [inner, outer] = links[i];
    if (inner.tet() >= block.size() || across[inner.tet()][inner.side()] != no_id || this->across(outer) != no_id ||
        !turned_round(tetra_face_nodes(block[inner.tet()], inner.side()), face_nodes(outer))) {
      return false;
    }
  }
  new_neighbors_.assign(across.begin(), across.end());
  outer_links_.assign(links.begin(), links.end());
  ids.clear();
  for (std::size_t i = 0; i < block.size(); ++i) {
    sweep_step(i);
    ids.push_back(new_tetra(block[i], color, new_qualities[i]));
  }
  connect_written(ids, block);
  return true;
}

bool mesh_store::link_star(std::span<const face_code> faces, std::span<const tetra> star) {
  outer_links_.resize(faces.size());
  std::size_t count = 0;
  for (tet_id i = 0; i < faces.size(); ++i) {
    // The new node is corner 0 of a cone, so side 0 is its base, and `star[i]` must stand over
    // `faces[i]`. `mirror` has to be taken now, while `neighbors` still describes the old tets.
    if (across(faces[i]) != no_id) outer_links_[count++] = {{i, 0}, mirror(faces[i])};
  }
  outer_links_.resize(count);
  new_neighbors_.resize(star.size());
  return cones_.link(star, pos.size(), new_neighbors_);
}

bool mesh_store::link_block(std::span<const tet_id> old, std::span<const tetra> flat, std::span<const tetra> block) {
  bool simple = true;
  matcher_.reset(4 * (old.size() + flat.size() + block.size()));
  for (std::uint32_t i = 0; i < old.size(); ++i) {
    for (const tet_id outer : neighbors[old[i]]) neighbors.prefetch(outer);
    for (unsigned side = 0; side < 4; ++side) {
      simple &= matcher_.add(tetra_face_nodes(tets[old[i]], side), &face_matcher::triangle::before, 4 * i + side);
    }
  }
  const auto first_flat = static_cast<std::uint32_t>(old.size());
  for (std::uint32_t i = 0; i < flat.size(); ++i) {
    for (unsigned side = 0; side < 4; ++side) {
      // Flat tets are numbered on after the old ones. With three old tets, side 2 of `flat[1]`
      // gets 4 * (3 + 1) + 2 = 18; `outer_of` finds 18 / 4 = 4, not below 3, and so knows it as
      // flat. Number 6 would be side 2 of `old[1]`.
      const std::uint32_t number = 4 * (first_flat + i) + side;
      simple &= matcher_.add(tetra_face_nodes(flat[i], side), &face_matcher::triangle::before, number);
    }
  }
  // A face of the old tets has a tet of the mesh across it where it is on their surface. A flat one has none.
  const auto outer_of = [&](std::uint32_t number) -> std::optional<face_code> {
    if (number / 4 >= first_flat) return std::nullopt;
    const face_code was(old[number / 4], number % 4);
    if (across(was) == no_id) return std::nullopt;
    return mirror(was);
  };
  return simple && link_new_faces(block, outer_of);
}

template <class OuterOf>
bool mesh_store::link_new_faces(std::span<const tetra> block, OuterOf&& outer_of) {
  using triangle = face_matcher::triangle;
  bool simple = true;
  for (std::uint32_t i = 0; i < block.size(); ++i) {
    for (unsigned side = 0; side < 4; ++side) {
      simple &= matcher_.add(tetra_face_nodes(block[i], side), &triangle::after, 4 * i + side);
    }
  }
  if (!simple) return false;

  const auto numbered = [](std::uint32_t number) { return face_code(number / 4, number % 4); };
  new_neighbors_.assign(block.size(), no_neighbors);
  outer_links_.clear();
  // Each side holds a face number or `no_id`. A surface triangle with {5, none} gives 0 - 1 = -1
  // in the test below and must give -1 afterwards too, so a tet on its other side is refused. Both
  // sides filled or both empty give 0, which lets inner triangles vanish or appear.
  for (const auto& [nodes, before, after] : matcher_.triangles()) {
    const auto count = [](const face_matcher::side_pair& sides) { return (sides[0] != no_id) + (sides[1] != no_id); };
    // A triangle of the surface has a tet on one side only, the same before and after.
    if ((before[0] == no_id) - (before[1] == no_id) != (after[0] == no_id) - (after[1] == no_id)) return false;
    if (count(after) == 0) continue;
    // `no_id` is larger than any face number, so the minimum is a filled side and the maximum
    // tells whether the other one is filled.
    const std::uint32_t first = std::min(after[0], after[1]), second = std::max(after[0], after[1]);
    const face_code inner = numbered(first);
    if (second != no_id) {
      const face_code partner = numbered(second);
      new_neighbors_[inner.tet()][inner.side()] = partner.tet();
      new_neighbors_[partner.tet()][partner.side()] = inner.tet();
    } else if (count(before) > 0) {
      if (const std::optional<face_code> outer = outer_of(std::min(before[0], before[1]))) {
        outer_links_.push_back({inner, *outer});
      }
    }
  }
  return true;
}

// The new tets take over the slots of the old ones, in order, and keep their colours.
void mesh_store::write_tetras(tet_list& ids, std::span<const tetra> block) {
  const std::size_t reused = std::min(ids.size(), block.size());
  for (std::size_t i = 0; i < reused; ++i) {
    // The old corners count as well as the new ones, because a node that only the old tet had
    // loses it from its ball. They must be read before the slot is overwritten.
    count_change(tets[ids[i]]);
    count_change(block[i]);
    tets[ids[i]] = block[i];
    // Before the first pass all stamps are 0, and a large triangulation is spared a cache miss for each tet.
    if (pass != 0) stamps[ids[i]] = pass;
  }
  for (std::size_t i = reused; i < ids.size(); ++i) remove_tetra(ids[i]);
  ids.resize(block.size());
  // At most one of these two loops runs: three old tets and a block of two free a slot, two and a
  // block of three add one. An added tet takes the colour of the first slot, which needs at least
  // one old tet.
  for (std::size_t i = reused; i < block.size(); ++i) ids[i] = new_tetra(block[i], colors[ids[0]], 0);
  connect_written(ids, block);
}

void mesh_store::connect_written(std::span<const tet_id> ids, std::span<const tetra> block) {
  for (std::size_t i = 0; i < block.size(); ++i) {
    sweep_step(i);
    for (unsigned side = 0; side < 4; ++side) {
      const std::uint32_t partner = new_neighbors_[i][side];
      neighbors[ids[i]][side] = partner == no_id ? no_id : ids[partner];
      node_tets[block[i][side]] = ids[i];
    }
  }
  // Comes second because the loop above writes `no_id` on faces that lead out of the block. Both
  // directions are set, since the tet outside has to name the new tet for the links to stay
  // mutual.
  for (std::size_t i = 0; i < outer_links_.size(); ++i) {
    sweep_step(i);
    const auto& [inner, outer] = outer_links_[i];
    neighbors[ids[inner.tet()]][inner.side()] = outer.tet();
    neighbors[outer.tet()][outer.side()] = ids[inner.tet()];
  }
}

}  // namespace vx7::korvex
