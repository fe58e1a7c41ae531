#include "delaunay/mesh/face_matcher.hpp"

#include <numeric>

namespace vx7::korvex {
namespace {

/// A face among those that share their smallest node.
struct fan_face {
  edge2 rim;  ///< The other two nodes, the smaller first.
  bool turned;
  face_code code;

  friend auto operator<=>(const fan_face&, const fan_face&) = default;
};

template <class Visit>
void for_each_face(std::span<const tetra> tets, Visit visit) {
  for (tet_id t = 0; t < tets.size(); ++t) {
    for (unsigned side = 0; side < 4; ++side)
      visit(smallest_first(tetra_face_nodes(tets[t], side)), face_code(t, side));
  }
}

bool match_faces(std::vector<fan_face>& fan, std::span<neighbor_set> neighbors) {
  std::sort(fan.begin(), fan.end());
  for (std::size_t i = 1; i < fan.size(); ++i) {
    const fan_face &f = fan[i - 1], &g = fan[i];
    if (f.rim != g.rim) continue;
    if (f.turned == g.turned) return false;
    neighbors[f.code.tet()][f.code.side()] = g.code.tet();
    neighbors[g.code.tet()][g.code.side()] = f.code.tet();
  }
  return true;
}

}  // namespace

// A node is counted at the last place that has it. Each loop only reads what the one before has written, which lets the
// processor run far ahead.
void cone_matcher::number_nodes(std::span<const tetra> star, std::size_t node_count) {
  if (last_place_.size() < node_count) last_place_.resize(node_count);
  const auto for_each_place = [&](auto visit) {
    for (small_id i = 0; i < star.size(); ++i) {
      for (small_id corner = 0; corner < 3; ++corner) visit(static_cast<small_id>(3 * i + corner), star[i][corner + 1]);
    }
  };
  for_each_place([&](small_id place, node_id n) { last_place_[n] = place; });
  small_id count = 0;
  for_each_place([&](small_id place, node_id n) { numbers_[place] = count += last_place_[n] == place; });
  for_each_place([&](small_id place, node_id n) { numbers_[place] = numbers_[last_place_[n]]; });
}

bool cone_matcher::link(std::span<const tetra> star, std::size_t node_count, std::span<neighbor_set> neighbors) {
  assert(star.size() <= max_cones);  // A closed surface has no more nodes than faces.
  number_nodes(star, node_count);
  const auto base = [&](std::size_t i) {
    return std::array{numbers_[3 * i], numbers_[3 * i + 1], numbers_[3 * i + 2]};
  };
  for (small_id i = 0; i < star.size(); ++i) {
    const auto [a, b, c] = base(i);
    cone_at_[a][b] = cone_at_[b][c] = cone_at_[c][a] = i;
  }
  bool manifold = true;
  for (small_id i = 0; i < star.size(); ++i) {
    const auto [a, b, c] = base(i);
    for (const small_id cone : {cone_at_[a][b], cone_at_[b][c], cone_at_[c][a]}) manifold &= cone == i;
    neighbors[i] = {no_id, cone_at_[c][b], cone_at_[a][c], cone_at_[b][a]};
  }
  return manifold;
}

// A whole mesh would make a hash table far larger than any cache. Faces are dealt out by their smallest node instead,
// and each of those small heaps is sorted.
bool build_neighbors(std::span<const tetra> tets, std::span<neighbor_set> neighbors) {
  std::fill(neighbors.begin(), neighbors.end(), no_neighbors);
  if (tets.empty()) return true;

  const auto ids = flat_ids(tets);
  std::vector<std::size_t> ends(std::size_t{*std::max_element(ids.begin(), ids.end())} + 1);
  for_each_face(tets, [&](const faceT3& f, face_code) { ++ends[f[0]]; });
  std::exclusive_scan(ends.begin(), ends.end(), ends.begin(), std::size_t{0});
  face_code_list codes(ids.size());
  for_each_face(tets, [&](const faceT3& f, face_code code) { codes[ends[f[0]]++] = code; });

  std::vector<fan_face> fan;
  std::size_t next = 0;
  for (const std::size_t end : ends) {
    for (fan.clear(); next < end; ++next) {
      const faceT3 f = smallest_first(tetra_face_nodes(tets[codes[next].tet()], codes[next].side()));
      fan.push_back({sorted_edge({f[1], f[2]}), f[1] > f[2], codes[next]});
    }
    if (!match_faces(fan, neighbors)) return false;
  }
  return true;
}

}  // namespace vx7::korvex
