#include <algorithm>
#include <numbers>
#include <optional>
#include <ranges>
#include <set>

#include "delaunay/geometry/exact.hpp"
#include "delaunay/geometry/quality.hpp"
#include "delaunay/mesh/numbering.hpp"
#include "mesher/run_fixture.hpp"

namespace vx7::korvex::test {
namespace {

constexpr settings_type hull{.basic_mode = 2};

data_type cloud_in_a_cube() {
  return with_nodes(hull_data(lattice_points(1)), placed(surface{random_points(30), {}}, 0.6, {0.2, 0.2, 0.2}).points);
}

TEST(mesh_hull, fills_the_hull_of_the_hard_nodes_and_leaves_the_others_out) {
  data_type given = cloud_in_a_cube();
  const node_id unused = add_point(given, {5, 5, 5});
  const data_type d = meshed(given, hull);
  EXPECT_EQ(check_mesh(d, {.volume = 1}), "");
  EXPECT_EQ(d.warning_code, 0);
  EXPECT_EQ(d.pos, given.pos);
  EXPECT_EQ(d.ancestors[unused], no_id);
  EXPECT_EQ((std::array{d.nb_hard_nodes, d.nb_enforced_nodes, d.nb_nodes}), (std::array{38U, 38U, 38U}));

  given.isolated_nodes.clear();
  EXPECT_EQ(contents(meshed(given, hull).ancestors), std::vector(39, no_id));
}

/// The cloud squeezed into the box from the origin to `far`, with the box's corners, which make it the hull.
point_list boxed(point_list cloud, const vec3& far) {
  for (const vec3& corner : lattice_points(1)) cloud.push_back(corner);
  for (vec3& p : cloud) p = {p.x * far.x, p.y * far.y, p.z * far.z};
  return cloud;
}

// Clusters, a lattice, and clouds nearly flat or thin, whose tets along the hull have spheres that reach far out.
TEST(mesh_hull, fills_the_convex_hull_of_any_cloud) {
  point_list clusters;
  dice draw(3);
  for (const vec3& middle : random_points(5, 2)) {
    for (unsigned i = 0; i < 60; ++i) clusters.push_back(middle * 0.9 + draw.point(0, 1e-4));
  }
  // Around so flat a speck, no tet of the nodes holds its sphere away from the enclosing cube.
  const point_list speck{{0.3, 0.3, 1e-7}, {0.3, 0.3, -1e-7}, {0.301, 0.3, 0}, {0.3, 0.301, 0}, {0.299, 0.299, 0}};
  const point_list sliver{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.4, 0.4, 1e-6}};
  const struct {
    const char* name;
    point_list cloud;
    double volume;
  } cases[] = {
      {"a plate", boxed(random_points(400), {1, 1, 1e-3}), 1e-3},
      {"a needle", boxed(random_points(400), {1, 1e-2, 1e-2}), 1e-4},
      {"tight clusters", boxed(clusters, {1, 1, 1}), 1},
      {"a lattice", lattice_points(7), 1},
      {"a speck", speck, 2 * 1.5e-6 * 2e-7 / 6},
      {"a sliver", sliver, 1e-6 / 6},
  };
  for (const auto& [name, cloud, volume] : cases) {
    for (const bool strict : {true, false}) {
      SCOPED_TRACE(testing::Message() << name << (strict ? ", strict" : ""));
      const data_type d = meshed(hull_data(cloud), {.basic_mode = 2, .strict_constraints_flag = strict});
      EXPECT_EQ(check_mesh(d, {.volume = volume}), "");
      EXPECT_EQ(d.error_code + d.warning_code, 0);
      EXPECT_EQ(d.nb_nodes, cloud.size());
    }
  }
}

/// A cloud whose coordinates are whole multiples of 2^-20 of the sides of a box, each side a power of two, with the
/// box's corners: its hull is the box, and six times the volume of a tet, in units of 2^-60 of the box, is a whole
/// number. Each of its terms has one difference along each axis, so it stays below 2^63 however flat the box.
struct grid_cloud {
  point_list points;
  vec3 side;

  grid_cloud(std::size_t count, const vec3& side_lengths, std::uint32_t seed) : side(side_lengths) {
    constexpr double steps = 0x1p20;
    dice draw(seed);
    const auto at = [&](double x, double y, double z) { return vec3{x * side.x, y * side.y, z * side.z} / steps; };
    for (const vec3& corner : lattice_points(1)) points.push_back(corner * steps);
    for (std::size_t i = 0; i < count; ++i) {
      points.push_back({static_cast<double>(draw.below(1 << 20)), static_cast<double>(draw.below(1 << 20)),
                        static_cast<double>(draw.below(1 << 20))});
    }
    for (vec3& p : points) p = at(p.x, p.y, p.z);
  }

  /// Six times the volume, in units of 2^-60 of the box.
  __extension__ using wide = __int128;
  wide volume6(const dense2D<double>& pos, const tetra& t) const {
    const auto steps = [&](node_id n, unsigned axis) {
      return static_cast<wide>(pos.col(n)[axis] / side[axis] * 0x1p20);
    };
    std::array<std::array<wide, 3>, 3> d{};
    for (unsigned i = 0; i < 3; ++i) {
      for (unsigned axis = 0; axis < 3; ++axis) d[i][axis] = steps(t[i], axis) - steps(t[3], axis);
    }
    return d[0][0] * (d[1][1] * d[2][2] - d[1][2] * d[2][1]) - d[0][1] * (d[1][0] * d[2][2] - d[1][2] * d[2][0]) +
           d[0][2] * (d[1][0] * d[2][1] - d[1][1] * d[2][0]);
  }
};

// The signs of the Delaunay tets of a flat or thin cloud are at the limit of what doubles tell, and must be taken
// exactly: positive tets whose volumes add up to the box's to the last unit, none missing and none overlapping.
TEST(mesh_hull, fills_the_hull_of_flat_and_thin_clouds_exactly) {
  const struct {
    const char* name;
    std::size_t count;
    vec3 side;
  } clouds[] = {
      {"a plate of 2^-13", 2000, {1, 1, 0x1p-13}},
      {"a plate of 2^-27", 1000, {1, 1, 0x1p-27}},
      {"a plate of 2^-33", 2000, {1, 1, 0x1p-33}},
      {"a plate of 2^-43", 1000, {1, 1, 0x1p-43}},
      {"a needle of 2^-27", 1000, {1, 0x1p-27, 0x1p-27}},
      {"a needle of 2^-43", 300, {1, 0x1p-43, 0x1p-43}},
      {"a short plate of 2^-40", 300, {0x1p-6, 0x1p-5, 0x1p-46}},
  };
  for (const auto& c : clouds) {
    for (const bool strict : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.name << (strict ? ", strict" : ""));
      const grid_cloud cloud(c.count, c.side, 7);
      const data_type d = meshed(hull_data(cloud.points), {.basic_mode = 2, .strict_constraints_flag = strict});
      EXPECT_EQ(d.error_code + d.warning_code, 0) << d.msg_text;
      EXPECT_EQ(d.nb_nodes, cloud.points.size());
      grid_cloud::wide total = 0;
      std::size_t inverted = 0;
      for (const tetra& t : to_elements<4>(d.connectM)) {
        const grid_cloud::wide v = cloud.volume6(d.pos, t);
        inverted += v <= 0;
        total += v;
      }
      EXPECT_EQ(inverted, 0U);
      EXPECT_TRUE(total == grid_cloud::wide{6} << 60) << static_cast<double>(total) * 0x1p-60 / 6;
      EXPECT_EQ(check_mesh(d), "");
    }
  }
}

/// How the tets are to cover the convex hull of the hard nodes.
enum class cover { exactly, to_rounding };

/// The node that makes a Delaunay tet with a face turned outwards: of the nodes beyond the face, the one whose sphere
/// through the face holds no other. None for a face of the hull.
std::optional<node_id> delaunay_apex(const point_list& pos, const std::set<node_id>& nodes, const faceT3& f) {
  const vec3 &a = pos[f[0]], &b = pos[f[1]], &c = pos[f[2]];
  std::optional<node_id> apex;
  for (const node_id n : nodes) {
    if (orient_sign(a, b, c, pos[n]) < 0 && (!apex || in_sphere_sign(a, b, c, pos[*apex], pos[n]) > 0)) apex = n;
  }
  return apex;
}

/// Why the tets do not tile the convex hull of the hard nodes, or "": every hard node is in one, each is positive as
/// `tetra_volume6` takes it, and they meet face to face. Beyond the faces that only one of them has, the hull is to be
/// empty, or to rounding, made up of the Delaunay tets of the nodes that a shift of their corners by the rounding of
/// the coordinates could flatten. The tets handed over are Delaunay tets too, which bound that search.
std::string tiling_fault(const data_type& given, const data_type& d, cover how) {
  const point_list pos = to_points(d.pos);
  const std::vector<tetra> tets = to_elements<4>(d.connectM);
  std::set<node_id> corners;
  std::set<faceT3> faces;
  for (const tetra& t : tets) {
    if (!(tetra_volume6(pos, t) > 0)) return "a flat or inverted tet";
    corners.insert(t.begin(), t.end());
    for (unsigned side = 0; side < 4; ++side) faces.insert(sorted_nodes(tetra_face_nodes(t, side)));
  }
  std::set<std::array<double, 3>> places;
  for (const node_id n : corners) places.insert({pos[n].x, pos[n].y, pos[n].z});
  for (const node_id n : given.isolated_nodes) {
    if (!corners.contains(n) && !places.contains({pos[n].x, pos[n].y, pos[n].z})) {
      return "a node in no tet, but at the place of none";
    }
  }
  double largest = 0;
  for (const vec3& p : pos) largest = std::max({largest, std::abs(p.x), std::abs(p.y), std::abs(p.z)});
  const double rounding = 64 * std::numeric_limits<double>::epsilon() * largest;

  // Faces turned outwards, from the tets handed over and then from the missing ones.
  face_list open = boundary_faces(tets);
  std::set<tetra> missing;
  while (!open.empty()) {
    const faceT3 f = open.back();
    open.pop_back();
    const std::optional<node_id> apex = delaunay_apex(pos, corners, f);
    if (!apex || !missing.insert(sorted_nodes(tetra{f[0], f[1], f[2], *apex})).second) continue;
    const vec3 u = pos[f[1]] - pos[f[0]], v = pos[f[2]] - pos[f[0]], w = pos[*apex] - pos[f[0]];
    const double reach = rounding * (norm(u) * norm(v) + norm(v) * norm(w) + norm(w) * norm(u));
    if (how == cover::exactly || std::abs(det(u, v, w)) > reach) return "a gap within the hull";
    // The missing tet is `cone(*apex, f)`; its faces but `f`, turned outwards.
    for (const faceT3& side : {faceT3{f[0], f[1], *apex}, faceT3{f[1], f[2], *apex}, faceT3{f[2], f[0], *apex}}) {
      if (!faces.contains(sorted_nodes(side))) open.push_back(side);
    }
  }
  return check_mesh(d, {.volume = d.volume});
}

// Rounding reaches the signs of the tets of these clouds. Where their nodes are on a plane to rounding, the exact tets
// there are slivers that doubles may see flat, which are left out: the hull is covered to rounding. Those of a needle
// or a cylinder may be long and thin enough that doubles take their volume either way in some order of evaluation, and
// are turned so that it comes out positive: the hull is tiled exactly. The first four are the few nodes that showed
// faults: a node that only a sliver reaches, a cloud flat to rounding, one whose dents are real though rounding could
// make them, a plate whose slivers hold more than rounding of the volume of a tet.
TEST(mesh_hull, covers_the_hull_of_clouds_flat_or_thin_to_rounding) {
  const auto turned = [](point_list cloud) {
    for (vec3& p : cloud) p = rotated(p, {1, 2, 3}, 0.7) + vec3{0.3, -0.2, 0.7};
    return cloud;
  };
  const auto squeezed = [](point_list cloud, const vec3& side) {
    for (vec3& p : cloud) p = {p.x * side.x, p.y * side.y, p.z * side.z};
    return cloud;
  };
  point_list cylinder, sheets, far, plane_two_above;
  dice draw(5);
  for (unsigned i = 0; i < 200; ++i) {
    const double angle = 2 * std::numbers::pi * draw.real();
    cylinder.push_back({draw.real(), 1e-6 * std::cos(angle), 1e-6 * std::sin(angle)});
  }
  for (const vec3& p : random_points(300, 5)) sheets.push_back({p.x, p.y, p.z < 0.5 ? 0 : 1e-6});
  for (const vec3& p : random_points(50, 4)) far.push_back(p * 1e-3 + vec3{1e10, 1e10, 1e10});
  plane_two_above = squeezed(random_points(300, 6), {1, 1, 0});
  plane_two_above[0].z = 1e-3;
  plane_two_above[1].z = 4e-4;
  const struct {
    const char* name;
    cover how;
    point_list cloud;
  } cases[] = {
      {"a node just inside a face",
       cover::to_rounding,
       {{0.06035939615203781, -0.0457532541844068, -0.49473788723305884},
        {-0.2619061788832333, -0.023532604563894943, -0.5618709546882187},
        {-0.2217106903258172, -0.02625201123476173, -0.5528617732564653},
        {0.4923726127279478, -0.08156785993117373, -0.4670284505864074},
        {-0.20286357461601112, -0.020035266705276507, -0.45725567864062694}}},
      {"five nodes flat to rounding",
       cover::to_rounding,
       {{0.3541261922770842, 0.12860546061383335, 0.20675243784936184},
        {0.6398121763323561, 0.13900585148156644, 0.7019616422835271},
        {-0.015321613327547796, -0.19976078798290192, 0.6742680402584136},
        {0.2498279125748534, 0.1063731188822992, 0.09081944185887314},
        {0.6073615677068349, 0.13104201973625332, 0.6695732489308042}}},
      {"a cloud far from the origin, as coarse as the rounding of its coordinates",
       cover::exactly,
       {{10000000000.000067, 10000000000.000841, 10000000000.000067},
        {10000000000.000345, 10000000000.000431, 10000000000.000965},
        {10000000000.000563, 10000000000.00026, 10000000000.000242},
        {10000000000.000889, 10000000000.000225, 10000000000.000124},
        {10000000000.000822, 10000000000.000416, 10000000000.00083}}},
      {"fifty nodes far from the origin", cover::exactly, far},
      {"a plate turned in space, 1e-12 thick",
       cover::to_rounding,
       {{-0.7987768200899299, 0.13407242910497705, 0.07524506725322923},
        {-1.0144262026348767, -0.04637680616093935, -0.27196271858177473},
        {-0.6844833124494821, -0.09745803917051227, -0.29575096792925437},
        {-0.7943630757786629, -0.0723789365296975, -0.2741426344418076},
        {-0.2826014655963918, -0.4310249112481987, -0.7850469458121379},
        {-1.1163830376668513, -0.27977038865794973, -0.6873235739936242},
        {-1.1177227349982288, -0.24658202484533703, -0.6312773596616895},
        {-0.9788434309459771, 0.09791065635315993, -0.020410337590563057}}},
      {"a needle turned in space", cover::exactly, turned(squeezed(random_points(300, 4), {1, 1e-6, 1e-6}))},
      {"a cylinder of radius 1e-6 turned in space, its nodes on its side", cover::exactly, turned(cylinder)},
      {"two planes 1e-6 apart, turned in space", cover::to_rounding, turned(sheets)},
      {"a plane turned in space, and two nodes above it", cover::to_rounding, turned(plane_two_above)},
  };
  for (const auto& [name, how, cloud] : cases) {
    SCOPED_TRACE(name);
    const data_type given = hull_data(cloud);
    for (const unsigned level : {0U, 3U}) {
      const data_type d = meshed(given, {.basic_mode = 2, .optim_level = level});
      EXPECT_EQ(d.error_code + d.warning_code, 0) << d.msg_text;
      EXPECT_EQ(tiling_fault(given, d, how), "") << "optim_level " << level;
    }
  }
}

/// Why the tets are not the Delaunay mesh of their nodes, ties broken by the node ids, or "": a tet has the node across
/// one of its faces inside its sphere.
std::string delaunay_fault(const data_type& d) {
  const point_list pos = to_points(d.pos);
  const std::vector<tetra> tets = to_elements<4>(d.connectM);
  for (tet_id t = 0; t < tets.size(); ++t) {
    const tetra& c = tets[t];
    for (unsigned side = 0; side < 4; ++side) {
      const tet_id u = d.neighbors(side, t);
      if (u == no_id) continue;
      const node_id apex = *std::ranges::find_if(tets[u], [&](node_id n) { return !holds(c, n); });
      const std::array<vec3, 5> points{pos[c[0]], pos[c[1]], pos[c[2]], pos[c[3]], pos[apex]};
      if (perturbed_in_sphere_sign(points, {c[0], c[1], c[2], c[3], apex}) > 0) return "a face that is not Delaunay";
    }
  }
  return "";
}

/// Why some tet may come out flat or inverted in doubles, however `tetra_volume6` is evaluated, or "": each is exactly
/// positive and steady, or too far from flat for rounding to have made it so.
std::string unsteady_fault(const data_type& d) {
  const point_list pos = to_points(d.pos);
  for (const tetra& t : to_elements<4>(d.connectM)) {
    const vec3 &a = pos[t[0]], &b = pos[t[1]], &c = pos[t[2]], &e = pos[t[3]];
    if (orient_sign(a, b, c, e) <= 0) return "a tet that is not positive exactly";
    if (steady_last_corner(a, b, c, e) != 3 && is_flat_to_rounding(a, b, c, e)) return "a sliver that is not steady";
  }
  return "";
}

/// Points on `count` lines in general position, in turn.
point_list points_on_lines(unsigned count, std::size_t points, std::uint32_t seed) {
  dice draw(seed);
  std::vector<std::pair<vec3, vec3>> lines;
  for (unsigned i = 0; i < count; ++i) lines.emplace_back(draw.point(), draw.direction());
  point_list cloud;
  for (std::size_t i = 0; i < points; ++i) {
    const auto& [origin, direction] = lines[i % count];
    cloud.push_back(origin + direction * draw.real(-0.5, 0.5));
  }
  return cloud;
}

// Clouds that rounding or coincidence make degenerate, as a new user tries them: each is meshed as its exact Delaunay
// mesh, every tet positive in exact arithmetic and steady in doubles, the hull covered. The slivers that lines, a
// turned lattice and nodes next to others make are flipped away inside the hull, where the mesh is then not Delaunay,
// and left out along it, which covers the hull to rounding.
TEST(mesh_hull, meshes_degenerate_clouds_as_their_exact_delaunay_mesh) {
  dice draw(11);
  point_list twins = random_points(300, 11), doubled = sphere_points(200, 11), clusters, far_cluster = twins;
  for (unsigned i = 0; i < 60; ++i) {
    vec3 p = twins[draw.below(300)];
    if (i % 2 == 0) {
      p.x = std::nextafter(p.x, 2.0);
    } else {
      p = p + vec3{1e-15, -1e-15, 1e-15};
    }
    twins.push_back(p);
  }
  for (unsigned i = 0; i < 50; ++i) doubled.push_back(doubled[i] + vec3{1e-15, 1e-15, -1e-15});
  for (unsigned i = 0; i < 400; ++i) clusters.push_back(lattice_points(1)[i % 8] + draw.point(0, 1e-8));
  for (unsigned i = 0; i < 60; ++i) far_cluster.push_back(vec3{5, 5, 5} + draw.point(0, 1e-9));
  point_list lattice = lattice_points(5);
  for (vec3& p : lattice) p = rotated(p, {1, 2, 3}, 0.4) + vec3{1e6, 1e6, 1e6};
  // The unit fits the far node, and in it the products of the lattice's lengths leave the doubles.
  point_list beside_far_node = lattice_points(3);
  for (vec3& p : beside_far_node) p = rotated(p, {1, 2, 3}, 0.4) / 3;
  beside_far_node.push_back({6.6e104, 6.7e104, 3.3e104});
  const struct {
    const char* name;
    point_list cloud;
    cover how;
    bool delaunay;
  } cases[] = {
      {"three lines in general position", points_on_lines(3, 300, 1), cover::to_rounding, false},
      {"four lines", points_on_lines(4, 400, 2), cover::to_rounding, false},
      {"a lattice turned in space, far from the origin", lattice, cover::to_rounding, false},
      {"a turned lattice and a node 1e105 away", beside_far_node, cover::to_rounding, false},
      {"nodes and nodes 1 ulp or 1e-15 from them", twins, cover::to_rounding, false},
      {"a sphere with a quarter of its nodes twice, 1e-15 apart", doubled, cover::to_rounding, false},
      {"eight clusters of 1e-8", clusters, cover::exactly, true},
      {"a cluster of 1e-9 far from the others", far_cluster, cover::exactly, true},
      {"a sphere", sphere_points(300, 12), cover::exactly, true},
  };
  for (const auto& [name, cloud, how, delaunay] : cases) {
    const data_type given = hull_data(cloud);
    for (const unsigned level : {0U, 3U}) {
      SCOPED_TRACE(testing::Message() << name << ", optim_level " << level);
      const data_type d = meshed(given, {.basic_mode = 2, .optim_level = level});
      EXPECT_EQ(d.error_code + d.warning_code, 0) << d.msg_text;
      EXPECT_EQ(tiling_fault(given, d, how), "");
      EXPECT_EQ(unsteady_fault(d), "");
      if (level == 0 && delaunay) {
        EXPECT_EQ(delaunay_fault(d), "");
      }
    }
  }
}

// A lattice turned in space is on common planes and spheres only to rounding. The exact mesh of its nodes along its
// faces is slivers whose volumes in doubles may come out 0 or negative, and within it slivers on squares that the
// cells on either side split along different diagonals. None may be handed over: the hull is covered to rounding, by
// tets that stay positive however doubles take their volumes, each as good as a tet of a cell split into five or six,
// and that is no shortfall to warn of. The same goes for the corners of a turned cube.
TEST(mesh_hull, covers_a_turned_lattice_to_rounding_with_tets_that_split_its_cells) {
  for (const unsigned cells : {1U, 3U, 5U, 9U}) {
    for (const double angle : {0.05, 0.7, 2.0}) {
      SCOPED_TRACE(testing::Message() << cells << " cells, turned by " << angle);
      point_list cloud = lattice_points(cells);
      for (vec3& p : cloud) p = rotated(p, {1, 2, 3}, angle) + vec3{0.3, -0.2, 0.7};
      const data_type d = meshed(hull_data(cloud), hull);
      EXPECT_EQ(check_mesh(d, {.volume = 1}), "");
      EXPECT_EQ(d.error_code + d.warning_code, 0);
      EXPECT_EQ(d.nb_nodes, cloud.size());
      const point_list pos = to_points(d.pos);
      for (const tetra& t : to_elements<4>(d.connectM)) {
        EXPECT_EQ(steady_last_corner(pos[t[0]], pos[t[1]], pos[t[2]], pos[t[3]]), 3U);
        // The worst tet that splits a cell has two edges of a corner and the far corner.
        EXPECT_GT(tetra_shape_quality(pos, t), 0.5);
      }
    }
  }
}

// Hard diagonals of squares of a turned lattice, both of some: the slivers that those across each other leave inside
// are left out, and the faces of the crack that they leave are no side of the hull to recover on. The hull is filled
// whole, and what crosses is listed.
TEST(mesh_hull, fills_a_turned_lattice_whole_around_hard_diagonals_of_its_squares) {
  for (const unsigned cells : {3U, 5U}) {
    for (const double angle : {0.7, 2.0}) {
      SCOPED_TRACE(testing::Message() << cells << " cells, turned by " << angle);
      point_list cloud = lattice_points(cells);
      for (vec3& p : cloud) p = rotated(p, {1, 2, 3}, angle) + vec3{0.3, -0.2, 0.7};
      data_type given = hull_data(cloud);
      const auto id = [&](unsigned i, unsigned j, unsigned k) { return i + (cells + 1) * (j + (cells + 1) * k); };
      dice draw(cells);
      for (unsigned e = 0; e < 40; ++e) {
        const unsigned i = draw.below(cells), j = draw.below(cells), k = draw.below(cells + 1);
        given.connectE.push_back(draw.below(2) == 0 ? edge2{id(i, j, k), id(i + 1, j + 1, k)}
                                                    : edge2{id(i + 1, j, k), id(i, j + 1, k)});
      }
      settings_type settings = hull;
      settings.optim_level = 0;
      const data_type d = meshed(given, settings);
      EXPECT_EQ(check_mesh(d, {.volume = 1}), "");
      EXPECT_EQ(d.error_code, 0);
      EXPECT_EQ(d.warning_code, d.missing_edges.empty() ? 0 : -13);
    }
  }
}

// Nodes 1e-15 from others, with hard edges between them, and nodes given twice, with hard edges to others: the
// recovery must not take the near ones out to make room for those at the very place of another, which alone are left
// out. Only edges at a place given twice may be missing.
TEST(mesh_hull, keeps_near_twins_beside_hard_edges_at_nodes_given_twice) {
  point_list cloud = boxed(random_points(300, 6), {1, 1, 1});
  const auto first_twin = static_cast<node_id>(cloud.size());
  for (std::size_t i = 0; i < 40; ++i) cloud.push_back(cloud[i] + vec3{1e-15, -1e-15, 1e-15});
  for (std::size_t i = 0; i < 10; ++i) cloud.push_back(cloud[200 + i]);
  data_type given = hull_data(cloud);
  for (node_id i = 0; i < 40; ++i) given.connectE.push_back({i, first_twin + i});
  for (node_id i = 0; i < 10; ++i) given.connectE.push_back({first_twin + 40 + i, 100 + i});
  settings_type settings = hull;
  settings.optim_level = 0;
  const data_type d = meshed(given, settings);
  EXPECT_EQ(check_mesh(d, {.hard_entities = false, .volume = 1}), "");
  EXPECT_EQ(d.error_code, 0);
  EXPECT_EQ(d.warning_code, -13);
  const std::vector<node_id> missing = contents(d.missing_nodes);
  const std::set<node_id> left_out(missing.begin(), missing.end());
  EXPECT_EQ(left_out.size(), 10U);
  for (const node_id n : left_out) {
    const auto same_place = [&](node_id m) { return m != n && cloud[m] == cloud[n] && d.ancestors[m] != no_id; };
    EXPECT_TRUE(std::ranges::any_of(std::views::iota(node_id{0}, node_id(cloud.size())), same_place)) << n;
  }
  for (const unsigned e : contents(d.missing_edges)) EXPECT_GE(e, 40U) << "an edge between near twins";
}

// Faces on a lattice, among them two closed bodies of four that touch across a square, which their faces split along
// one diagonal and the Delaunay mesh of the nodes along the other. A tet in the plane of that square, beside the
// domain, takes no part of the domain's faces: the recovery flips the square, and no tet overlaps another. So too near
// the largest doubles, where a size next to nothing holds back the unit, since it must come back exactly, and the
// products of lengths overflow.
TEST(mesh_hull, recovers_faces_that_split_a_square_the_other_way_from_the_delaunay_mesh) {
  point_list lattice = lattice_points(2);
  for (vec3& p : lattice) p = p / 4 + vec3{0.5, 0.5, 0.5};
  data_type given = hull_data(lattice);
  given.isolated_nodes.clear();
  const std::vector<faceT3> faces{{0, 4, 3},    {0, 13, 4},   {0, 12, 9},   {0, 13, 12},  {0, 3, 13},   {0, 9, 13},
                                  {1, 14, 10},  {1, 10, 11},  {1, 11, 14},  {3, 16, 13},  {3, 4, 16},   {4, 17, 5},
                                  {4, 17, 7},   {4, 5, 8},    {4, 7, 16},   {4, 13, 16},  {4, 8, 17},   {4, 16, 17},
                                  {5, 17, 8},   {7, 17, 16},  {9, 22, 13},  {9, 21, 18},  {9, 22, 21},  {9, 12, 22},
                                  {9, 18, 22},  {10, 14, 11}, {10, 23, 19}, {10, 19, 20}, {10, 20, 23}, {12, 25, 22},
                                  {12, 13, 25}, {13, 26, 14}, {13, 26, 16}, {13, 14, 17}, {13, 16, 25}, {13, 22, 25},
                                  {13, 17, 26}, {13, 25, 26}, {14, 26, 17}, {16, 26, 25}, {18, 21, 22}, {19, 23, 20}};
  for (const faceT3& f : faces) given.connectB.push_back(f);
  data_type huge = given;
  for (double& x : huge.pos) x = std::ldexp(x, 1012);
  huge.metrics.resize(huge.pos.cols(), 0);
  huge.metrics[0] = 1e-300;
  for (const data_type& at : {given, huge}) {
    SCOPED_TRACE(at.pos(0, 1));
    const data_type d = meshed(at, {.basic_mode = 2, .strict_constraints_flag = true});
    EXPECT_EQ(d.error_code, 0);
    EXPECT_EQ(check_mesh(d), "");
  }
}

// The faces of a cube split along other diagonals than the Delaunay mesh's, which the recovery of each side makes with
// a node above it, a quarter of the width beyond its middle. The host's nodes at those very places stay.
TEST(mesh_hull, keeps_the_nodes_of_the_host_where_the_recovery_stands_a_node_above_a_side) {
  data_type given = hull_data(lattice_points(1));
  given.isolated_nodes.clear();
  for (const faceT3& f : std::vector<faceT3>{{0, 1, 5},
                                             {0, 2, 3},
                                             {0, 3, 1},
                                             {0, 4, 6},
                                             {0, 5, 4},
                                             {0, 6, 2},
                                             {1, 3, 7},
                                             {1, 7, 5},
                                             {2, 6, 7},
                                             {2, 7, 3},
                                             {4, 5, 7},
                                             {4, 7, 6}}) {
    given.connectB.push_back(f);
  }
  for (const vec3& p : point_list{{1.25, 0.5, 0.5},
                                  {-0.25, 0.5, 0.5},
                                  {0.5, 1.25, 0.5},
                                  {0.5, -0.25, 0.5},
                                  {0.5, 0.5, 1.25},
                                  {0.5, 0.5, -0.25}}) {
    add_point(given, p);
  }
  const data_type d = meshed(given, {.basic_mode = 2, .strict_constraints_flag = true});
  EXPECT_EQ(d.error_code, 0);
  EXPECT_EQ(same_inputs(given, d), "");
  EXPECT_EQ(check_mesh(d, {.volume = 1}), "");
}

// Faces on a lattice, two of its squares split both ways, which the recovery of a side makes with Steiner nodes. Those
// it frees renumber the node above the side, and it is that node that goes.
TEST(mesh_hull, frees_the_node_above_a_side_under_the_number_it_has_after_the_recovery) {
  point_list lattice;
  for (const double z : {0.5, 0.625, 0.75}) {
    for (const double y : {0.0, 0.125, 0.25}) {
      for (const double x : {0.0, 0.125, 0.25}) lattice.push_back({x, y, z});
    }
  }
  data_type given = hull_data(lattice);
  given.isolated_nodes.clear();
  for (const faceT3& f : std::vector<faceT3>{
           {0, 1, 10},   {0, 3, 4},    {0, 4, 1},    {0, 9, 12},   {0, 10, 9},   {0, 12, 3},   {1, 2, 11},
           {1, 4, 5},    {1, 5, 2},    {1, 11, 10},  {2, 5, 14},   {2, 14, 11},  {3, 6, 7},    {3, 7, 16},
           {3, 12, 15},  {3, 13, 4},   {3, 15, 6},   {3, 16, 13},  {4, 7, 8},    {4, 8, 5},    {4, 13, 16},
           {4, 16, 7},   {5, 8, 17},   {5, 17, 14},  {6, 15, 16},  {6, 16, 7},   {7, 16, 17},  {7, 17, 8},
           {9, 10, 19},  {9, 19, 22},  {9, 21, 12},  {9, 22, 21},  {10, 11, 20}, {10, 20, 19}, {11, 14, 23},
           {11, 23, 20}, {12, 21, 24}, {12, 24, 15}, {13, 16, 25}, {13, 17, 16}, {13, 25, 26}, {13, 26, 17},
           {14, 17, 26}, {14, 26, 23}, {15, 24, 25}, {15, 25, 16}, {19, 20, 23}, {19, 23, 22}, {21, 22, 25},
           {21, 25, 24}, {22, 23, 26}, {22, 26, 25}}) {
    given.connectB.push_back(f);
  }
  const data_type d = meshed(given, {.basic_mode = 2, .strict_constraints_flag = true});
  EXPECT_EQ(same_inputs(given, d), "");
  // The corner at node 18, which no face holds, is not in the hull.
  EXPECT_EQ(check_mesh(d, {.volume = 0.25 * 0.25 * 0.25 - 0.125 * 0.125 * 0.125 / 6}), "");
}

// Two lattices, the second without its middle node, a node given twice, and a hard face from one to the other, which
// crosses tets of both: what is handed over overlaps nowhere.
TEST(mesh_hull, hands_over_no_tet_that_overlaps_another_around_a_face_between_two_lattices) {
  point_list points;
  for (const vec3& p : lattice_points(2)) points.push_back(p / 4 + vec3{0.75, 1, 0.75});
  for (const vec3& p : lattice_points(2)) {
    if (p != vec3{0.5, 0.5, 0.5}) points.push_back(p * 2);
  }
  points.insert(points.end(), {{1, 0.75, 0.25}, {1, 0, 0}});
  data_type given = hull_data(points);
  given.isolated_nodes.clear();
  for (const node_id n : {0, 1, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 26}) {
    given.isolated_nodes.push_back(n);
  }
  given.connectB.push_back({21, 38, 54});
  const data_type d = meshed(given, {.basic_mode = 2, .strict_constraints_flag = true});
  EXPECT_EQ(check_mesh(d), "");
}

// A hard face or edge across a plate stands in the way of its Delaunay tets, whose spheres reach far beyond the
// plate. The hull is filled all the same, and each entity is kept, or listed missing with its warning.
TEST(mesh_hull, fills_a_flat_cloud_whole_and_keeps_its_hard_entities_or_lists_them) {
  for (const bool face : {true, false}) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(testing::Message() << (face ? "face " : "edge ") << seed);
      data_type given = hull_data(boxed(random_points(300, seed), {1, 1, 1e-6}));
      dice draw(seed);
      if (face) given.connectB.push_back({draw.below(300), draw.below(300), draw.below(300)});
      if (!face) given.connectE.push_back({draw.below(300), draw.below(300)});
      const data_type d = meshed(given, {.basic_mode = 2});
      EXPECT_EQ(d.error_code, 0);
      EXPECT_EQ(check_mesh(d, {.volume = 1e-6}), "");
      const std::size_t missing = face ? d.missing_faces.size() : d.missing_edges.size();
      EXPECT_EQ(d.warning_code, missing > 0 ? (face ? -14 : -13) : (face ? -15 : 0));
    }
  }
}

// The tets that hold this edge are not Delaunay, and the spheres of those around it reach far beyond the plate: the
// recovery makes it within the plate, and the hull stays whole.
TEST(mesh_hull, fills_the_pocket_around_a_hard_edge_across_a_plate) {
  data_type given = hull_data(boxed(random_points(300, 8), {1, 1, 1e-6}));
  dice draw(8);
  given.connectE.push_back({draw.below(300), draw.below(300)});
  const data_type d = meshed(given, {.basic_mode = 2});
  EXPECT_EQ(d.error_code + d.warning_code, 0) << d.msg_text;
  EXPECT_EQ(check_mesh(d, {.volume = 1e-6}), "");
  EXPECT_TRUE(edges_of(d).contains(sorted_edge(to_elements<2>(given.connectE)[0])));
}

/// The outcome of a run whose host asks to stop from its call `first` on.
data_type stopped_at_call(const data_type& given, settings_type settings, std::size_t first) {
  struct host {
    std::size_t first, calls = 0;
  } counter{first};
  settings.callback_context = &counter;
  settings.interrupt_callback = [](void* context, double) {
    auto& h = *static_cast<host*>(context);
    return h.calls++ >= h.first;
  };
  return meshed(given, settings);
}

// A plate with hard edges between nearest neighbours. Asked at any call, in the insertion, the recovery or the
// regularization, the run stops soon with -10 and valid tets.
TEST(mesh_hull, stops_with_a_warning_whenever_the_host_asks) {
  const point_list plate = boxed(random_points(2000, 3), {1, 1, 1e-6});
  data_type given = hull_data(plate);
  for (node_id a = 0; a < 200; ++a) {
    node_id nearest = a == 0 ? 1 : 0;
    for (node_id b = 0; b < plate.size(); ++b) {
      if (b != a && sqr_distance(plate[a], plate[b]) < sqr_distance(plate[a], plate[nearest])) nearest = b;
    }
    given.connectE.push_back({a, nearest});
  }
  for (const unsigned level : {0U, 3U}) {
    settings_type settings{.basic_mode = 2, .strict_constraints_flag = true};
    settings.optim_level = level;
    const std::size_t calls = watched_run(given, settings).progress.size();
    for (std::size_t first = 0; first < calls * 9 / 10; first += std::max<std::size_t>(calls / 12, 1)) {
      SCOPED_TRACE(testing::Message() << "level " << level << ", stopped from call " << first << " of " << calls);
      const data_type d = stopped_at_call(given, settings, first);
      EXPECT_EQ(d.warning_code, -10);
      EXPECT_EQ(d.error_code, 0);
      EXPECT_EQ(check_mesh(d, {.hard_entities = false}), "");
    }
  }
}

TEST(mesh_hull, returns_the_sizes_as_given_and_takes_no_notice_of_them) {
  data_type given = cloud_in_a_cube();
  for (node_id n = 0; n < given.pos.cols(); ++n) given.metrics.push_back(0.01 * (n % 7));
  const data_type d = meshed(given, hull);
  EXPECT_EQ(contents(d.metrics), contents(given.metrics));
  EXPECT_EQ(d.connectM, meshed(cloud_in_a_cube(), hull).connectM);
}

TEST(mesh_hull, recovers_a_hard_edge_only_under_strict_constraints) {
  // The edge passes through the triangle of the other three nodes.
  const data_type given = with_edge(hull_data({{1, 0, 0}, {-0.5, 0.9, 0}, {-0.5, -0.9, 0}}), {0, 0, 2}, {0, 0, -2});
  for (const bool strict : {true, false}) {
    const data_type d = meshed(given, {.basic_mode = 2, .strict_constraints_flag = strict});
    EXPECT_EQ(d.nb_tets, strict ? 3U : 2U);
    EXPECT_EQ(d.missing_edges.empty(), strict);
    EXPECT_EQ(d.warning_code, strict ? 0 : -13);
  }
}

TEST(mesh_hull, accepts_collisions_and_warns_of_all_that_is_missing_but_duplicates) {
  const data_type corners = hull_data(lattice_points(1)), twin = with_nodes(corners, {{1, 1, 1}});
  const auto with_edges = [](const data_type& data, const edge_list& edges) {
    return with(data, [&](auto& d) { d.connectE = to_matrix(edges); });
  };
  const struct {
    const char* what;
    data_type given;
    int warning;
    std::size_t missing;
  } cases[] = {
      {"duplicate", twin, 0, 1},
      {"duplicate, and a point that is nearly one", with_nodes(twin, {{1e-15, 1e-15, 1e-15}}), 0, 1},
      {"edges that cross", with_edges(corners, {{0, 7}, {1, 6}}), -13, 1},
      {"edges at both twins", with_edges(twin, {{7, 6}, {8, 5}}), -13, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const data_type d = meshed(c.given, hull);
    EXPECT_EQ(d.error_code, 0);
    EXPECT_EQ(d.warning_code, c.warning);
    EXPECT_EQ(d.missing_nodes.size() + d.missing_edges.size(), c.missing);
    EXPECT_EQ(check_mesh(d, {.volume = 1}), "");
  }
}

// Hard faces and edges within the hull and on its flat sides: the recovery puts no node beyond the hull, and lists
// what it cannot make.
TEST(mesh_hull, keeps_hard_entities_in_and_on_the_hull_and_fills_it_without_reaching_out) {
  std::vector<data_type> inputs;
  for (std::uint32_t seed = 1; seed <= 4; ++seed) {
    const data_type cloud = hull_data(joined({random_points(500, seed), {}}, {lattice_points(1), {}}).points);
    inputs.push_back(with(cloud, [](auto& d) { d.connectB.push_back({0, 1, 2}); }));
    inputs.push_back(with(cloud, [](auto& d) { d.connectE.push_back({0, 1}); }));

    const surface skin = cube_grid(2 + seed);
    data_type wires = hull_data(skin.points);
    for (const faceT3& f : skin.faces) {
      for (const edge2& e : face_edges(f)) wires.connectE.push_back(e);
    }
    inputs.insert(inputs.end(), {domain_data(skin), wires});
  }
  for (const data_type& given : inputs) {
    SCOPED_TRACE(&given - inputs.data());
    const data_type d = meshed(given, hull);
    EXPECT_EQ(check_mesh(d, {.volume = 1}), "");
    const bool wires = given.connectE.cols() > 1;
    EXPECT_EQ(d.error_code + d.warning_code, !given.connectB.empty()             ? -15
                                             : wires && !d.missing_edges.empty() ? -13
                                                                                 : 0);
    if (wires) {
      EXPECT_LE(d.missing_edges.size(), given.connectE.cols() / 10);
    }
    for (const double x : d.pos) EXPECT_TRUE(x >= 0 && x <= 1) << x;
  }
}

}  // namespace
}  // namespace vx7::korvex::test
