#include "delaunay/locate/background_locator.hpp"

#include <array>

#include "delaunay/geometry/proximity.hpp"

namespace vx7::korvex {
namespace {

constexpr int no_side = -1;

/// A sampled length takes two samples per unit, but an absurdly small size must not make it take billions.
constexpr double max_sampled_units = 512;

/// What `plain_exit` answers for a segment that ends in the tet.
constexpr int ends_inside = 4;

/// A point whose barycentric weight for a side is below this share of the volume is too near that side to be sure of.
constexpr double side_margin = 1e-4;
/// The least squared volume of a tet, for the sixth power of its size, that leaves its weights trustworthy.
constexpr double min_solidity = 1e-8;
/// The least squared size of a tet, for the squared size of its coordinates, above their rounding.
constexpr double min_resolution = 1e-10;

/// The side by which a segment leaves a tet, or `ends_inside`, when that is beyond doubt: the segment starts well
/// inside the tet or well inside the face `entry_side`, and neither its end nor its exit is near anything else. The
/// careful search would say the same at many times the cost.
std::optional<int> plain_exit(point_span pos, const tetra& t, int entry_side, const vec3& from, const vec3& to) {
  const vec3 &p0 = pos[t[0]], e1 = pos[t[1]] - p0, e2 = pos[t[2]] - p0, e3 = pos[t[3]] - p0;
  const vec3 n1 = cross(e3, e2), n2 = cross(e1, e3), n3 = cross(e2, e1);
  const double volume6 = dot(n1, e1), margin = side_margin * volume6;
  const double reach = norm2(e1) + norm2(e2) + norm2(e3) + sqr_distance(from, to);
  if (!(sqr(volume6) > min_solidity * reach * reach * reach && reach > min_resolution * norm2(p0))) return std::nullopt;

  // Barycentric weights, times the volume.
  const auto weights = [&](const vec3& p) {
    const double w1 = dot(n1, p - p0), w2 = dot(n2, p - p0), w3 = dot(n3, p - p0);
    return std::array{volume6 - w1 - w2 - w3, w1, w2, w3};
  };
  const auto near_sides = [&](const std::array<double, 4>& w) {
    return side_set{w[0] < margin} | side_set{w[1] < margin} << 1 | side_set{w[2] < margin} << 2 |
           side_set{w[3] < margin} << 3;
  };
  const std::array<double, 4> start = weights(from), end = weights(to);
  if ((near_sides(start) & ~(1U << (entry_side + 1) >> 1)) != 0) return std::nullopt;
  if (near_sides(end) == 0) return ends_inside;

  // The side whose weight falls fastest, for its size, is reached first: the lowest ratio of end to start.
  int side = no_side;
  double exit_end = -margin, exit_start = volume6;
  for (int k = 0; k < 4; ++k) {
    const bool sooner = (k != entry_side) & (end[k] * exit_start < exit_end * start[k]);
    side = sooner ? k : side;
    exit_end = sooner ? end[k] : exit_end;
    exit_start = sooner ? start[k] : exit_start;
  }
  if (side == no_side || exit_end > -margin) return std::nullopt;
  const double t_exit = exit_start / (exit_start - exit_end);
  std::array<double, 4> exit{};
  for (unsigned k = 0; k < 4; ++k) exit[k] = start[k] + t_exit * (end[k] - start[k]);
  return near_sides(exit) == 1U << side ? std::optional(side) : std::nullopt;
}

}  // namespace

/// A polyline and its metric length, the size varying linearly along each piece.
struct background_locator::metric_path {
  sized_point end;
  double length = 0;

  void append_path_point(const sized_point& p) {
    length += edge_length_ratio(end, p);
    end = p;
  }
};

/// How a segment goes on from a tet.
struct background_locator::face_crossing {
  bool arrived = false;  ///< It ends in the tet.
  int side = no_side;    ///< Else the face by which it leaves, if one was found.
  sized_point exit{};
};

bool background_locator::is_point_in_mesh(const vec3& p) {
  return locator_.locate(p, no_id, base_tolerance, lookup_sides_) != no_id;
}

std::optional<double> background_locator::interpolate_metric(const vec3& p, tet_id& hint) {
  const tet_mesh& mesh = locator_.mesh;
  hint = locator_.locate(p, hint, base_tolerance, lookup_sides_);
  if (hint == no_id) return std::nullopt;
  tetra_weights w = tetra_barycentrics(locator_.pos, mesh.tets[hint], p);
  if (!mesh.in_domain(hint)) {
    // A point on the border of an outside tet may be on the boundary of the domain.
    if (depth_in_tetra(w) >= base_tolerance) return std::nullopt;
    hint = locator_.locate_in_domain(p, hint, base_tolerance, lookup_sides_);
    if (hint == no_id) return std::nullopt;
    w = tetra_barycentrics(locator_.pos, mesh.tets[hint], p);
  }
  return interpolate_in_tet(sizes_, mesh.tets[hint], w);
}

std::optional<double> background_locator::interpolate_metric_chain(const vec3& p, tet_id& hint) {
  const std::optional<double> size = interpolate_metric(p, hint);
  if (size || fallback == nullptr) return size;
  // Indexes into the background mesh mean nothing in the fallback's, so both hints start afresh.
  hint = no_id;
  tet_id fallback_hint = no_id;
  return fallback->interpolate_metric_chain(p, fallback_hint);
}

std::optional<double> background_locator::metric_length(const vec3& a, const vec3& b) {
  tet_id a_tet = no_id, b_tet = no_id;
  std::optional<double> a_size = interpolate_metric(a, a_tet);
  std::optional<double> b_size = a_size ? interpolate_metric(b, b_tet) : std::nullopt;
  if (b_size) {
    if (own_mesh_ || a_tet == b_tet) return edge_length_ratio({a, *a_size}, {b, *b_size});
    if (const auto length = metric_length_walk({a, *a_size}, a_tet, {b, *b_size}, max_double)) return length;
  }

  a_size = interpolate_metric_chain(a, a_tet);
  b_tet = a_tet;
  b_size = a_size ? interpolate_metric_chain(b, b_tet) : std::nullopt;
  if (!b_size) return std::nullopt;
  const sized_point from{a, *a_size}, to{b, *b_size};
  return metric_length_sampled(from, a_tet, to, max_double).value_or(edge_length_ratio(from, to));
}

std::optional<double> background_locator::metric_length_from_tet(const sized_point& a, tet_id& a_tet,
                                                                 const sized_point& b, tet_id b_tet, double bound) {
  if (a_tet == no_id) a_tet = locate_start(a.point);
  if (a_tet != no_id) {
    if (a_tet == b_tet) return edge_length_ratio(a, b);
    if (const auto length = metric_length_walk(a, a_tet, b, bound)) return length;
  }
  return metric_length_sampled(a, a_tet, b, bound);
}

// Only for a background mesh, which never changes.
tet_id background_locator::locate_start(const vec3& p) {
  if (last_start_.point != p) {
    last_start_.point = p;
    last_start_.first_tet = locator_.mesh.tet_of(locator_.nearest_node(p));
    last_start_.answers.fill({no_id, 0});
  }
  const auto beyond = [&](tet_id t) {
    auto& answer = last_start_.answers[t % last_start_.answers.size()];
    if (answer.first != t) answer = {t, sides_passed(locator_.pos, p, locator_.mesh.tets[t], base_tolerance)};
    return answer.second;
  };
  return locator_.walk(last_start_.first_tet, walker_sides_, beyond).tet;
}

// Cuts the segment at every face it crosses. Where rounding hides the way out of a tet, as it does along an edge, the
// walk moves a little further along the segment and locates itself anew.
std::optional<double> background_locator::metric_length_walk(const sized_point& a, tet_id a_tet, const sized_point& b,
                                                             double bound) {
  constexpr int first_retries = 2, later_retries = 5;
  constexpr double nudge = 1e-10;

  const tet_mesh& mesh = locator_.mesh;
  if (a.point == b.point) return 0;
  if (!mesh.in_domain(a_tet)) return std::nullopt;

  metric_path path{a};
  vec3 here = a.point;
  tet_id t = a_tet;
  int entry_side = no_side, retries = first_retries;
  // A straight line meets no tet twice; only a mesh that overlaps itself could lead a walk round in circles.
  for (std::size_t steps = 0; steps <= (later_retries + 1) * mesh.tets.size(); ++steps) {
    const face_crossing crossing = find_exit(t, entry_side, a.point, here, b.point);
    if (crossing.arrived) {
      path.append_path_point(b);
      return path.length;
    }
    if (crossing.side == no_side) {
      if (retries-- == 0) break;
      here += nudge * (b.point - a.point);
      t = locator_.locate(here, t, base_tolerance, walker_sides_);
      if (t == no_id) break;
      entry_side = no_side;
      continue;
    }

    here = crossing.exit.point;
    path.append_path_point(crossing.exit);
    if (path.length >= bound) {
      if (path.length == bound) path.append_path_point(b);
      return path.length;
    }
    const face_code exit(t, crossing.side);
    if (!mesh.in_domain(mesh.across(exit))) break;
    t = mesh.across(exit);
    entry_side = static_cast<int>(mesh.mirror(exit).side());
    retries = later_retries;
  }
  return std::nullopt;
}

background_locator::face_crossing background_locator::find_exit(tet_id t, int entry_side, const vec3& origin,
                                                                const vec3& from, const vec3& to) {
  constexpr double at_far_end = 0.999999999999;

  const tetra& nodes = locator_.mesh.tets[t];
  const auto leave_by = [&](unsigned side, const vec3& point, const triangle_weights& weights) {
    const std::optional<double> size = interpolate_on_triangle(sizes_, tetra_face_nodes(nodes, side), weights);
    return size ? face_crossing{.side = static_cast<int>(side), .exit = {point, *size}} : face_crossing{};
  };

  const unsigned first = walker_sides_.draw();
  if (const std::optional<int> side = plain_exit(locator_.pos, nodes, entry_side, from, to)) {
    if (*side == ends_inside) return {.arrived = true};
    const faceT3 face = tetra_face_nodes(nodes, *side);
    const vec3 point = lerp3(line_plane_param(locator_.pos, face, from, to).t, from, to);
    return leave_by(*side, point, triangle_barycentrics(locator_.pos, face, point).weights);
  }

  const vec3 direction = to - origin;
  const double progress = dot(from - origin, direction);
  for (unsigned turn = 1; turn <= 4; ++turn) {
    const unsigned side = (first + turn) % 4;
    if (static_cast<int>(side) == entry_side) continue;
    const faceT3 face = tetra_face_nodes(nodes, side);
    const triangle_contact contact =
        segment_triangle_proximity(locator_.pos, face, from, to, base_tolerance, tolerance_kind::relative);
    if (contact.t != max_double && contact.t > at_far_end &&
        depth_in_tetra(tetra_barycentrics(locator_.pos, nodes, to)) >= -base_tolerance) {
      return {.arrived = true};
    }
    if (contact.touches() && contact.t > base_tolerance && dot(contact.point - origin, direction) > progress) {
      return leave_by(side, contact.point, contact.weights);
    }
  }
  return {};
}

std::optional<double> background_locator::metric_length_sampled(const sized_point& a, tet_id hint, const sized_point& b,
                                                                double bound) {
  const double estimate = edge_length_ratio(a, b);
  const unsigned pieces = 2 * (estimate >= 1 ? static_cast<unsigned>(std::min(estimate, max_sampled_units)) : 1);
  metric_path path{a};
  for (unsigned k = 1; k <= pieces && !(path.length > bound); ++k) {
    const vec3 p = k == pieces ? b.point : a.point + static_cast<double>(k) / pieces * (b.point - a.point);
    const std::optional<double> size = interpolate_metric_chain(p, hint);
    if (!size) return std::nullopt;
    path.append_path_point({p, *size});
  }
  return path.length;
}

}  // namespace vx7::korvex
