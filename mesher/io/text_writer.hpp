#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <fstream>
#include <string_view>
#include <vector>

namespace vx7::korvex {

/// A real to be written as d.ddde+dd, with `precision` digits after the point.
struct scientific {
  double value;
  unsigned precision;
};

/// Writes a text file that is the same under every locale and on every platform: lines end in a bare line feed.
class text_writer {
 public:
  /// Creates or overwrites the file. A failure, like any later one, shows in `close`.
  explicit text_writer(const char* file_name);

  text_writer& operator<<(std::string_view text);
  text_writer& operator<<(scientific real);

  template <std::integral Integer>
  text_writer& operator<<(Integer value) {
    make_room();
    next_ = std::to_chars(next_, next_ + longest_number, +value).ptr;  // The + makes a bool 0 or 1.
    return *this;
  }

  text_writer& operator<<(char c) {
    make_room();
    *next_++ = c;
    return *this;
  }

  /// Whether everything written has reached the file.
  bool close();

 private:
  static constexpr std::size_t longest_number = 800;

  void make_room() {
    if (static_cast<std::size_t>(next_ - buffer_.data()) > buffer_.size() - longest_number) flush();
  }
  void flush();

  std::vector<char> buffer_;
  char* next_;
  std::ofstream file_;
};

}  // namespace vx7::korvex
