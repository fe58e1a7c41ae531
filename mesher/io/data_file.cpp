// The data file: a header, the report, then each array as a line with its name followed by its body,
//
//     columns x rows[ entries ]      or      count[values ]

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vx7/korvex.hpp>

#include "mesher/io/report.hpp"
#include "mesher/io/text_reader.hpp"
#include "mesher/io/text_writer.hpp"

namespace vx7::korvex {
namespace {

constexpr int file_error = -1;
constexpr int no_nodes = -2;
constexpr int out_of_memory = -199;

/// Calls `visit(key, array)` for each saved array, in the order of the file.
template <class Record, class Visitor>
void for_each_array(Record& d, Visitor visit) {
  visit("pos", d.pos);
  visit("connectB", d.connectB);
  visit("connectE", d.connectE);
  visit("isolated_nodes", d.isolated_nodes);
  visit("repulsive_points", d.repulsive_points);
  visit("background_mesh", d.background_mesh);
  visit("metrics", d.metrics);
  visit("connectM", d.connectM);
  visit("colors", d.colors);
}

/// The local time as "Wed Mar 20 09:05:00 2024", in English whatever the locale.
void write_date(text_writer& file) {
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm t{};
#ifdef _WIN32
  localtime_s(&t, &now);
#else
  localtime_r(&now, &t);
#endif
  char text[80];
  std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %04d", days[t.tm_wday], months[t.tm_mon], t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, t.tm_year + 1900);
  file << text;
}

class array_writer {
 public:
  array_writer(text_writer& file, unsigned precision) : file_(file), precision_(precision) {}

  template <class Array>
  void operator()(std::string_view key, const Array& array) {
    file_ << '\n' << key << '\n';
    write_body(array);
    file_ << "]\n";
  }

 private:
  template <class T>
  void write_body(const dense2D<T>& matrix) {
    file_ << matrix.cols() << " x " << matrix.rows() << "[ ";
    for (std::size_t j = 0; j < matrix.cols(); ++j) {
      file_ << "\n     ";
      for (std::size_t i = 0; i < matrix.rows(); ++i) write_entry(matrix(i, j));
    }
  }

  template <class T>
  void write_body(const dense1D<T>& vector) {
    constexpr std::size_t per_line = std::is_floating_point_v<T> ? 6 : 20;
    file_ << vector.size() << '[';
    for (std::size_t i = 0; i < vector.size(); ++i) {
      write_entry(vector[i]);
      if ((i + 1) % per_line == 0) file_ << '\n';
    }
  }

  void write_entry(unsigned id) { file_ << id << ' '; }
  void write_entry(double real) { file_ << scientific{real, precision_} << ' '; }

  text_writer& file_;
  unsigned precision_;
};

bool is_digit(std::optional<char> c) { return c >= '0' && c <= '9'; }

/// A count of rows or columns, after at most one separating character such as the "x".
std::optional<std::size_t> read_dimension(text_reader& reader) {
  if (const auto next = reader.peek(); next && !is_digit(next)) reader.accept(*next);
  return reader.read_count();
}

/// Returns 0 or an error.
template <class T>
int read_array(text_reader& reader, dense2D<T>& matrix) {
  matrix.clear();
  const auto cols = read_dimension(reader);
  const auto rows = read_dimension(reader);
  if (!cols || !rows) return file_error;
  reader.accept('[');

  // An entry takes a digit and a separator at the least, which bounds what a false count can make us allocate.
  if (*rows != 0 && *cols > reader.remaining() / 2 / *rows) return file_error;
  if (!matrix.resize(*rows, *cols)) return out_of_memory;
  for (T& entry : matrix) {
    if (!reader.read(entry)) return file_error;
  }

  // The closing bracket may be left out, but where the file ends instead, the last entry may have been cut short.
  return reader.accept(']') || reader.peek() ? 0 : file_error;
}

/// Returns the number of values or an error. The brackets decide that number; the count before them is only a hint.
template <class T>
int read_array(text_reader& reader, dense1D<T>& vector) {
  vector.clear();
  if (is_digit(reader.peek())) {
    const auto count = reader.read_count();
    if (!count) return file_error;
    vector.reserve(std::min(*count, reader.remaining() / 2));
  }
  if (!reader.accept('[')) return file_error;
  while (!reader.accept(']')) {
    T value{};
    if (!reader.read(value)) return file_error;
    if (!vector.push_back(value)) return out_of_memory;
  }
  return static_cast<int>(std::min<std::size_t>(vector.size(), std::numeric_limits<int>::max()));
}

}  // namespace

int mesher::data_type::save(const char* file_name, unsigned precision) const try {
  text_writer file(file_name);
  write_header(file, "Tetrahedral mesher data");
  file << "RUN     : ";
  write_date(file);
  file << "\n\n";
  write_report(file, *this);
  file << "\nDATA\n";
  for_each_array(*this, array_writer(file, precision));
  return file.close() ? 0 : file_error;
} catch (const std::bad_alloc&) {
  return file_error;
}

int mesher::data_type::load(const char* file_name) try {
  clear();
  const auto text = read_file(file_name);
  if (!text) return file_error;

  text_reader reader(*text);
  int result = 0;
  bool has_nodes = false;
  while (result >= 0 && reader.remaining() != 0) {
    std::string_view line = reader.read_line();
    line = line.substr(0, line.find_last_not_of(" \r") + 1);
    for_each_array(*this, [&](std::string_view key, auto& array) {
      if (line != key) return;
      result = read_array(reader, array);
      if (result < 0) array.clear_hard();
      if (key == "pos") has_nodes = result >= 0;
    });
  }
  return has_nodes || result == out_of_memory ? result : no_nodes;
} catch (const std::bad_alloc&) {
  return out_of_memory;
}

}  // namespace vx7::korvex
