// Any input gives a valid mesh or a code that says why not, and stays as it was. Built once for each KORVEX_BASIC_MODE.
//
// With KORVEX_FUZZ_SAVE=NAME in the environment the input is also written to NAME.dat and NAME.set, for `mesh_case`.
#include "delaunay/geometry/primitives.hpp"
#include "delaunay/task/messages.hpp"
#include "fuzz/run_input.hpp"
#include "support/shapes.hpp"

namespace vx7::korvex::fuzz {
namespace {

using namespace test;

void save(const run_case& given, const std::string& name) {
  given.data.save((name + ".dat").c_str(), 16);
  given.settings.save((name + ".set").c_str());
}

/// Measured in a unit of a power of two near the largest coordinate of a tet, in which no volume overflows.
bool is_inside_out(const mesher::data_type& mesh) {
  point_list pos = to_points(mesh.pos);
  const std::vector<tetra> tets = to_elements<4>(mesh.connectM);
  double largest = 0;
  for (const tetra& t : tets) {
    for (const node_id n : t) largest = std::max({largest, std::abs(pos[n].x), std::abs(pos[n].y), std::abs(pos[n].z)});
  }
  if (std::isfinite(largest) && largest > 0) {
    const int exponent = std::ilogb(largest);
    for (vec3& p : pos) p = {std::ldexp(p.x, -exponent), std::ldexp(p.y, -exponent), std::ldexp(p.z, -exponent)};
  }
  double volume6 = 0;
  for (const tetra& t : tets) volume6 += tetra_volume6(pos, t);
  return volume6 < 0;
}

/// An optimisation answers for the volume and the hard entities that the given mesh had, and for no others.
void judge_optimization(const run_case& given, const mesher::data_type& result) {
  run_case idle = given;
  idle.settings.optim_level = 0;
  const mesher::data_type before = idle.result();
  mesh_demands demands{.swapped = is_inside_out(before)};
  // The volume of needles is mostly rounding.
  if (before.qmin > 1e-3) demands.volume = before.volume;
  demands.hard_entities = check_mesh(before, demands).empty();
  demands.closed = true;
  require_none(check_mesh(result, demands));
}

void judge_new_mesh(const run_case& given, const mesher::data_type& result) {
  const mesher::settings_type& settings = given.settings;
  const bool has_work =
      !given.data.connectB.empty() ||
      (settings.basic_mode == 2 && !(given.data.connectE.empty() && given.data.isolated_nodes.empty()));
  require(result.nb_tets != 0 || result.warning_raised() || !has_work, "neither tets nor a code");
  // Without strict constraints the mesh may be closed by faces of its own.
  const bool closed = settings.basic_mode == 0 && settings.strict_constraints_flag;
  require_none(check_mesh(result, {.closed = closed, .swapped = !settings.default_numbering_flag}));
}

void run(byte_span bytes) {
  const run_case given = decode_run(KORVEX_BASIC_MODE, bytes);
  if (const char* name = std::getenv("KORVEX_FUZZ_SAVE")) save(given, name);
  const mesher::data_type result = given.result();

  require_none(same_inputs(given.data, result));
  require(result.error_code != codes::out_of_memory && result.error_code != messages::internal_error.code,
          std::string(result.msg_title) + result.msg_text);
  if (result.error_raised()) return;
  given.settings.basic_mode == 1 ? judge_optimization(given, result) : judge_new_mesh(given, result);
}

}  // namespace
}  // namespace vx7::korvex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  vx7::korvex::fuzz::run({bytes, size});
  return 0;
}
