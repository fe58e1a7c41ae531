#include "mesher/io/text_reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>

namespace vx7::korvex {
namespace {

constexpr bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// Reads the whole of `word`, which may start with a plus sign. On failure `value` is unchanged.
template <class Number>
std::errc parse(std::string_view word, Number& value) {
  if (word.starts_with('+') && !word.starts_with("+-")) word.remove_prefix(1);
  Number parsed{};
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), parsed);
  if (end != word.data() + word.size()) return std::errc::invalid_argument;
  if (error == std::errc()) value = parsed;
  return error;
}

/// Two kinds of real are out of range and yet have a meaning: those too small for a double, and the largest double
/// when it was rounded up for writing.
bool parse_extreme(std::string_view word, double& value) {
  const std::size_t e = word.find_first_of("eE");
  double mantissa = 0;
  int exponent = 0;
  if (e == word.npos || parse(word.substr(0, e), mantissa) != std::errc() ||
      parse(word.substr(e + 1), exponent) != std::errc()) {
    return false;
  }
  using limits = std::numeric_limits<double>;
  const bool rounded_up = exponent == limits::max_exponent10 && std::abs(mantissa) <= 2;
  if (exponent >= 0 && !rounded_up) return false;
  value = std::copysign(rounded_up ? limits::max() : 0.0, mantissa);
  return true;
}

}  // namespace

std::optional<std::string> read_file(const char* file_name) {
  if (!file_name) return std::nullopt;
  std::ifstream file(file_name, std::ios::binary);
  // In pieces, since the length that a stream announces is only a hint.
  constexpr std::size_t piece = 1 << 16;
  std::string text;
  text.reserve(static_cast<std::size_t>(std::max<std::streamsize>(file.rdbuf()->in_avail(), 0)) + piece);
  while (file) {
    const std::size_t size = text.size();
    text.resize(size + piece);
    file.read(text.data() + size, piece);
    text.resize(size + static_cast<std::size_t>(file.gcount()));
  }
  if (file.bad() || !file.eof()) return std::nullopt;
  return text;
}

std::string_view text_reader::read_line() {
  std::string_view line = rest_.substr(0, rest_.find('\n'));
  rest_.remove_prefix(std::min(line.size() + 1, rest_.size()));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::optional<char> text_reader::peek() {
  while (!rest_.empty() && is_space(rest_.front())) rest_.remove_prefix(1);
  if (rest_.empty()) return std::nullopt;
  return rest_.front();
}

bool text_reader::accept(char c) {
  if (peek() != c) return false;
  rest_.remove_prefix(1);
  return true;
}

std::optional<std::size_t> text_reader::read_count() {
  if (!peek()) return std::nullopt;
  std::size_t count = 0;
  const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), count);
  if (error != std::errc()) return std::nullopt;
  rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()));
  return count;
}

bool text_reader::read(int& value) { return parse(read_word(), value) == std::errc(); }

bool text_reader::read(unsigned& value) {
  constexpr std::int64_t largest = std::numeric_limits<unsigned>::max();
  std::int64_t wide = 0;
  if (parse(read_word(), wide) != std::errc() || wide < -largest || wide > largest) return false;
  value = static_cast<unsigned>(wide);
  return true;
}

bool text_reader::read(bool& value) {
  int number = 0;
  if (!read(number) || (number != 0 && number != 1)) return false;
  value = number == 1;
  return true;
}

bool text_reader::read(double& value) {
  const std::string_view word = read_word();
  const std::errc error = parse(word, value);
  return error == std::errc() || (error == std::errc::result_out_of_range && parse_extreme(word, value));
}

std::string_view text_reader::read_word() {
  peek();
  std::size_t length = 0;
  while (length < rest_.size() && !is_space(rest_[length]) && rest_[length] != ']') ++length;
  const std::string_view word = rest_.substr(0, length);
  rest_.remove_prefix(length);
  return word;
}

}  // namespace vx7::korvex
