/*
 * Copies, empties and checks the record that holds the mesh arrays and the report of a run. Two
 * helpers bind the arrays and the plain figures as tuples of references, so both kinds of copy
 * work from the same lists of members. Clearing has two grades: clear_data_out drops the report
 * and the derived lists but leaves the nodes, elements, metrics and colors, while clear empties
 * those first and then calls it. The constructors, except the copying one, end in clear_data_out,
 * so a new record starts with an empty report.
 */
#include <algorithm>
#include <initializer_list>
#include <limits>
#include <new>
#include <tuple>
#include <vx7/korvex.hpp>

#include "containers/gridkit.hpp"

namespace vx7::korvex {
namespace {

using data_type = mesher::data_type;

/// The colour by which the engine knows a deleted tet.
constexpr unsigned reserved_color = 0xFFFFFFFE;

// An array left out of this list would be skipped by assignment and shallow_copy alike. A const
// record yields const references.
template <class Record>
auto arrays_of(Record& d) {
  return std::tie(d.pos, d.connectM, d.connectB, d.connectE, d.isolated_nodes, d.repulsive_points, d.background_mesh,
                  d.metrics, d.missing_faces, d.missing_edges, d.missing_nodes, d.intersecting_faces, d.neighbors,
                  d.ancestors, d.colors, d.shape_qualities);
}

template <class Record>
auto figures_of(Record& d) {
  // Each entry must accept 0, because clear_data_out zeroes the whole tuple. The box corners are
  // listed by coordinate so that this reaches each number.
  return std::tie(d.nb_tets, d.nb_nodes, d.nb_total_nodes, d.nb_hard_nodes, d.nb_hard_edges, d.nb_hard_faces,
                  d.nb_enforced_nodes, d.nb_enforced_edges, d.nb_enforced_faces, d.nb_steiner_nodes, d.volume,
                  d.initial_qmin, d.qmin, d.max_min_quality, d.bbox_min[0], d.bbox_min[1], d.bbox_min[2], d.bbox_max[0],
                  d.bbox_max[1], d.bbox_max[2], d.nb_subdomains, d.boundary_orientation, d.front_time, d.refine_time,
                  d.optim_time, d.total_time, d.speed, d.error_code, d.warning_code);
}

/// Copies everything but the arrays.
void copy_report(const data_type& from, data_type& to) {
  to.histogram_qs = from.histogram_qs;
  to.histogram_qh = from.histogram_qh;
  figures_of(to) = figures_of(from);
  std::copy(std::begin(from.msg_title), std::end(from.msg_title), to.msg_title);
  std::copy(std::begin(from.msg_text), std::end(from.msg_text), to.msg_text);
}

auxlib::histogram histogram_over(std::initializer_list<double> values) {
  dense1D<double> bounds;
  // A failed append becomes an exception, so no histogram is built on incomplete bounds.
  if (!bounds.append(values)) throw std::bad_alloc();
  return auxlib::histogram(bounds);
}

bool all_below(const dense1D<unsigned>& ids, std::size_t count) {
  // An empty list passes, even when there are no nodes. With 4 nodes, id 3 passes and id 4 fails.
  return std::all_of(ids.begin(), ids.end(), [count](unsigned id) { return id < count; });
}

}  // namespace

data_type::data_type() { clear_data_out(); }

data_type::data_type(const data_type& other) { *this = other; }

data_type::data_type(const dense2D<double>& nodes, const dense2D<unsigned>& triangles)
    : pos(nodes), connectB(triangles) {
  // This leaves pos and connectB alone, so the input just stored survives.
  clear_data_out();
}

data_type::~data_type() = default;

const data_type& data_type::operator=(const data_type& other) {
  if (this == &other) return *this;
  copy_report(other, *this);
  const auto copy_each = [this](const auto&... sources) {
    // Both packs come from arrays_of, so each target meets the source of the same member.
    std::apply([&](auto&... targets) { (targets.copy(sources), ...); }, arrays_of(*this));
  };
  std::apply(copy_each, arrays_of(other));
  return *this;
}

void data_type::shallow_copy(const data_type& other) {
  if (this == &other) return;
  copy_report(other, *this);
  // Assigning the tuples runs each array's own assignment operator, where operator= above calls
  // copy.
  arrays_of(*this) = arrays_of(other);
}

void data_type::extract(dense2D<double>& nodes, dense2D<unsigned>& tets) const {
  nodes.shallow_copy(pos);
  tets.shallow_copy(connectM);
}

void data_type::clear() {
  pos.clear_hard();
  connectM.clear_hard();
  connectB.clear_hard();
  connectE.clear_hard();
  isolated_nodes.clear_hard();
  repulsive_points.clear_hard();
  background_mesh.clear_hard();
  metrics.clear_hard();
  colors.clear_hard();
  clear_data_out();
}

void data_type::clear_data_out() {
  // What cannot fail comes first, so that no code or count of an earlier run outlives a lack of memory.
  std::apply([](auto&... figures) { ((figures = 0), ...); }, figures_of(*this));
  // This must follow the zeroing, since the figure is also in the tuple.
  max_min_quality = 1;
  msg_title[0] = msg_text[0] = '\0';

  // The block is kept for the next report, unless that would overwrite a list that the host still holds.
  intersecting_faces.clear();
  intersecting_faces.reallocate();
  missing_faces.clear_hard();
  missing_edges.clear_hard();
  missing_nodes.clear_hard();
  neighbors.clear_hard();
  ancestors.clear_hard();
  shape_qualities.clear_hard();

  histogram_qs = histogram_over({0, 0.01, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0});
  // The bounds above 1 are rounded reciprocals of those below, such as 1.43 for 0.7 and 10.0 for
  // 0.1.
  constexpr double unbounded = std::numeric_limits<double>::max();
  // clang-format off
  histogram_qh = histogram_over({0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0,
                                 1.11, 1.25, 1.43, 1.67, 2.0, 2.5, 3.33, 5.0, 10.0, unbounded});
  // clang-format on
}

// Returns the code of the first test that fails, or 0, so later problems stay unreported until
// earlier ones are gone.
int data_type::check() const {
  using gridkit::check_IDs;
  using enum gridkit::element_type;
  // Nodes are columns of three coordinates. Without nodes the count is 0, and a single isolated
  // node then gives -4.
  const std::size_t node_count = pos.cols();
  if (!pos.empty() && pos.rows() != 3) return -1;
  if (!check_IDs(connectB, triangle3, node_count)) return -2;
  if (!check_IDs(connectE, line2, node_count)) return -3;
  if (!all_below(isolated_nodes, node_count)) return -4;
  if (!all_below(repulsive_points, node_count)) return -5;
  if (!check_IDs(background_mesh, tetrahedron4, node_count)) return -6;
  if (!check_IDs(connectM, tetrahedron4, node_count)) return -8;
  // Colors are optional, but when present there must be one for each tet.
  if (!colors.empty() && colors.size() != connectM.cols()) return -13;
  if (std::find(colors.begin(), colors.end(), reserved_color) != colors.end()) return -13;
  return 0;
}

bool data_type::valid() const { return check() == 0; }

bool data_type::error_raised() const { return error_code != 0; }

bool data_type::warning_raised() const { return warning_code != 0; }

}  // namespace vx7::korvex
