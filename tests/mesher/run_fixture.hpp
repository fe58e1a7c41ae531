// What the tests of whole runs share.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "delaunay/geometry/primitives.hpp"
#include "support/mesh_check.hpp"
#include "support/shapes.hpp"

namespace vx7::korvex::test {

using data_type = mesher::data_type;
using settings_type = mesher::settings_type;

/// The outcome of a run on a copy of `data`.
inline data_type meshed(data_type data, const settings_type& settings = {}) {
  mesher(settings).run(data);
  return data;
}

/// A run, with all that its callbacks were told.
struct watched_run {
  watched_run(const data_type& given, settings_type settings) {
    settings.callback_context = this;
    settings.display_callback = [](void* context, unsigned level, const char* text) {
      auto& self = *static_cast<watched_run*>(context);
      self.texts[level] += text;
      if (level == 0) self.stage_starts.push_back(self.progress.empty() ? 0 : self.progress.back());
    };
    settings.interrupt_callback = [](void* context, double value) {
      static_cast<watched_run*>(context)->progress.push_back(value);
      return false;
    };
    data = meshed(given, settings);
  }

  data_type data;
  std::map<unsigned, std::string> texts;  ///< By level.
  std::vector<double> progress;
  std::vector<double> stage_starts;  ///< The progress at each text of level 0.
};

/// The outcome of a run that the host stops as soon as it is asked.
inline data_type meshed_impatiently(const data_type& given, settings_type settings) {
  settings.interrupt_callback = [](void*, double) { return true; };
  return meshed(given, settings);
}

template <class T>
std::vector<T> contents(const dense1D<T>& list) {
  return {list.begin(), list.end()};
}

/// `data` after `change` has been applied to it.
template <class Change>
data_type with(data_type data, Change change) {
  change(data);
  return data;
}

inline node_id add_point(data_type& data, const vec3& p) {
  data.pos.push_back({p.x, p.y, p.z});
  return static_cast<node_id>(data.pos.cols() - 1);
}

inline data_type with_nodes(data_type data, const point_list& points) {
  for (const vec3& p : points) data.isolated_nodes.push_back(add_point(data, p));
  return data;
}

inline data_type with_edge(data_type data, const vec3& a, const vec3& b) {
  data.connectE.push_back({add_point(data, a), add_point(data, b)});
  return data;
}

inline data_type with_face(data_type data, const vec3& a, const vec3& b, const vec3& c) {
  data.connectB.push_back({add_point(data, a), add_point(data, b), add_point(data, c)});
  return data;
}

/// Each element with its nodes in increasing order.
template <std::size_t N>
std::set<std::array<node_id, N>> unordered(std::vector<std::array<node_id, N>> elements) {
  for (auto& element : elements) std::sort(element.begin(), element.end());
  return {elements.begin(), elements.end()};
}

inline std::set<edge2> edges_of(const data_type& data) {
  edge_list edges;
  for (const auto& [a, b, c, d] : to_elements<4>(data.connectM)) {
    edges.insert(edges.end(), {{a, b}, {a, c}, {a, d}, {b, c}, {b, d}, {c, d}});
  }
  return unordered(edges);
}

/// Whether the tets of each colour fill that volume, and there is no other colour.
inline testing::AssertionResult has_subdomains(const data_type& data, const std::vector<double>& volumes) {
  const point_list pos = to_points(data.pos);
  const tet_block tets = to_elements<4>(data.connectM);
  std::vector<double> found(data.nb_subdomains);
  for (std::size_t t = 0; t < tets.size(); ++t) found.at(data.colors[t]) += tetra_volume6(pos, tets[t]) / 6;
  const auto close = [](double a, double b) { return std::abs(a - b) < 1e-9; };
  return testing::AssertionResult(std::equal(found.begin(), found.end(), volumes.begin(), volumes.end(), close))
         << "the subdomains measure " << testing::PrintToString(found);
}

}  // namespace vx7::korvex::test
