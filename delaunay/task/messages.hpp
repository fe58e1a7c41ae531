// Every error and warning of the library.
#pragma once

#include <vx7/korvex.hpp>

namespace vx7::korvex {

/// A code with its texts. Hosts may parse the source name and the line, so they are fixed texts like the rest and do
/// not follow the code around.
struct message {
  // Zero in the record means that nothing was raised, so no message may use it. The table has
  // warnings from -10 to -16 and errors from -101 to -200.
  int code;
  // The message holds bare pointers, so the texts must outlive it; string literals do. The title
  // is cut to the size of the record's field.
  const char* title;
  const char* explanation;
  // Null for a message without a text: write_message then leaves msg_text empty and uses neither
  // explanation nor line. In the table only interrupted is like that.
  const char* source;
  // Printed after the source name. It is all that tells some messages apart, such as
  // no_memory_nodes (598) and no_memory_ordered_nodes (605).
  int line;

  // Decides whether write_message fills error_code or warning_code: -16 is a warning, -101 an
  // error. A new code has to fall on the right side of -100, since an error also makes
  // task_mgr::stopped() true.
  constexpr bool is_error() const { return code <= -100; }
};

/// Writes a message into the record. The first error stays. A warning is written when there is no error, and no warning
/// as close to zero.
void write_message(mesher::data_type& data, const message& m) noexcept;

/// The codes that stand for several messages each.
namespace codes {
// Five messages of the table have this code and differ in their texts or lines. They spell the
// number out, so a change here has to be made there too.
inline constexpr int bad_data = -102;
// Reaches the table through system_memory; the entries from other sources spell out -199.
inline constexpr int out_of_memory = -199;
}  // namespace codes

namespace messages {

namespace source {
// These names end up in msg_text: bad_settings gives "File = mesher_th4_iso, line = 106."
inline constexpr const char* run = "mesher_th4_iso";
inline constexpr const char* engine = "delaunay_mgr";
inline constexpr const char* pipeline = "delaunay_th4";
inline constexpr const char* recovery = "delaunay_th4_bdry";
inline constexpr const char* optim = "delaunay_th4_reg";
}  // namespace source

// Each place that can run out of memory passes its own line, since code, title and explanation are
// the same for all.
constexpr message system_memory(int line) {
  return {codes::out_of_memory, "SYSTEM MEMORY ERROR", "Insufficient memory.", source::pipeline, line};
}
// Being closest to zero of the three kinds, a node warning replaces an edge or face warning
// already in the record. Of two node warnings the first stays: after colliding_nodes,
// nodes_outside is dropped.
constexpr message node_warning(const char* text, int line) {
  return {-12, "NODE WARNING", text, source::pipeline, line};
}
// Replaces a face warning (-14) but gives way to a node warning (-12), in whichever order they are
// raised.
constexpr message edge_warning(const char* text, int line) {
  return {-13, "EDGE WARNING", text, source::pipeline, line};
}
// Gives way to node and edge warnings, and replaces those of the boundary mesh (-15) and of shape
// quality (-16).
constexpr message face_warning(const char* text, int line) {
  return {-14, "FACE WARNING", text, source::pipeline, line};
}

inline constexpr const char* node_collides = "Hard node(s) in hard entity (node, edge or face).";
inline constexpr const char* edge_collides = "Hard edge(s) intersecting another hard entity (edge or face).";
inline constexpr const char* face_collides = "Hard face(s) intersecting another hard entity (edge or face).";

// clang-format off
inline constexpr message
  bad_settings           {-101, "SETTINGS ERROR", "", source::run, 106},
  no_mesh_to_optimize    {-102, "DATA ERROR", "", source::run, 108},
  bad_data               {-102, "DATA ERROR", "", source::run, 111},
  illegal_coordinates    {-102, "DATA ERROR", "Illegal coordinates.", source::engine, 480},
  non_conformal_mesh     {-102, "NON-CONFORMAL INITIAL MESH", "Check initial mesh.", source::pipeline, 397},
  invalid_mesh           {-102, "NON VALID INITIAL MESH: NULL OR NEGATIVE QUALITY", "Check initial mesh.",
                          source::pipeline, 445},
  too_many_hard_nodes    {-103, "INSUFFICIENT NODES LIMIT", "", source::pipeline, 623},
  limit_after_faces      {-103, "NODES LIMIT ERROR", "", source::recovery, 175},
  limit_after_edges      {-103, "NODES LIMIT ERROR", "", source::recovery, 190},
  colliding_nodes_error  {-104, "NODE ERROR", node_collides, source::pipeline, 1008},
  colliding_edges_error  {-105, "EDGE ERROR", edge_collides, source::pipeline, 1010},
  colliding_faces_error  {-106, "FACE ERROR", face_collides, source::pipeline, 1012},
  aligned_nodes          {-107, "BOUNDARY ERROR", "Aligned nodes.", source::engine, 485},
  flat_enclosing_box     {-107, "BOUNDARY ERROR", "Aligned nodes.", source::engine, 500},
  degenerate_in_domain   {-108, "DEGENERATED ELEMENT", "", source::pipeline, 327},
  degenerate_in_given    {-108, "DEGENERATED ELEMENT", "", source::pipeline, 474},
  invalid_background     {-109, "BACKGROUND MESH IS NOT VALID", "", source::pipeline, 849},
  no_memory              {-199, "MEMORY ERROR", "", source::run, 125},
  no_memory_entity_map   {-199, "MEMORY ERROR", "", source::recovery, 95},
  no_memory_entity_growth{-199, "MEMORY ERROR", "", source::recovery, 119},
  no_memory_worst_tets   {-199, "MEMORY ERROR", "", source::optim, 71},
  no_memory_domain_output = system_memory(355),
  no_memory_given_output  = system_memory(491),
  no_memory_hull_output   = system_memory(590),
  no_memory_nodes         = system_memory(598),
  no_memory_ordered_nodes = system_memory(605),
  no_memory_tets          = system_memory(612),
  no_memory_sizes         = system_memory(642),
  no_memory_refinement    = system_memory(819),
  no_memory_node_order    = system_memory(1461),
  no_memory_node_graph    = system_memory(1465),
  no_memory_host_order    = system_memory(1649),
  internal_error         {-200, "INTERNAL ERROR", "", source::run, 129},

  interrupted            {-10, "INTERRUPTION RAISED", "", nullptr, 0},
  nodes_limit_reached    {-11, "NODES LIMIT WARNING", "Nodes limit reached.", source::pipeline, 755},
  colliding_nodes         = node_warning(node_collides, 1021),
  nodes_outside           = node_warning("Hard node(s) located outside the domain => node(s) discarded.", 1036),
  nodes_not_enforced      = node_warning("Hard node(s) could not be enforced.", 1045),
  hull_left_open          = node_warning("Convex hull of the hard nodes not filled.", 586),
  colliding_edges         = edge_warning(edge_collides, 1023),
  edges_outside           = edge_warning("Hard edge(s) located outside the domain => edge(s) discarded.", 1034),
  edges_not_enforced      = edge_warning("Hard edge(s) could not be enforced.", 1043),
  colliding_faces         = face_warning(face_collides, 1025),
  faces_outside           = face_warning("Hard face(s) located outside the domain => face(s) discarded.", 1032),
  faces_not_enforced      = face_warning("Hard face(s) could not be enforced.", 1041),
  not_watertight         {-15, "BOUNDARY MESH IS NOT WATERTIGHT", "", source::pipeline, 1030},
  poorly_oriented        {-15, "BOUNDARY MESH IS POORLY ORIENTED", "", source::pipeline, 1049},
  poor_quality_in_domain {-16, "SHAPE QUALITY WARNING", "", source::pipeline, 328},
  poor_quality_in_given  {-16, "SHAPE QUALITY WARNING", "", source::pipeline, 475};
// clang-format on

}  // namespace messages
}  // namespace vx7::korvex
