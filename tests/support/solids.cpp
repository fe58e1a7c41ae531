#include "support/solids.hpp"

#include <numbers>
#include <numeric>
#include <set>
#include <stdexcept>

#include "delaunay/geometry/primitives.hpp"
#include "delaunay/mesh/numbering.hpp"
#include "delaunay/task/messages.hpp"
#include "support/shapes.hpp"

namespace vx7::korvex::test {
namespace {

using std::numbers::pi;

bool one_in(dice& draw, unsigned n) { return draw.below(n) == 0; }
unsigned between(dice& draw, unsigned lo, unsigned hi) { return lo + draw.below(hi - lo + 1); }

/// In [lo, hi), every order of magnitude as likely as any other.
double magnitude(dice& draw, double lo, double hi) { return lo * std::pow(hi / lo, draw.real()); }

template <class List>
void shuffle(List& list, dice& draw) {
  for (std::size_t n = list.size(); n > 1; --n) std::swap(list[n - 1], list[draw.below(n)]);
}

template <class Shape>
Shape turned(Shape shape, dice& draw) {
  const vec3 axis = draw.direction();
  const double angle = draw.real(0, 2 * pi);
  return transformed(std::move(shape), [&](const vec3& p) { return rotated(p, axis, angle); });
}

// Witnesses.

node_id add_point(volume_mesh& mesh, const vec3& p) {
  mesh.points.push_back(p);
  return static_cast<node_id>(mesh.points.size() - 1);
}

/// Joins `apex` to outward faces, all of which it must see from behind.
void add_cone(volume_mesh& mesh, const face_list& faces, const vec3& apex, node_id first_node = 0) {
  const node_id n = add_point(mesh, apex);
  for (const auto& [a, b, c] : faces) mesh.tets.push_back({first_node + a, first_node + b, first_node + c, n});
}

volume_mesh cone(const surface& star, const vec3& apex = {}) {
  volume_mesh mesh{star.points, {}};
  add_cone(mesh, star.faces, apex);
  return mesh;
}

/// What lies between a surface that is star-shaped about the origin and its copy shrunk by `ratio`.
volume_mesh shell(const surface& star, double ratio) {
  volume_mesh mesh{star.points, {}};
  const auto inner = static_cast<node_id>(star.points.size());
  for (const vec3& p : star.points) add_point(mesh, p * ratio);
  // Cutting each prism in the order of its node ids makes neighbours agree on their diagonals.
  for (faceT3 f : star.faces) {
    std::sort(f.begin(), f.end());
    const auto [a, b, c] = f;
    for (tetra t : {tetra{a, b, c, inner + a}, {b, c, inner + a, inner + b}, {c, inner + a, inner + b, inner + c}}) {
      if (tetra_volume6(mesh.points, t) < 0) std::swap(t[1], t[2]);
      mesh.tets.push_back(t);
    }
  }
  return mesh;
}

void append(volume_mesh& mesh, const volume_mesh& other) {
  const auto first = static_cast<node_id>(mesh.points.size());
  mesh.points.insert(mesh.points.end(), other.points.begin(), other.points.end());
  for (const auto& [a, b, c, d] : other.tets) mesh.tets.push_back({first + a, first + b, first + c, first + d});
}

/// Moves each node along its ray from the origin, to between `least` and all of its distance.
surface roughened(surface star, double least, dice& draw) {
  return transformed(std::move(star), [&](const vec3& p) { return p * draw.real(least, 1); });
}

/// A surface within the unit ball, star-shaped about the origin.
surface round_or_square(dice& draw) {
  if (one_in(draw, 3)) return placed(cube_grid(between(draw, 1, 3)), 1, {-0.5, -0.5, -0.5});
  const surface round = ball(draw.below(3));
  return one_in(draw, 2) ? round : roughened(round, 0.8, draw);
}

/// A ball of this radius about the origin stays behind every face.
double clear_radius(const surface& star) {
  double radius = max_double;
  for (const faceT3& f : star.faces) {
    radius = std::min(radius, dot(normalized(triangle_normal(star.points, f)), star.points[f[0]]));
  }
  return radius;
}

// Families.

/// Cells of a lattice, with voids, islands and contacts along mere edges. Each square has a diagonal of its own.
volume_mesh voxels(dice& draw) {
  const unsigned n = between(draw, 2, 6);
  const double density = draw.real(0.3, 0.9), jitter = one_in(draw, 3) ? magnitude(draw, 1e-6, 0.1) : 0;
  const point_list lattice = lattice_points(n);
  volume_mesh mesh{lattice, {}};
  for (vec3& p : mesh.points) p += draw.point(-jitter, jitter) / n;

  const std::array<node_id, 3> strides{1, n + 1, (n + 1) * (n + 1)};
  std::vector<unsigned> diagonals(lattice.size());  // Bit k: the square at a node that is normal to axis k.
  for (unsigned& bits : diagonals) bits = draw.below(8);
  for (node_id corner = 0; corner < lattice.size(); ++corner) {
    if (max_coordinate(lattice[corner]) == 1 || (corner > 0 && draw.real() > density)) continue;
    face_list walls;
    for (unsigned axis = 0; axis < 3; ++axis) {
      const node_id u = strides[(axis + 1) % 3], v = strides[(axis + 2) % 3];
      for (const node_id a : {corner, corner + strides[axis]}) {
        std::array<node_id, 4> square{a, a + u, a + u + v, a + v};
        if (a == corner) std::swap(square[1], square[3]);
        if ((diagonals[a] >> axis & 1) != 0) std::rotate(square.begin(), square.begin() + 1, square.end());
        walls.insert(walls.end(), {{square[0], square[1], square[2]}, {square[0], square[2], square[3]}});
      }
    }
    add_cone(mesh, walls, lattice[corner] + vec3{0.5, 0.5, 0.5} / n);
  }
  return mesh;
}

volume_mesh spiky_star(dice& draw) {
  const surface round = ball(draw.below(3));
  const double least = magnitude(draw, 0.02, 0.7);
  return cone(roughened(round, least, draw));
}

/// Storeys whose walls all fold inwards.
volume_mesh twisted_tower(dice& draw) {
  const unsigned sides = between(draw, 3, 12), storeys = between(draw, 1, 4);
  const double twist = draw.real(0.02, 0.95) * (pi - 2 * pi / sides), height = magnitude(draw, 0.2, 5);
  const surface storey = twisted_prism(sides, twist);
  volume_mesh mesh;
  for (unsigned k = 0; k <= storeys; ++k) {
    for (unsigned i = 0; i < sides; ++i) {
      add_point(mesh, rotated(storey.points[i], {0, 0, 1}, k * twist) + vec3{0, 0, k * height});
    }
  }
  for (unsigned k = 0; k < storeys; ++k) add_cone(mesh, storey.faces, {0, 0, (k + 0.5) * height}, k * sides);
  return mesh;
}

/// Drawn out, or now and then pressed flat, along one axis.
volume_mesh needle(dice& draw) {
  const double aspect = magnitude(draw, 10, 1000), stretch = one_in(draw, 4) ? 1 / aspect : aspect;
  return transformed(cone(round_or_square(draw)), [&](const vec3& p) { return vec3{p.x, p.y, p.z * stretch}; });
}

/// A drum whose caps are fans of slender triangles, from a node of the rim or from a centre that may be a peak.
volume_mesh fan(dice& draw) {
  const unsigned sides = between(draw, 8, 80);
  const double height = magnitude(draw, 0.02, 20);
  const bool from_rim = one_in(draw, 3);
  surface drum = from_rim ? twisted_prism(sides, 0) : cylinder(sides, between(draw, 1, 3), 1);
  if (!from_rim && one_in(draw, 2)) drum.points.back().z = draw.real(0.6, 4);
  return transformed(cone(drum, {0, 0, 0.5}), [&](const vec3& p) { return vec3{p.x, p.y, p.z * height}; });
}

/// Closed, or with holes.
volume_mesh thin_shell(dice& draw) {
  surface star = round_or_square(draw);
  if (one_in(draw, 3)) {
    shuffle(star.faces, draw);
    star.faces.resize(star.faces.size() - 1 - draw.below(star.faces.size() / 2));
  }
  return shell(star, 1 - magnitude(draw, 1e-3, 0.1));
}

/// Shells within shells around a core, each turned its own way and nearly touching the one around it.
volume_mesh nested_bodies(dice& draw) {
  volume_mesh mesh;
  double radius = 1;
  for (unsigned shells = between(draw, 1, 3); shells > 0; --shells) {
    const surface star = placed(turned(round_or_square(draw), draw), radius);
    const double ratio = draw.real(0.6, 0.97);
    append(mesh, shell(star, ratio));
    radius = ratio * clear_radius(star) * (1 - magnitude(draw, 1e-3, 0.3));
  }
  append(mesh, placed(cone(round_or_square(draw)), radius));
  return mesh;
}

constexpr struct {
  const char* name;
  volume_mesh (*build)(dice&);
} families[] = {{"voxels", voxels}, {"spiky star", spiky_star}, {"twisted tower", twisted_tower}, {"needle", needle},
                {"fan", fan},       {"thin shell", thin_shell}, {"nested bodies", nested_bodies}};

// From a witness to an input.

/// Turned, scaled and moved. Some stay square to the axes, where coplanar nodes are exactly so.
volume_mesh displaced(volume_mesh mesh, dice& draw) {
  if (!one_in(draw, 4)) mesh = turned(std::move(mesh), draw);
  const double scale = one_in(draw, 4) ? 1 : magnitude(draw, 1e-6, 1e6);
  const double remoteness = one_in(draw, 2) ? 0 : magnitude(draw, 1, 1e6);
  return placed(std::move(mesh), scale, draw.direction() * (remoteness * scale));
}

/// Returns new nodes, each well inside a tet of its own.
node_list add_inner_points(volume_mesh& mesh, std::size_t count, dice& draw) {
  shuffle(mesh.tets, draw);
  node_list nodes;
  for (const tetra& t : std::span(mesh.tets).first(std::min(count, mesh.tets.size()))) {
    vec3 p = mesh.points[t[0]];
    for (unsigned i = 1; i < 4; ++i) p += (mesh.points[t[i]] - p) * draw.real(0.2, 0.5);
    nodes.push_back(add_point(mesh, p));
  }
  return nodes;
}

edge_list pick_inner_edges(const volume_mesh& mesh, const face_list& boundary, std::size_t count, dice& draw) {
  std::set<edge2> inner;
  for (const tetra& t : mesh.tets) {
    for (unsigned edge = 0; edge < 6; ++edge) inner.insert(sorted_edge(tetra_edge_nodes(t, edge)));
  }
  for (const faceT3& f : boundary) {
    for (const edge2& e : face_edges(f)) inner.erase(sorted_edge(e));
  }
  edge_list edges(inner.begin(), inner.end());
  shuffle(edges, draw);
  edges.resize(std::min(count, edges.size()));
  return edges;
}

void shuffle_nodes(volume_mesh& mesh, node_list& listed, dice& draw) {
  node_list new_id(mesh.points.size());
  std::iota(new_id.begin(), new_id.end(), 0U);
  shuffle(new_id, draw);
  const point_list points = mesh.points;
  for (node_id n = 0; n < points.size(); ++n) mesh.points[new_id[n]] = points[n];
  for (node_id& n : flat_ids(mesh.tets)) n = new_id[n];
  for (node_id& n : listed) n = new_id[n];
}

/// The nodes of the witness that no hard entity uses stay in `pos`, to be ignored.
mesher::data_type hard_entities_of(volume_mesh witness, dice& draw) {
  node_list isolated = add_inner_points(witness, one_in(draw, 3) ? between(draw, 1, 8) : 0, draw);
  shuffle_nodes(witness, isolated, draw);
  surface boundary{witness.points, boundary_faces(witness.tets)};
  shuffle(boundary.faces, draw);
  for (faceT3& f : boundary.faces) std::rotate(f.begin(), f.begin() + draw.below(3), f.end());

  mesher::data_type data = domain_data(one_in(draw, 2) ? boundary : flipped(boundary));
  data.isolated_nodes.append(isolated);
  if (one_in(draw, 3)) data.connectE = to_matrix(pick_inner_edges(witness, boundary.faces, between(draw, 1, 8), draw));
  return data;
}

double volume_of(const volume_mesh& witness) {
  double volume6 = 0;
  for (const tetra& t : witness.tets) {
    if (!(tetra_volume6(witness.points, t) > 0)) throw std::logic_error("a witness has a tet that is not positive");
    volume6 += tetra_volume6(witness.points, t);
  }
  return volume6 / 6;
}

void vary_settings(solid_case& solid, dice& draw) {
  mesher::settings_type& s = solid.settings;
  for (bool* flag : {&s.strict_constraints_flag, &s.refine_flag, &s.use_default_background_mesh_flag,
                     &s.node_smoothing_flag, &s.node_inserting_flag, &s.node_removing_flag, &s.shell_remeshing_flag,
                     &s.no_clamped_edges_flag, &s.default_numbering_flag, &s.compute_Qh_flag}) {
    if (one_in(draw, 5)) *flag = !*flag;
  }
  s.optim_level = draw.below(7);
  if (one_in(draw, 3)) s.max_gradation = magnitude(draw, 0.1, 2);
  if (one_in(draw, 3)) s.shape_quality_weight = draw.below(5) / 4.0;
  if (one_in(draw, 3)) s.length_upper_bound = draw.real(1.2, 2);
  if (one_in(draw, 8)) s.nodes_limit = 100 + 4 * static_cast<unsigned>(solid.data.pos.cols());

  const double extent = std::cbrt(solid.volume);
  if (one_in(draw, 3)) s.target_metric = extent * draw.real(0.15, 0.6);
  if (one_in(draw, 5)) {
    solid.data.metrics.resize(solid.data.pos.cols());
    for (double& size : solid.data.metrics) size = one_in(draw, 2) ? 0 : extent * draw.real(0.1, 0.6);
  }
}

}  // namespace

solid_case random_solid(std::uint32_t seed) {
  dice draw(seed);
  const auto& family = families[seed % std::size(families)];
  const volume_mesh witness = displaced(family.build(draw), draw);
  solid_case solid{{family.name, {}, hard_entities_of(witness, draw)}, volume_of(witness)};
  if (!one_in(draw, 4)) vary_settings(solid, draw);
  return solid;
}

std::string check_filling(const solid_case& solid, const mesher::data_type& result) {
  const int warning = result.warning_code;
  const bool limited = warning == messages::nodes_limit_reached.code && solid.settings.nodes_limit != no_id;
  if (result.error_raised() || (warning != 0 && warning != messages::poor_quality_in_domain.code && !limited)) {
    return "refused with " + std::to_string(result.error_raised() ? result.error_code : warning) + " " +
           result.msg_title + " " + result.msg_text;
  }
  if (!result.missing_faces.empty() || !result.missing_edges.empty() || !result.missing_nodes.empty()) {
    return "hard entities are missing";
  }
  const bool swapped = !solid.settings.default_numbering_flag;
  return check_mesh(result, {.closed = true, .swapped = swapped, .volume = solid.volume}) +
         same_inputs(solid.data, result);
}

}  // namespace vx7::korvex::test
