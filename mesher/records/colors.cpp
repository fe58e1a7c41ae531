// The colour helpers of data_type. They work on the record's arrays alone, which the host may have changed since the
// run, so they trust none of them.

#include <algorithm>
#include <functional>
#include <new>
#include <utility>
#include <vector>
#include <vx7/korvex.hpp>

#include "containers/gridkit.hpp"
#include "delaunay/mesh/face_matcher.hpp"
#include "delaunay/tables/graph.hpp"

namespace vx7::korvex {
namespace {

using data_type = mesher::data_type;

// These codes reach the host unchanged as return values; 0 means success.
constexpr int bad_shape = -1;
constexpr int bad_neighbors_shape = -2;
constexpr int broken_mesh = -3;
constexpr int bad_entry = -4;
constexpr int out_of_memory = -199;

// Stands for "none yet" in a colour map, and remains in the result for a face that has no tet.
constexpr unsigned no_color = 0xFFFFFFFF;
/// The two values above it are reserved.
constexpr unsigned largest_color = 0xFFFFFFFD;

// An empty list is not uniform, so a caller that gets true can read the first colour.
bool is_uniform(const dense1D<unsigned>& colors) {
  return !colors.empty() && std::adjacent_find(colors.begin(), colors.end(), std::not_equal_to()) == colors.end();
}

// Copies as many rows as `Column` has entries, so the caller must have checked the number of rows.
template <class Column>
std::vector<Column> columns_of(const dense2D<unsigned>& matrix) {
  std::vector<Column> columns(matrix.cols());
  for (std::size_t j = 0; j < columns.size(); ++j) std::copy_n(matrix.col(j), columns[j].size(), columns[j].begin());
  return columns;
}

/// The mesh of a record whose `connectM` and `neighbors` are both 4 x T.
class record_mesh {
 public:
  // The tets and neighbours are copied, but the ancestors are only viewed: the record must outlive
  // this object.
  explicit record_mesh(const data_type& data)
      : tets_(columns_of<tetra>(data.connectM)),
        neighbors_(columns_of<neighbor_set>(data.neighbors)),
        ancestors_(data.ancestors),
        node_count_(data.pos.cols()) {}

  /// 0 when every id is in range, and neighbours hold the face between them.
  int check() const {
    const auto is_node = [&](node_id node) { return node < node_count_; };
    const auto is_tet_or_none = [&](tet_id t) { return t < tets_.size() || t == no_id; };
    const auto all = [](const auto& ids, auto test) { return std::all_of(ids.begin(), ids.end(), test); };
    // Ranges are tested before anything else because the loop below uses these ids as indices.
    // `no_id` is accepted for a neighbour or an ancestor, not for a node.
    if (!all(flat_ids(tets_), is_node) || !all(flat_ids(neighbors_), is_tet_or_none)) return bad_entry;
    if (!all(ancestors_, is_tet_or_none)) return bad_entry;

    for (std::size_t t = 0; t < tets_.size(); ++t) {
      if (!is_proper(tets_[t])) return broken_mesh;
      for (unsigned side = 0; side < 4; ++side) {
        const tet_id across = neighbors_[t][side];
        const auto is_held_across = [&](node_id node) { return holds(tets_[across], node); };
        // A neighbour must hold all three nodes of the shared face; a side without one is on the
        // surface and passes.
        if (across != no_id && !all(tetra_face_nodes(tets_[t], side), is_held_across)) return broken_mesh;
      }
    }
    return 0;
  }

  /// For each of the 3 x F `faces`, its tet on the side that `orientation` picks, or `no_id`. After `check`.
  int find_tets(const dense2D<unsigned>& faces, int orientation, tet_list& face_tet) const {
    // Where bodies touch, the tets at a node do not hang together, and no walk from its ancestor would find them all.
    csr node_tets;
    get_node_elements({flat_ids(tets_), std::tuple_size_v<tetra>}, node_tets);
    for (const faceT3& face : columns_of<faceT3>(faces)) {
      // A first node beyond the ancestors, or one without an ancestor, belongs to no tet, so the
      // face gets none. When there is an ancestor, it must hold the node, which also guarantees a
      // row in `node_tets`. The other two nodes are only compared, never used as indices.
      const tet_id ancestor = face[0] < ancestors_.size() ? ancestors_[face[0]] : no_id;
      if (ancestor != no_id && !holds(tets_[ancestor], face[0])) return bad_entry;
      face_tet.push_back(ancestor == no_id ? no_id : pick_tet(face, node_tets[face[0]], orientation));
    }
    return 0;
  }

 private:
  tet_id pick_tet(const faceT3& face, std::span<const tet_id> candidates, int orientation) const {
    tet_id in_front = no_id, behind = no_id;
    for (const tet_id t : candidates) {
      for (unsigned side = 0; side < 4; ++side) {
        const int sense = compare_faces(face, tetra_face_nodes(tets_[t], side));
        // The sign tells on which side of the face the tet lies, and 0 that this side is another
        // face. If several tets match on one side, the last one stays.
        if (sense != 0) (sense > 0 ? in_front : behind) = t;
      }
    }

    // Zero or more prefers the tet in front, a negative value the one behind. From -1 to 1 the
    // other side serves as a substitute; beyond that it does not. For a face with a tet only
    // behind it, 1 returns that tet and 2 returns `no_id`.
    const auto [preferred, other] = orientation >= 0 ? std::pair(in_front, behind) : std::pair(behind, in_front);
    const bool either_side = orientation > -2 && orientation < 2;
    return preferred == no_id && either_side ? other : preferred;
  }

  std::vector<tetra> tets_;
  std::vector<neighbor_set> neighbors_;
  std::span<const tet_id> ancestors_;
  std::size_t node_count_;
};

int select_face_tets(const data_type& data, const dense2D<unsigned>& faces, int orientation, tet_list& face_tet) {
  // The shapes are checked before the mesh is built, since the constructor reads four rows from
  // both matrices.
  if (data.connectM.rows() != 4) return bad_shape;
  if (data.neighbors.rows() != 4 || data.neighbors.cols() != data.connectM.cols()) return bad_neighbors_shape;
  const record_mesh mesh(data);
  const int code = mesh.check();
  return code != 0 ? code : mesh.find_tets(faces, orientation, face_tet);
}

int read_face_colors(const data_type& data, const dense2D<unsigned>& faces, int orientation,
                     dense1D<unsigned>& face_colors) {
  if (faces.empty()) return 0;
  if (faces.rows() != 3) return bad_shape;
  // When the record's own boundary is asked for and there is a single colour, the answer is known
  // without looking at the tets.
  if (faces == data.connectB && is_uniform(data.colors)) {
    return face_colors.resize(faces.cols(), data.colors[0]) ? 0 : out_of_memory;
  }
  // Colours are looked up by tet below, so there must be exactly one for each.
  if (data.colors.size() != data.connectM.cols()) return bad_entry;

  tet_list face_tet;
  if (const int code = select_face_tets(data, faces, orientation, face_tet)) return code;
  if (!face_colors.resize(faces.cols(), no_color)) return out_of_memory;
  for (std::size_t i = 0; i < face_tet.size(); ++i) {
    if (face_tet[i] != no_id) face_colors[i] = data.colors[face_tet[i]];
  }
  return 0;
}

// Builds a map from old colour to new from the faces, then applies it to the tets. With mode 0 the
// first face that touches a subdomain decides, with mode 1 the last. From mode 2 on, faces that
// disagree give it a fresh colour. If faces coloured 5 and 7 touch one subdomain, it becomes 5, 7
// or 8 respectively. Errors return before the tets are recoloured.
int recolor_subdomains(data_type& data, const dense2D<unsigned>& faces, const dense1D<unsigned>& face_colors, int mode,
                       int orientation, dense1D<unsigned>& map) {
  dense1D<unsigned>& colors = data.colors;
  if (colors.empty()) return 0;
  const unsigned last_subdomain = *std::max_element(colors.begin(), colors.end());
  // The upper bound keeps `last_subdomain + 1` from overflowing and real colours apart from
  // `no_color`.
  if (colors.size() != data.connectM.cols() || last_subdomain > largest_color) return bad_entry;

  tet_list face_tet;
  if (const int code = select_face_tets(data, faces, orientation, face_tet)) return code;
  if (!map.resize(last_subdomain + 1, no_color)) return out_of_memory;

  // The list is not empty here, because the caller has matched its size to the faces and dealt
  // with an empty set.
  const unsigned last_face_color = *std::max_element(face_colors.begin(), face_colors.end());
  unsigned last_used = last_face_color;
  for (std::size_t i = 0; i < face_tet.size(); ++i) {
    if (face_tet[i] == no_id) continue;
    unsigned& color = map[colors[face_tet[i]]];
    if (color == no_color || mode == 1) {
      // A colour above `last_face_color` is already a fresh one, so further disagreement leaves it
      // alone. Fresh colours count up from the largest face colour and therefore never meet one
      // that a face uses.
      color = face_colors[i];
    } else if (mode >= 2 && color != face_colors[i] && color <= last_face_color) {
      if (last_used >= largest_color) return bad_entry;
      color = ++last_used;
    }
  }

  for (unsigned& color : colors) {
    // A subdomain that no face reached keeps its colour. Entries for numbers that no tet has
    // remain `no_color`: with colours 0 and 2, that is entry 1.
    if (map[color] == no_color) map[color] = color;
    color = map[color];
  }
  return 0;
}

int apply_face_colors(data_type& data, const dense2D<unsigned>& faces, const dense1D<unsigned>& face_colors, int mode,
                      int orientation, dense1D<unsigned>& map) {
  // The sizes are compared before the empty case, so colours without faces are an error and not a
  // silent success.
  if (faces.cols() != face_colors.size()) return bad_shape;
  if (faces.empty()) return 0;
  if (faces.rows() != 3) return bad_shape;
  if (faces == data.connectB && is_uniform(face_colors)) {
    // The map is allocated before the colours change, so running out of memory leaves them as they
    // were. This short way takes the number of subdomains from the record and does not read the
    // mesh.
    if (!map.resize(data.nb_subdomains, face_colors[0])) return out_of_memory;
    data.colors = face_colors[0];
    return 0;
  }
  return recolor_subdomains(data, faces, face_colors, mode, orientation, map);
}

/// Lets `fill` work on a fresh list, since the host's may share its block with an input. Empty on failure.
template <class Fill>
int fill_output(dense1D<unsigned>& output, Fill fill) noexcept {
  // Starting from this code means that an allocation that throws needs no handling of its own. Any
  // code but 0 also empties the output, so no partial list gets out.
  int code = out_of_memory;
  try {
    dense1D<unsigned> fresh;
    code = fill(fresh);
    output = fresh;
  } catch (const std::bad_alloc&) {
  }
  if (code != 0) output.clear();
  return code;
}

}  // namespace

int data_type::get_colors_on_boundaries(const dense2D<unsigned>& faces, int orientation,
                                        dense1D<unsigned>& face_colors) const {
  return fill_output(face_colors, [&](auto& list) { return read_face_colors(*this, faces, orientation, list); });
}

int data_type::get_colors_on_boundaries(dense1D<unsigned>& face_colors) const {
  return get_colors_on_boundaries(connectB, boundary_orientation, face_colors);
}

int data_type::set_colors_by_boundaries(const dense2D<unsigned>& faces, const dense1D<unsigned>& face_colors, int mode,
                                        int orientation, dense1D<unsigned>& color_map) {
  return fill_output(color_map,
                     [&](auto& map) { return apply_face_colors(*this, faces, face_colors, mode, orientation, map); });
}

// Mode 0 is used here: where boundary faces disagree about a subdomain, the first one in
// `connectB` wins.
int data_type::set_colors_by_boundaries(const dense1D<unsigned>& face_colors, dense1D<unsigned>& color_map) {
  return set_colors_by_boundaries(connectB, face_colors, 0, boundary_orientation, color_map);
}

void data_type::IDs_sorted_by_color(dense1D<unsigned>& order, dense1D<unsigned>& offsets) const {
  gridkit::get_sorted_order(colors, order, offsets);
}

}  // namespace vx7::korvex
