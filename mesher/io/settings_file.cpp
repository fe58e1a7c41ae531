// The settings file: after a header, each field as a line with its name and a line with its value.

#include <new>
#include <string_view>
#include <type_traits>
#include <vx7/korvex.hpp>

#include "mesher/io/report.hpp"
#include "mesher/io/text_reader.hpp"
#include "mesher/io/text_writer.hpp"

namespace vx7::korvex {
namespace {

constexpr int file_error = -1;

/// Enough digits after the point to tell any two doubles apart.
constexpr unsigned exact_precision = 16;

/// Calls `visit(key, field)` for each saved field, in the order of the file.
template <class Settings, class Visitor>
void for_each_field(Settings& s, Visitor visit) {
  visit("basic_mode", s.basic_mode);
  visit("strict_constraints_flag", s.strict_constraints_flag);
  visit("subdomains_forcing", s.subdomains_forcing);
  visit("refine_flag", s.refine_flag);
  visit("use_default_background_mesh_flag", s.use_default_background_mesh_flag);
  visit("node_smoothing_flag", s.node_smoothing_flag);
  visit("node_inserting_flag", s.node_inserting_flag);
  visit("node_removing_flag", s.node_removing_flag);
  visit("shell_remeshing_flag", s.shell_remeshing_flag);
  visit("no_clamped_edges_flag", s.no_clamped_edges_flag);
  visit("default_numbering_flag", s.default_numbering_flag);
  visit("compute_Qh_flag", s.compute_Qh_flag);
  visit("nodes_limit", s.nodes_limit);
  visit("optim_level", s.optim_level);
  visit("target_metric", s.target_metric);
  visit("max_gradation", s.max_gradation);
  visit("shape_quality_weight", s.shape_quality_weight);
  visit("length_upper_bound", s.length_upper_bound);
  visit("progress_start", s.progress_start);
  visit("progress_range", s.progress_range);
}

/// A stream would wrap a negative count round to a huge one, but no setting below zero is a count.
template <class Field>
bool read_value(text_reader& reader, Field& field) {
  if constexpr (std::is_unsigned_v<Field> && !std::is_same_v<Field, bool>) {
    if (reader.peek() == '-') return false;
  }
  return reader.read(field);
}

}  // namespace

int mesher::settings_type::save(const char* file_name) const try {
  text_writer file(file_name);
  write_header(file, "Tetrahedral mesher settings");
  file << "\nSETTINGS";
  for_each_field(*this, [&]<class Field>(std::string_view key, Field value) {
    file << '\n' << key << '\n';
    if constexpr (std::is_floating_point_v<Field>) {
      file << scientific{value, exact_precision};
    } else {
      file << value;
    }
  });
  return file.close() ? 0 : file_error;
} catch (const std::bad_alloc&) {
  return file_error;
}

int mesher::settings_type::load(const char* file_name) try {
  const auto text = read_file(file_name);
  if (!text) return file_error;
  text_reader reader(*text);
  bool parsed = true;
  while (parsed && reader.remaining() != 0) {
    const std::string_view line = reader.read_line();
    for_each_field(*this, [&](std::string_view key, auto& field) {
      if (line == key) parsed = read_value(reader, field);
    });
  }
  return parsed ? check() : file_error;
} catch (const std::bad_alloc&) {
  return file_error;
}

}  // namespace vx7::korvex
