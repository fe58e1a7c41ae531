/*
 * Turns the fuzzer's bytes into a meshing run by spending them one at a time on small choices. The
 * decoder places a first body, then applies edits until the bytes or the allowance of edits run
 * out, and at last copies its lists into the matrices of a `run_case`. Bodies, background and
 * edits share one list of points that only grows, so a node id stays valid once it is given out.
 * The order of the draws is the input format: adding or moving one changes what saved inputs mean.
 */
#include "fuzz/run_input.hpp"

#include <limits>

#include "support/shapes.hpp"

namespace vx7::korvex::fuzz {
namespace {

using namespace test;
using limits = std::numeric_limits<double>;

// `most_nodes` bounds `nodes_limit`, and half of it stops further bodies. Nothing here caps the
// number of points itself.
constexpr unsigned most_nodes = 250, most_edits = 48;
// A power of two, so lattice coordinates are exact and places that coincide compare equal.
constexpr double lattice_step = 0.25;

/// Draws that the fuzzer steers. Past the last byte each is 0, which always means the plainest choice.
class choices {
 public:
  explicit choices(byte_span bytes) : rest_(bytes) {}

  bool exhausted() const { return rest_.empty(); }

  // Spends one byte whatever `n` is, so no result exceeds 255: byte 200 with `n` = 6 gives 2.
  // While bytes remain `n` must not be 0.
  unsigned below(std::size_t n) {
    if (exhausted()) return 0;
    const unsigned byte = rest_.front();
    rest_ = rest_.subspan(1);
    return byte % n;
  }

  bool flag() { return below(2) == 1; }

  // The first value listed is what an exhausted input gets, so it should be the harmless one.
  template <class T>
  T among(std::initializer_list<T> values) {
    return values.begin()[below(values.size())];
  }

  // Coordinates run from 0 to 1 in steps of 0.25. The braces fix the order of the three draws.
  vec3 lattice_point() { return vec3{1.0 * below(5), 1.0 * below(5), 1.0 * below(5)} * lattice_step; }

  /// A size or a setting, as often as not a sensible one.
  double real() { return flag() ? extreme() : (1 + below(32)) / 16.0; }

  // Several values are finite but overflow in products: 1e160 when squared, 1e105 when cubed.
  double extreme() {
    return among({0.0,
                  -1.0,
                  1e-3,
                  1e3,
                  1e-9,
                  1e9,
                  1e-17,
                  1e17,
                  1e-60,
                  1e60,
                  1e-105,
                  1e105,
                  1e-160,
                  1e160,
                  1e300,
                  limits::denorm_min(),
                  limits::max(),
                  -limits::max(),
                  limits::infinity(),
                  -limits::infinity(),
                  limits::quiet_NaN()});
  }

 private:
  byte_span rest_;
};

class run_decoder {
 public:
  run_decoder(int basic_mode, byte_span bytes) : pick_(bytes) {
    settings_.basic_mode = basic_mode;
    settings_.nodes_limit = most_nodes;
    // Negated so that a draw of 0 keeps the default, true.
    settings_.strict_constraints_flag = !pick_.flag();
    add_body();
    // Without the test for exhaustion, the remaining rounds would all draw 0 and list node 0 as
    // isolated again and again.
    for (unsigned i = 0; i < most_edits && !pick_.exhausted(); ++i) edit();
  }

  run_case result() const {
    run_case c{"fuzzed", settings_, {to_matrix(points_), to_matrix(faces_)}};
    c.data.connectE = to_matrix(edges_);
    c.data.connectM = to_matrix(tets_);
    c.data.background_mesh = to_matrix(background_);
    c.data.isolated_nodes.append(isolated_);
    c.data.repulsive_points.append(repulsive_);
    c.data.metrics.append(sizes_);
    c.data.colors.append(colors_);
    // Colour edits pick an index without regard to the number of tets, and later edits add or
    // erase tets. The list is fitted here because `check` wants one entry per tet.
    if (!colors_.empty()) c.data.colors.resize(tets_.size(), 0);
    return c;
  }

 private:
  // Needs a point to exist, which the body placed by the constructor sees to before any edit. Only
  // the first 256 ids can be drawn.
  node_id any_node() { return pick_.below(points_.size()); }

  node_id add_node(const vec3& p) {
    points_.push_back(p);
    return static_cast<node_id>(points_.size() - 1);
  }

  node_id old_or_new_node() { return pick_.flag() ? add_node(pick_.lattice_point()) : any_node(); }

  /// Entry `i` of a list that grows to have it.
  template <class T>
  static T& entry(std::vector<T>& list, std::size_t i) {
    // Skipped entries become 0, which is no size in `sizes_` and colour 0 in `colors_`.
    if (i >= list.size()) list.resize(i + 1);
    return list[i];
  }

  // Sound bodies.

  static volume_mesh cone(const surface& star, const vec3& apex) {
    volume_mesh mesh{star.points, {}};
    // The apex is appended after the loop, so its id is the number of points of `star`.
    for (const auto& [a, b, c] : star.faces) mesh.tets.push_back({a, b, c, static_cast<node_id>(star.points.size())});
    mesh.points.push_back(apex);
    return mesh;
  }

  volume_mesh part_of(volume_mesh mesh) {
    const unsigned gaps = pick_.below(256), run_length = 1 + pick_.below(6);
    unsigned t = 0;
    // Each bit of `gaps` drops a run of tets, and the pattern repeats after 8 runs: `gaps` = 2
    // with runs of 3 drops tets 3 to 5, then 27 to 29. The points stay, even those that no tet
    // uses any more.
    std::erase_if(mesh.tets, [&](const tetra&) { return (gaps >> (t++ / run_length % 8) & 1) != 0; });
    return mesh;
  }

  /// Within the unit cube.
  volume_mesh any_body() {
    const vec3 middle{0.5, 0.5, 0.5};
    switch (pick_.below(6)) {
      case 0:
        return part_of(tet_grid(1));
      case 1:
        return part_of(tet_grid(2));
      case 2:
        return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}, {{0, 1, 2, 3}}};
      case 3:
        return cone(placed(twisted_prism(3 + pick_.below(3), 0.5), 0.5, {0.5, 0.5, 0.25}), middle);
      case 4:
        return cone(placed(ball(0), 0.5, middle), middle);
      default:
        return tet_grid(3, 0.16, pick_.below(256));
    }
  }

  /// Returns the tets of a new body, which may share the nodes that are already at its places.
  tet_block place_body() {
    volume_mesh body = any_body();
    const double scale = pick_.among({1.0, 0.5, 0.25, 2.0});
    const vec3 offset = pick_.lattice_point();
    const bool welded = pick_.flag();
    node_list ids;
    for (const vec3& p : placed(body, scale, offset).points) {
      // Exact equality is enough on the lattice. Unwelded bodies get nodes of their own at the
      // same places, which makes coincident points.
      const auto twin = welded ? std::find(points_.begin(), points_.end(), p) : points_.end();
      ids.push_back(twin != points_.end() ? static_cast<node_id>(twin - points_.begin()) : add_node(p));
    }
    // From ids within the body to ids in `points_`: if its point 2 was found at place 7, each 2
    // becomes 7.
    for (node_id& n : flat_ids(body.tets)) n = ids[n];
    return body.tets;
  }

  void add_body() {
    const tet_block tets = place_body();
    if (settings_.basic_mode == 1) {
      tets_.insert(tets_.end(), tets.begin(), tets.end());
    } else if (settings_.basic_mode == 2 && !pick_.flag()) {
      // A node is listed once for each tet that holds it, so duplicates are usual.
      for (const node_id n : flat_ids(tets)) isolated_.push_back(n);
    } else {
      // One draw for the whole skin: its triangles are reversed together and still agree with each
      // other.
      const bool inside_out = pick_.flag();
      for (const auto& [a, b, c] : boundary_faces(tets))
        faces_.push_back(inside_out ? faceT3{a, c, b} : faceT3{a, b, c});
    }
  }

  void add_background() {
    background_ = place_body();
    const double even = pick_.real(), odd = pick_.real();
    // Overwrites sizes that these nodes already had, as a welded background shares nodes with the
    // bodies.
    for (const node_id n : flat_ids(background_)) entry(sizes_, n) = n % 2 == 0 ? even : odd;
  }

  // Edits.

  void edit() {
    switch (pick_.below(16)) {
      case 0:
        return isolated_.push_back(old_or_new_node());
      case 1:
      case 2:
        return edit_node();
      case 3:
      case 4:
        return edit_elements(faces_);
      case 5:
        return edit_elements(edges_);
      case 6:
        return settings_.basic_mode == 1 ? edit_elements(tets_) : edit_elements(faces_);
      case 7:
        return settings_.basic_mode == 1 ? edit_color() : edit_elements(edges_);
      case 8:
        return points_.size() < most_nodes / 2 ? add_body() : void();
      case 9:
        // A background whose tets are all gone is replaced by a new one.
        return background_.empty() ? add_background() : edit_elements(background_);
      case 10:
        return repulsive_.push_back(edit_size());
      case 11:
        return void(edit_size());
      case 12:
        return edit_all_nodes();
      default:
        return edit_setting();
    }
  }

  void edit_node() {
    vec3& p = points_[any_node()];
    const unsigned axis = pick_.below(3);
    switch (pick_.below(8)) {
      case 0:
      case 1:
        p = pick_.lattice_point();
        break;
      case 2:
        p[axis] = pick_.extreme();
        break;
      case 3:
      case 4:
        // Around the tolerances.
        p[axis] +=
            pick_.among({1e-15, 1e-13, 1e-12, 1e-11, 1e-10, 1e-8, 1e-5}) * (static_cast<int>(pick_.below(7)) - 3);
        break;
      default:
        // Moves by -0.5 to 0.5 in steps of 0.0625: a draw of 12 gives 4 steps, or 0.25. The cast
        // comes before the subtraction because an unsigned 0 - 8 would wrap.
        p[axis] += (static_cast<int>(pick_.below(17)) - 8) * lattice_step / 4;
    }
  }

  // All draws precede the loop, so the points move as one. Extreme amounts still spoil them: a
  // factor of 0 flattens, and a shift by 1e17 swallows the lattice, as doubles there are 16 apart.
  void edit_all_nodes() {
    const unsigned kind = pick_.below(4), axis = pick_.below(3);
    const double amount = pick_.real();
    for (vec3& p : points_) {
      if (kind == 0) p = rotated(p, {1, 2, 3}, amount);
      if (kind == 1) p = p * amount;
      if (kind == 2) p[axis] *= amount;
      if (kind == 3) p[axis] += amount;
    }
  }

  template <std::size_t N>
  void edit_elements(std::vector<std::array<node_id, N>>& elements) {
    // 0 adds an element, 1 erases one, 2 and 4 append a variant, 3 and 5 overwrite the original; 4
    // and 5 also replace a corner. An empty list can only be added to.
    const unsigned kind = elements.empty() ? 0 : pick_.below(6);
    if (kind == 0) {
      for (node_id& n : elements.emplace_back()) n = old_or_new_node();
      return;
    }
    const auto chosen = elements.begin() + pick_.below(elements.size());
    // A copy, because `push_back` may move the array that `chosen` points into.
    std::array<node_id, N> element = *chosen;
    if (pick_.flag()) std::swap(element[0], element[1]);
    if (kind >= 4) {
      const unsigned corner = pick_.below(N);
      element[corner] = old_or_new_node();
    }
    if (kind == 1) {
      elements.erase(chosen);
    } else if (kind % 2 == 0) {
      elements.push_back(element);
    } else {
      *chosen = element;
    }
  }

  void edit_color() {
    const std::size_t t = pick_.below(256);
    entry(colors_, t) = pick_.among({1U, 2U, 0U, 1000U, no_id - 2, no_id - 1, no_id});
  }

  // Returns the node so that a repulsive point can be given its entry in `sizes_` first.
  node_id edit_size() {
    const node_id n = old_or_new_node();
    entry(sizes_, n) = pick_.real();
    return n;
  }

  void edit_setting() {
    mesher::settings_type& s = settings_;
    switch (pick_.below(8)) {
      case 0:
        s.optim_level = pick_.among({0U, 1U, 2U, 4U, 6U, 10U, 100U, no_id});
        break;
      case 1:
        // May fall below the number of hard nodes, which is error -103, but never rises above
        // `most_nodes`.
        s.nodes_limit = pick_.below(most_nodes);
        break;
      case 2:
        s.subdomains_forcing = pick_.among({1, 2, -1, 0});
        break;
      case 3:
      case 4:
      case 5: {
        double* const field = pick_.among({&s.target_metric, &s.max_gradation, &s.shape_quality_weight,
                                           &s.length_upper_bound, &s.progress_start, &s.progress_range});
        *field = pick_.real();
        break;
      }
      default:
        *pick_.among({&s.refine_flag, &s.use_default_background_mesh_flag, &s.node_smoothing_flag,
                      &s.node_inserting_flag, &s.node_removing_flag, &s.shell_remeshing_flag, &s.no_clamped_edges_flag,
                      &s.default_numbering_flag, &s.compute_Qh_flag}) ^= true;
    }
  }

  choices pick_;
  mesher::settings_type settings_;
  point_list points_;
  face_list faces_;
  edge_list edges_;
  // `tets_` is filled in mode 1 only; the other modes leave `connectM` empty.
  tet_block tets_, background_;
  node_list isolated_, repulsive_;
  std::vector<double> sizes_;
  std::vector<unsigned> colors_;
};

}  // namespace

run_case decode_run(int basic_mode, byte_span bytes) { return run_decoder(basic_mode, bytes).result(); }

}  // namespace vx7::korvex::fuzz
