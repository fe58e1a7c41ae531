// The entry point of the library, and the driver that picks a pipeline.
#include <optional>

#include "mesher/pipeline/delaunay_th4.hpp"

namespace vx7::korvex {
namespace {

void clear_outputs(const mesher::settings_type& settings, mesher::data_type& data) {
  if (settings.basic_mode != optimization_mode) {
    data.connectM.clear();
    data.colors.clear();
  }
  data.clear_data_out();
}

const message* find_input_error(const mesher::settings_type& settings, const mesher::data_type& data) {
  if (!settings.valid()) return &messages::bad_settings;
  if (settings.basic_mode == optimization_mode && data.connectM.empty()) return &messages::no_mesh_to_optimize;
  return data.valid() ? nullptr : &messages::bad_data;
}

mesher::settings_type adjusted_for_run(mesher::settings_type settings) {
  // The iterations grow with the level, and gains of a rounding error could keep a billion of them going.
  constexpr unsigned highest_optim_level = 1000;
  settings.optim_level = std::min(settings.optim_level, highest_optim_level);
  if (settings.use_default_background_mesh_flag) settings.target_metric = 0;
  if (settings.basic_mode == domain_mode && !settings.refine_flag) settings.node_inserting_flag = false;
  return settings;
}

std::optional<hand_over> run_pipeline(run_context& run) {
  switch (run.settings().basic_mode) {
    case domain_mode:
      return mesh_domain(run);
    case optimization_mode:
      return optimize_input_mesh(run);
    case hull_mode:
      return mesh_hull(run, hull_extent::whole);
    default:
      return std::nullopt;
  }
}

void run_driver(const mesher::settings_type& settings, mesher::data_type& data) {
  if (data.metrics.size() > data.pos.cols()) data.metrics.resize(data.pos.cols());
  run_context run(adjusted_for_run(settings), data);
  const std::optional<hand_over> result = run_pipeline(run);
  // The host's arrays change only after its last callback, which may throw, and not at all once memory has run out.
  run.task().end_run();
  if (result && data.error_code != codes::out_of_memory) fill_output(run, *result);
}

}  // namespace

void mesher::run(data_type& data) const {
  const stopwatch clock;
  bool refused = false;
  try {
    clear_outputs(settings, data);
    if (const message* error = find_input_error(settings, data)) {
      refused = true;
      write_message(data, *error);
    } else {
      run_driver(settings, data);
    }
  } catch (const std::bad_alloc&) {
    write_message(data, messages::no_memory);
  } catch (...) {
    write_message(data, messages::internal_error);
  }
  if (data.nb_tets == 0) {
    // The pipelines measure the domain as they go, but the host has only what came back.
    data.volume = 0;
    data.nb_subdomains = 0;
    data.nb_steiner_nodes = 0;
    data.nb_total_nodes = static_cast<unsigned>(data.pos.cols());
  }
  if (refused) return;  // Inputs that are refused are not timed.
  data.total_time = clock.seconds();
  if (data.nb_tets != 0) data.speed = data.total_time > 0 ? data.nb_tets / data.total_time : max_double;
}

}  // namespace vx7::korvex
