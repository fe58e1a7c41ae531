#include "mesher/refine/front_points.hpp"

namespace vx7::korvex {
namespace {

using sized_triangle = std::array<sized_point, 3>;

/// The three edges from a triangle to a trial apex act as springs whose rest length is 1 in the size field.
struct leg_forces {
  double fit = max_double;  ///< Of the worst edge: its metric length or the inverse, whichever is smaller.
  double strain = 0;        ///< The largest relative change of length that an edge asks for.
  vec3 move;                ///< Where they push the apex.

  void add(const vec3& leg, double metric_length) {
    constexpr double max_stretch = 0.5, max_shrink = -0.333, max_pull = -0.111;

    const double inverse = 1 / metric_length, stretch = inverse - 1;
    fit = std::min({fit, metric_length, inverse});
    strain = std::max(strain, std::abs(stretch));
    move += leg * (stretch >= max_shrink ? std::min(stretch, max_stretch) * one_third : max_pull);
  }
};

/// Starts an apex over the centroid of a triangle and lets it follow the pull of its edges while that improves the tet.
class apex_search {
 public:
  apex_search(background_locator& field, const sized_triangle& base, tet_id hint, double shape_weight)
      : field_(field), base_(base), shape_weight_(shape_weight), base_hints_{hint, hint, hint} {}

  /// The full height may lie outside the field, as it does in a thin wall; lower ones are tried then.
  std::optional<face_apex> run() {
    constexpr int max_tries = 6;

    const vec3 centre = triangle_centroid(base_[0].point, base_[1].point, base_[2].point);
    const vec3 normal = unit_triangle_normal(base_[0].point, base_[1].point, base_[2].point);
    double perimeter = wanted_perimeter(centre);
    for (int i = 0; i < max_tries; ++i, perimeter /= 2) {
      if (auto found = climb_from(centre + perimeter * apex_height_per_perimeter * normal)) return found;
    }
    return std::nullopt;
  }

 private:
  /// Three times the edge of the tet aimed at: between what the triangle measures and what its sizes ask for.
  double wanted_perimeter(const vec3& centre) const {
    constexpr double side_per_radius = 1.7320508075688772;  // Of the equilateral triangle.

    double radii = 0, sizes = 0;
    for (const sized_point& corner : base_) {
      radii += distance(corner.point, centre);
      sizes += corner.size;
    }
    return (radii * side_per_radius - sizes) * shape_weight_ + sizes;
  }

  std::optional<face_apex> climb_from(const vec3& start) {
    constexpr int max_evaluations = 10;
    constexpr double settled_strain = 0.02;
    constexpr double good_fit = sqrt_half;

    apex_hint_ = base_hints_[0];
    if (!place_apex(start)) return std::nullopt;

    face_apex best{};
    double best_score = 0, best_fit = 0;
    for (int i = 0; i < max_evaluations; ++i) {
      const std::optional<leg_forces> legs = measure_legs();
      if (!legs) break;
      const double quality = -tetra_shape_quality(base_[0].point, base_[1].point, base_[2].point, apex_.point);
      if (quality < quality_floor) break;
      const double score = shape_weight_ >= 1 ? quality : legs->fit * std::pow(quality / legs->fit, shape_weight_);

      // Until the edges are about right, getting them closer is progress whatever it does to the score.
      if (best_fit < good_fit && legs->fit > best_fit) {
        best_fit = legs->fit;
      } else if (!(score >= best_score)) {
        break;
      }
      best = {apex_, apex_hint_, quality};
      best_score = score;

      if (legs->strain > base_tolerance && !place_apex(apex_.point + legs->move)) break;
      if (legs->strain < settled_strain) break;
    }
    return best_score > 0 ? std::optional(best) : std::nullopt;
  }

  /// False where the field has no size.
  bool place_apex(const vec3& p) {
    const std::optional<double> size = field_.interpolate_metric_chain(p, apex_hint_);
    if (size) apex_ = {p, *size};
    return size.has_value();
  }

  std::optional<leg_forces> measure_legs() {
    leg_forces legs;
    for (unsigned k = 0; k < 3; ++k) {
      const std::optional<double> length = field_.metric_distance(base_[k], base_hints_[k], apex_, apex_hint_);
      if (!length) return std::nullopt;
      legs.add(apex_.point - base_[k].point, *length);
    }
    return legs;
  }

  background_locator& field_;
  const sized_triangle& base_;
  double shape_weight_;
  std::array<tet_id, 3> base_hints_;
  sized_point apex_;
  tet_id apex_hint_ = no_id;
};

sized_triangle sized_face(const mesh_store& store, face_code f) {
  const faceT3 nodes = store.face_nodes(f);
  return {store.sized_node(nodes[0]), store.sized_node(nodes[1]), store.sized_node(nodes[2])};
}

bool stands_on(const sized_triangle& base, const face_apex& found) {
  const vec3& origin = base[0].point;
  return found.quality > quality_floor &&
         det(base[1].point - origin, base[2].point - origin, found.apex.point - origin) > 0;
}

}  // namespace

std::optional<face_apex> front_face_apex(background_locator& field, const sized_triangle& base, tet_id hint,
                                         double shape_weight) {
  return apex_search(field, base, hint, shape_weight).run();
}

void generate_front_points(delaunay_mgr& engine, const refinement_front& front, double shape_weight,
                           random_sides& sides, candidate_list& points) {
  background_locator& field = engine.size_locator();
  points.clear();
  const face_code_list& faces = front.faces();
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (i + prefetch_distance < faces.size()) {
      engine.prefetch_tetra(faces[i + prefetch_distance].tet());
      engine.prefetch_surroundings(faces[i + prefetch_distance / 2].tet());
    }
    const face_code f = faces[i];
    const sized_triangle base = sized_face(engine, f);
    const std::optional<face_apex> found =
        front_face_apex(field, base, field.is_own_mesh() ? f.tet() : no_id, shape_weight);
    if (!found || !stands_on(base, *found)) continue;

    const tet_id host = field.is_own_mesh()
                            ? found->host
                            : engine.locator.walk_to_point(found->apex.point, f.tet(), base_tolerance, sides).tet;
    if (host != no_id && !front.closed_tets().contains(host) && engine.colors[host] == engine.colors[f.tet()]) {
      points.push_back(found->apex);
    }
  }
}

void face_centroid_points(const mesh_store& store, std::span<const face_code> faces, candidate_list& points) {
  points.clear();
  for (const face_code f : faces) {
    const auto [a, b, c] = sized_face(store, f);
    const double size = std::min({max_double, a.size, b.size, c.size});
    if (size > 0) points.push_back({triangle_centroid(a.point, b.point, c.point), size});
  }
}

}  // namespace vx7::korvex
