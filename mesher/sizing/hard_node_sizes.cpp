#include "mesher/sizing/hard_node_sizes.hpp"

#include <optional>

#include "containers/gridkit.hpp"
#include "delaunay/geometry/bracket_search.hpp"

namespace vx7::korvex {
namespace {

/// The most by which the estimates at the ends of a hard edge, or of a side of a hard face, may differ.
constexpr double max_size_ratio = 4;

/// The apex, on the normal through the centroid, of the best-shaped tet over a triangle.
vec3 triangle_optimal_apex(point_span pos, const faceT3& f) {
  constexpr double tolerance = 0.005;
  constexpr double regular_sqr_height = 0.6666666666666666;  // Of the regular tet with unit edges.

  const vec3 &p0 = pos[f[0]], &p1 = pos[f[1]], &p2 = pos[f[2]];
  const vec3 centre = triangle_centroid(p0, p1, p2), normal = unit_triangle_normal(p0, p1, p2);
  const auto quality_at = [&](double height) { return tetra_shape_quality(p2, p1, p0, centre + height * normal); };

  const auto [e0, e1, e2] = triangle_sqr_edge_lengths(pos, f);
  const double lowest = std::sqrt(std::min({e0, e1, e2}) * regular_sqr_height);
  const double highest = std::sqrt(std::max({e0, e1, e2}));
  const auto [from, to] = coarse_bracket(lowest, highest, quality_at, std::greater{});
  return centre + bracket_search(from, to, quality_at, std::greater{}, tolerance, (to - from) * tolerance).x * normal;
}

/// For each node, the weighted mean of the lengths that its hard faces and edges ask for.
class size_estimator {
 public:
  explicit size_estimator(point_span pos) : pos_(pos), sums_(pos.size()), weights_(pos.size()) {}

  void add_edge(const edge2& e) {
    if (e[0] == e[1]) return;
    const double length = distance(pos_[e[0]], pos_[e[1]]);
    for (const node_id n : e) add_length(n, length, 1);
  }

  /// A triangle asks for the edges of its best tet. The worse it is, the less room it leaves and the more it counts.
  void add_triangle(const faceT3& f) {
    constexpr double least_quality = 0.001, greatest_weight = 1000;

    const double quality = triangle_shape_quality(pos_, f);
    if (quality == 0) {
      for (const edge2& e : face_edges(f)) add_edge(e);
      return;
    }
    const vec3 apex = triangle_optimal_apex(pos_, f);
    const double tet_quality = best_tetra_quality(quality);
    const double weight = tet_quality > least_quality ? 1 / tet_quality : greatest_weight;
    for (const node_id n : f) add_length(n, distance(apex, pos_[n]), weight);
  }

  /// 0 for a node of which nothing was asked.
  std::vector<double> means() && {
    for (std::size_t n = 0; n < sums_.size(); ++n) {
      if (weights_[n] != 0) sums_[n] /= weights_[n];
    }
    return std::move(sums_);
  }

 private:
  void add_length(node_id n, double length, double weight) {
    if (length == 0) return;
    sums_[n] += weight * length;
    weights_[n] += weight;
  }

  point_span pos_;
  std::vector<double> sums_, weights_;
};

std::vector<double> compute_boundary_sizes(point_span pos, std::span<const faceT3> faces,
                                           std::span<const edge2> edges) {
  size_estimator estimator(pos);
  for (const faceT3& f : faces) estimator.add_triangle(f);
  for (const edge2& e : edges) estimator.add_edge(e);
  std::vector<double> sizes = std::move(estimator).means();
  gridkit::bound_metric_variations(flat_ids(faces), gridkit::element_type::triangle3, max_size_ratio, sizes);
  gridkit::bound_metric_variations(flat_ids(edges), gridkit::element_type::line2, max_size_ratio, sizes);
  return sizes;
}

/// Whether a node is there only to carry a size of the background mesh. For a frozen copy, that size has no other
/// source from which it could be restored.
bool carries_background_size(const delaunay_mgr& engine, node_id n) {
  return engine.bg_mesh.in_mesh(n) && !engine.in_mesh(n) && !engine.hard.has_node(n) && engine.sizes[n] > 0;
}

}  // namespace

void compute_hard_node_sizes(delaunay_mgr& engine, std::span<const faceT3> faces, std::span<const edge2> edges,
                             std::span<const double> given_sizes) {
  if (engine.task.check_interrupt()) return;

  std::vector<double> estimates;
  const auto estimate = [&] { estimates = compute_boundary_sizes(engine.pos, faces, edges); };
  if (!engine.task.try_allocate(messages::no_memory_sizes, estimate)) return;

  for (node_id n = 0; n < engine.node_slots(); ++n) {
    if (carries_background_size(engine, n)) continue;
    const double size = n < given_sizes.size() && given_sizes[n] > 0 ? given_sizes[n] : estimates[n];
    engine.sizes[n] = size > 0 ? size : 0;
  }

  if (engine.has_background()) {
    node_list hard_nodes = engine.hard.nodes.to_list();
    background_node_sizes(engine, hard_nodes);
  }
}

void background_node_sizes(delaunay_mgr& engine, node_list& nodes) {
  assert(engine.has_background());
  background_locator& background = engine.size_locator();
  auto kept = nodes.begin();
  for (const node_id n : nodes) {
    if (background.has_node(n)) continue;
    tet_id hint = no_id;
    if (const std::optional<double> size = background.interpolate_metric(engine.pos[n], hint)) {
      engine.sizes[n] = *size;
    } else {
      *kept++ = n;
    }
  }
  nodes.erase(kept, nodes.end());
}

}  // namespace vx7::korvex
