#include "support/mesh_check.hpp"

#include <climits>
#include <cstring>
#include <sstream>

#include "delaunay/geometry/exact.hpp"
#include "delaunay/mesh/mesh_store.hpp"
#include "support/shapes.hpp"

namespace vx7::korvex::test {
namespace {

/// The face areas of a needle are only known to the square root of the precision.
constexpr double quality_tolerance = 1e-7;
constexpr double volume_tolerance = 1e-9;

struct fault {
  std::string text;
};

template <class... Words>
void require(bool condition, const Words&... words) {
  if (condition) return;
  std::ostringstream text;
  text.precision(17);
  (text << ... << words);
  throw fault{text.str()};
}

template <class Checks>
std::string first_fault(Checks checks) {
  try {
    checks();
    return {};
  } catch (const fault& f) {
    return f.text;
  }
}

template <class List>
List sorted(List list) {
  std::sort(list.begin(), list.end());
  return list;
}

template <class Item>
bool sorted_holds(const std::vector<Item>& list, const Item& item) {
  return std::binary_search(list.begin(), list.end(), item);
}

/// A mesh, wherever it is stored.
struct mesh_view {
  point_span pos;
  std::span<const tetra> tets;
  std::span<const neighbor_set> neighbors;
  std::span<const color_id> colors;
  std::span<const double> qualities;
  std::span<const tet_id> node_tets;
  /// Nodes beyond those of the tets by whose spread the library may choose its unit of length: the hard ones.
  std::span<const node_id> hard_nodes = {};
};

/// Checks a mesh when it is built, and then answers for the entities in it. It shares no algorithm with the library.
class mesh_judge {
 public:
  explicit mesh_judge(const mesh_view& mesh) : mesh_(mesh), used_(mesh.pos.size()) {
    const std::size_t count = mesh.tets.size();
    require(mesh.neighbors.size() == count, mesh.neighbors.size(), " neighbour sets for ", count, " tets");
    require(mesh.colors.size() == count, mesh.colors.size(), " colours for ", count, " tets");
    require(mesh.qualities.size() == count, mesh.qualities.size(), " qualities for ", count, " tets");
    require(mesh.node_tets.size() == used_.size(), mesh.node_tets.size(), " ancestors for ", used_.size(), " nodes");
    half_width_ = half_width();
    for (tet_id t = 0; t < count; ++t) {
      if (is_live(t)) check_tetra(t);
    }
    check_faces();
    check_node_tets();
  }

  std::size_t used_nodes() const { return static_cast<std::size_t>(std::count(used_.begin(), used_.end(), true)); }

  void require_volume(double expected) const {
    if (!volume_known_) return;
    // A volume of tets far larger than 1 may be beyond the doubles.
    const double tolerance = volume_tolerance * expected + volume_rounding_;
    require(volume_ == expected || std::abs(volume_ - expected) <= tolerance, "the tets fill ", volume_, ", not ",
            expected);
  }

  void require_node(node_id n) const { require(n < used_.size() && used_[n], "hard node ", n, " is absent"); }

  void require_edges(const edge_list& wanted) const {
    if (wanted.empty()) return;
    edge_list edges;
    for (const tet_face& f : faces_) {
      for (const edge2& e : face_edges(f.nodes)) edges.push_back(sorted_edge(e));
    }
    edges = sorted(std::move(edges));
    for (const edge2& e : wanted) {
      require(sorted_holds(edges, sorted_edge(e)), "hard edge ", e[0], "-", e[1], " is absent");
    }
  }

  void require_face(const faceT3& f) const {
    require(sorted_holds(faces_, {sorted(f), {}}), "hard face ", f[0], "-", f[1], "-", f[2], " is absent");
  }

  void require_closed_by(face_list walls) const {
    for (faceT3& f : walls) f = sorted(f);
    walls = sorted(std::move(walls));
    for (const auto& [f, code] : faces_) {
      require(across(code) != no_id || sorted_holds(walls, f), "outer face ", f[0], "-", f[1], "-", f[2],
              " is no hard face");
    }
  }

 private:
  struct tet_face {
    faceT3 nodes;  ///< In increasing order.
    face_code code;

    bool operator<(const tet_face& other) const { return nodes < other.nodes; }
  };

  bool is_live(tet_id t) const { return t < mesh_.tets.size() && mesh_.colors[t] != deleted_color; }
  tet_id across(face_code f) const { return mesh_.neighbors[f.tet()][f.side()]; }
  faceT3 oriented(face_code f) const { return tetra_face_nodes(mesh_.tets[f.tet()], f.side()); }

  static double longest_edge(const std::array<vec3, 4>& p) {
    double longest = 0;
    for (const auto& [i, j] : edge_corners) longest = std::max(longest, distance(p[i], p[j]));
    return longest;
  }

  /// Measured from an end of the shortest edge: three long edges that are nearly parallel would cancel out.
  static double volume6(const std::array<vec3, 4>& p) {
    const auto length = [&](const auto& e) { return sqr_distance(p[e[0]], p[e[1]]); };
    const unsigned corner = std::ranges::min(edge_corners, {}, length)[0];
    const auto [a, b, c] = tetra_face_nodes({0, 1, 2, 3}, corner);
    return tetra_volume6(p, {a, c, b, corner});
  }

  /// What is checked of a tet, measured with its corners in the unit 2^`exponent`.
  struct tet_measures {
    int exponent;
    double volume6, longest_edge, surface2 = 0, quality;
    bool positive_to_doubles;  ///< As `tetra_volume6` takes it in this unit.

    tet_measures(const std::array<vec3, 4>& p, int unit_exponent)
        : exponent(unit_exponent),
          volume6(mesh_judge::volume6(p)),
          longest_edge(mesh_judge::longest_edge(p)),
          positive_to_doubles(tetra_volume6(p, {0, 1, 2, 3}) > 0) {
      for (unsigned side = 0; side < 4; ++side) {
        surface2 += norm(triangle_normal(p, tetra_face_nodes({0, 1, 2, 3}, side)));
      }
      quality = quality_of(volume6);
    }

    double quality_of(double volume_6) const { return 2 * std::sqrt(6.0) * volume_6 / (longest_edge * surface2); }

    /// Whether the products of lengths that these figures take, up to the fourth power, are normal doubles.
    bool is_in_range() const { return std::isnormal(std::pow(longest_edge, 4)) && std::isfinite(quality); }
    /// What a determinant may be off by.
    double rounding6() const { return std::numeric_limits<double>::epsilon() * std::pow(longest_edge, 3); }
    double to_host(double volume) const { return std::ldexp(volume, 3 * exponent); }
  };

  /// Half the largest side of the box around the nodes of the tets and the hard nodes; half, so that it cannot
  /// overflow.
  double half_width() const {
    vec3 low{max_double, max_double, max_double}, high = -low;
    const auto widen = [&](node_id n) {
      if (n >= mesh_.pos.size()) return;
      for (unsigned axis = 0; axis < 3; ++axis) {
        if (!std::isfinite(mesh_.pos[n][axis])) continue;
        low[axis] = std::min(low[axis], mesh_.pos[n][axis]);
        high[axis] = std::max(high[axis], mesh_.pos[n][axis]);
      }
    };
    for (tet_id t = 0; t < mesh_.tets.size(); ++t) {
      if (is_live(t)) std::ranges::for_each(mesh_.tets[t], widen);
    }
    std::ranges::for_each(mesh_.hard_nodes, widen);
    double half = 0;
    for (unsigned axis = 0; axis < 3; ++axis) {
      if (low[axis] <= high[axis]) half = std::max(half, high[axis] * 0.5 - low[axis] * 0.5);
    }
    return half;
  }

  /// In the host's unit, or where the products of lengths of a tet far smaller or larger than 1 leave the doubles
  /// there, in a unit of a power of two near its largest edge component, which changes no digit.
  tet_measures measure(const tetra& t) const {
    std::array<vec3, 4> p{mesh_.pos[t[0]], mesh_.pos[t[1]], mesh_.pos[t[2]], mesh_.pos[t[3]]};
    const tet_measures in_host_unit(p, 0);
    // That of the largest edge component; where a difference overflows, that of its halves, plus 1.
    int exponent = INT_MIN;
    for (const auto& [i, j] : edge_corners) {
      for (unsigned axis = 0; axis < 3; ++axis) {
        const double difference = p[i][axis] - p[j][axis];
        if (difference == 0) continue;
        exponent = std::max(exponent, std::isfinite(difference) ? std::ilogb(difference)
                                                                : std::ilogb(p[i][axis] * 0.5 - p[j][axis] * 0.5) + 1);
      }
    }
    if (in_host_unit.is_in_range() || exponent == INT_MIN) return in_host_unit;
    for (vec3& c : p) c = {std::ldexp(c.x, -exponent), std::ldexp(c.y, -exponent), std::ldexp(c.z, -exponent)};
    return {p, exponent};
  }

  void check_tetra(tet_id t) {
    const tetra& nodes = mesh_.tets[t];
    require(is_proper(nodes), "tet ", t, " repeats or lacks a node");
    for (const node_id n : nodes) {
      require(n < used_.size(), "tet ", t, " has the unknown node ", n);
      used_[n] = true;
    }
    const tet_measures tet = measure(nodes);
    const point_span pos = mesh_.pos;
    const auto exactly_positive = [&] {
      return orient_sign(pos[nodes[0]], pos[nodes[1]], pos[nodes[2]], pos[nodes[3]]) > 0;
    };
    // The library adds up volumes in a unit near the width of the nodes that it meshes, where a tet below 2^-340 of
    // that has a volume below the least normal double: the volume of such a mesh is not judged.
    constexpr int least_summed_exponent = -340;
    if (std::ldexp(tet.longest_edge, tet.exponent) < std::ldexp(half_width_, least_summed_exponent + 1)) {
      volume_known_ = false;
    }
    if (!tet.is_in_range()) {
      // Its lengths span more than doubles can multiply, in any unit: only its exact sign can be judged.
      require(exactly_positive(), "tet ", t, " is not positive");
      require(mesh_.qualities[t] >= -quality_tolerance && mesh_.qualities[t] <= 1, "tet ", t, " has the quality ",
              mesh_.qualities[t]);
      volume_known_ = false;
    } else {
      // Where even that rounds to nothing, as in a long sliver, the tet is positive in exact arithmetic and as
      // `tetra_volume6` takes it, here or in the host's unit, where a model that spans more than doubles multiply may
      // have been measured.
      require(tet.volume6 > 0 || (exactly_positive() && (tet.positive_to_doubles || tetra_volume6(pos, nodes) > 0)),
              "tet ", t, " has the volume ", tet.to_host(tet.volume6 / 6));
      // The quality of a tet whose volume is within the rounding of a determinant is what rounding makes it.
      const double reported = mesh_.qualities[t];
      const double rounding6 = 8 * tet.rounding6();
      require(std::abs(reported - tet.quality) <= quality_tolerance ||
                  (std::abs(tet.volume6) <= rounding6 && reported >= 0 &&
                   reported <= tet.quality_of(rounding6) + quality_tolerance),
              "tet ", t, " has the quality ", tet.quality, ", not ", reported);
      // Positive in exact arithmetic: rounded below 0, a tet whose volume is beyond the doubles would cancel the
      // others.
      if (mesh_.colors[t] != outside_color) volume_ += tet.to_host(std::max(tet.volume6, 0.0) / 6);
      // Below the least normal double, each of the dozen roundings of a determinant, the library's and this one, is
      // off by up to half the least double.
      volume_rounding_ += tet.to_host(tet.rounding6() / 6) + 12 * std::numeric_limits<double>::denorm_min();
    }
    for (unsigned side = 0; side < 4; ++side) faces_.push_back({sorted(tetra_face_nodes(nodes, side)), {t, side}});
  }

  void check_faces() {
    faces_ = sorted(std::move(faces_));
    for (std::size_t i = 0; i < faces_.size();) {
      std::size_t sharers = 1;
      while (i + sharers < faces_.size() && faces_[i + sharers].nodes == faces_[i].nodes) ++sharers;
      const face_code f = faces_[i].code, g = faces_[i + sharers - 1].code;
      require(sharers <= 2, sharers, " tets share side ", f.side(), " of tet ", f.tet());
      if (sharers == 1) {
        require(across(f) == no_id, "tet ", f.tet(), " has the false neighbour ", across(f));
      } else {
        require(compare_faces(oriented(f), oriented(g)) < 0, "tets ", f.tet(), " and ", g.tet(), " overlap");
        require(across(f) == g.tet() && across(g) == f.tet(), "tets ", f.tet(), " and ", g.tet(), " are not linked");
      }
      i += sharers;
    }
  }

  void check_node_tets() const {
    for (node_id n = 0; n < used_.size(); ++n) {
      const tet_id t = mesh_.node_tets[n];
      require(used_[n] ? is_live(t) && holds(mesh_.tets[t], n) : t == no_id, "node ", n, " has the false ancestor ", t);
    }
  }

  mesh_view mesh_;
  std::vector<bool> used_;
  std::vector<tet_face> faces_;
  double volume_ = 0;           ///< Of the domain.
  double volume_rounding_ = 0;  ///< What a sum of determinants may be off by, which counts where tets are needles.
  bool volume_known_ = true;    ///< False where doubles can measure some tet in no unit.
  double half_width_ = 0;
};

/// The proper columns of `matrix` that `missing` does not name.
template <std::size_t N>
auto enforced(const dense2D<unsigned>& matrix, const dense1D<unsigned>& missing) {
  auto elements = to_elements<N>(matrix);
  for (const unsigned j : missing) {
    require(j < elements.size(), "the missing column ", j, " does not exist");
    elements[j].fill(no_id);
  }
  std::erase_if(elements, [](const auto& element) { return !is_proper(element); });
  return elements;
}

void check_hard_entities(const mesher::data_type& data, const mesh_judge& judge) {
  for (const faceT3& f : enforced<3>(data.connectB, data.missing_faces)) judge.require_face(f);
  judge.require_edges(enforced<2>(data.connectE, data.missing_edges));
  const node_list missing = sorted(node_list(data.missing_nodes.begin(), data.missing_nodes.end()));
  for (const node_id n : data.isolated_nodes) {
    if (!sorted_holds(missing, n)) judge.require_node(n);
  }
}

void check_hard_entities(const mesh_store& store, const mesh_judge& judge) {
  for (const faceT3& f : store.hard.faces.to_list()) {
    if (!store.intersecting.faces.contains(f)) judge.require_face(f);
  }
  edge_list edges = store.hard.edges.to_list();
  std::erase_if(edges, [&](const edge2& e) { return store.intersecting.edges.contains(e); });
  judge.require_edges(edges);
  for (const node_id n : store.hard.nodes.to_list()) {
    if (!store.intersecting.has_node(n)) judge.require_node(n);
  }
}

void check_figures(const mesher::data_type& data, const mesh_judge& judge) {
  require(data.nb_total_nodes == data.pos.cols(), "nb_total_nodes is ", data.nb_total_nodes);
  require(data.nb_nodes == judge.used_nodes(), "nb_nodes is ", data.nb_nodes, ", not ", judge.used_nodes());
  const color_id last_color = *std::max_element(data.colors.begin(), data.colors.end());
  require(last_color < deleted_color, "a tet has no subdomain");
  require(data.nb_subdomains == last_color + 1, "nb_subdomains is ", data.nb_subdomains);
  const double qmin = *std::min_element(data.shape_qualities.begin(), data.shape_qualities.end());
  require(data.qmin == qmin, "qmin is ", data.qmin, ", not ", qmin);
  require(data.histogram_qs.total_hits() == data.nb_tets, "the histogram does not count each tet once");
  judge.require_volume(data.volume);
}

/// A record without tets describes no mesh.
void check_no_figures(const mesher::data_type& data) {
  require(data.volume == 0 && data.nb_subdomains == 0 && data.nb_steiner_nodes == 0, "no tets, but a volume of ",
          data.volume, " in ", data.nb_subdomains, " subdomains, with ", data.nb_steiner_nodes, " Steiner nodes");
  require(data.nb_total_nodes == data.pos.cols(), "nb_total_nodes is ", data.nb_total_nodes);
}

void check_free_slots(const mesh_store& store) {
  require(store.stamps.size() == store.tets.size() && store.sizes.size() == store.pos.size(), "arrays out of step");
  tet_list deleted;
  for (tet_id t = 0; t < store.tet_slots(); ++t) {
    require(store.is_deleted(t) == (store.stamps[t] == mesh_store::deleted_stamp), "tet ", t, " has a false stamp");
    if (store.is_deleted(t)) deleted.push_back(t);
  }
  const auto free_tets = store.tets.free_ids(), free_nodes = store.pos.free_ids();
  require(sorted(tet_list(free_tets.begin(), free_tets.end())) == deleted, "the free tets are not the deleted ones");
  const node_list nodes = sorted(node_list(free_nodes.begin(), free_nodes.end()));
  require(std::adjacent_find(nodes.begin(), nodes.end()) == nodes.end(), "a node is free twice");
  for (const node_id n : nodes) require(!store.in_mesh(n), "node ", n, " is free but in the mesh");
}

/// Compares bits, so that a NaN equals itself.
bool starts_with(const dense2D<double>& whole, const dense2D<double>& start) {
  if (start.empty()) return true;
  if (whole.rows() != start.rows() || whole.cols() < start.cols()) return false;
  for (std::size_t j = 0; j < start.cols(); ++j) {
    if (std::memcmp(whole.col(j), start.col(j), start.rows() * sizeof(double)) != 0) return false;
  }
  return true;
}

template <class T>
bool same_list(const dense1D<T>& a, const dense1D<T>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

class hasher {
 public:
  std::uint64_t value = 0xCBF29CE484222325;

  void add(std::uint64_t word) { value = std::rotl((value ^ word) * 0x9E3779B97F4A7C15, 29); }
  void add(unsigned word) { add(std::uint64_t{word}); }
  void add(double x) { add(std::bit_cast<std::uint64_t>(x)); }

  template <class T>
  void add(const dense1D<T>& list) {
    add(std::uint64_t{list.size()});
    for (const T item : list) add(item);
  }

  template <class T>
  void add(const dense2D<T>& matrix) {
    add(matrix.as_vector());
  }
};

}  // namespace

std::string check_mesh(const mesher::data_type& data, const mesh_demands& demands) {
  return first_fault([&] {
    require(data.nb_tets == data.connectM.cols(), "nb_tets is ", data.nb_tets, ", not ", data.connectM.cols());
    if (data.connectM.empty()) {
      require(demands.volume.value_or(0) == 0, "there are no tets");
      return check_no_figures(data);
    }
    require(data.pos.rows() == 3 && data.connectM.rows() == 4 && data.neighbors.rows() == 4, "wrong number of rows");
    require(data.metrics.size() <= data.pos.cols(), "more sizes than nodes");

    const point_list pos = to_points(data.pos);
    tet_block tets = to_elements<4>(data.connectM), neighbors = to_elements<4>(data.neighbors);
    if (demands.swapped) {
      for (tetra& t : tets) std::swap(t[1], t[2]);
      for (neighbor_set& n : neighbors) std::swap(n[1], n[2]);
    }
    node_list hard_nodes(data.isolated_nodes.begin(), data.isolated_nodes.end());
    for (const dense2D<unsigned>* entities : {&data.connectB, &data.connectE}) {
      for (std::size_t j = 0; j < entities->cols(); ++j) {
        hard_nodes.insert(hard_nodes.end(), entities->col(j), entities->col(j) + entities->rows());
      }
    }
    const mesh_judge judge({pos, tets, neighbors, data.colors, data.shape_qualities, data.ancestors, hard_nodes});
    check_figures(data, judge);
    if (demands.hard_entities) check_hard_entities(data, judge);
    if (demands.closed) judge.require_closed_by(to_elements<3>(data.connectB));
    if (demands.volume) judge.require_volume(*demands.volume);
  });
}

std::string check_store(const mesh_store& store, const mesh_demands& demands) {
  return first_fault([&] {
    const mesh_judge judge({store.pos, store.tets, store.neighbors, store.colors, store.qualities, store.node_tets});
    check_free_slots(store);
    if (demands.hard_entities) check_hard_entities(store, judge);
    if (demands.closed) judge.require_closed_by(store.hard.faces.to_list());
    if (demands.volume) judge.require_volume(*demands.volume);
  });
}

std::string same_inputs(const mesher::data_type& given, const mesher::data_type& result) {
  return first_fault([&] {
    if (given.connectM.empty()) {
      require(starts_with(result.pos, given.pos), "pos has changed");
      require(result.connectB == given.connectB, "connectB has changed");
    }
    require(result.connectE == given.connectE, "connectE has changed");
    require(result.background_mesh == given.background_mesh, "background_mesh has changed");
    require(same_list(result.isolated_nodes, given.isolated_nodes), "isolated_nodes has changed");
    require(same_list(result.repulsive_points, given.repulsive_points), "repulsive_points has changed");
  });
}

std::string untouched_inputs(const mesher::data_type& given, const mesher::data_type& result) {
  return same_inputs(given, result) + first_fault([&] {
           require(result.pos == given.pos, "pos has changed");
           require(result.connectB == given.connectB, "connectB has changed");
           require(result.connectM == given.connectM, "connectM has changed");
           require(same_list(result.colors, given.colors), "colors has changed");
           require(same_list(result.metrics, given.metrics), "metrics has changed");
         });
}

std::uint64_t digest(const mesher::data_type& data) {
  hasher hash;
  const auto add = [&](const auto&... fields) { (hash.add(fields), ...); };
  add(data.pos, data.metrics, data.connectM, data.neighbors, data.ancestors, data.colors, data.shape_qualities);
  add(data.missing_faces, data.missing_edges, data.missing_nodes, data.intersecting_faces);
  add(static_cast<unsigned>(data.error_code), static_cast<unsigned>(data.warning_code));
  return hash.value;
}

}  // namespace vx7::korvex::test
