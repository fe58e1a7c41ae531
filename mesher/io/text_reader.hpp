#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vx7::korvex {

/// The bytes of a file; nothing when the name is null or the file cannot be read to its end.
std::optional<std::string> read_file(const char* file_name);

/// A cursor in a text that reads lines and numbers, the same under every locale. All but `read_line` first pass over
/// white space, line ends included.
class text_reader {
 public:
  explicit text_reader(std::string_view text) : rest_(text) {}

  /// The number of characters left.
  std::size_t remaining() const { return rest_.size(); }

  /// The rest of the current line, without its line feed and a carriage return before that.
  std::string_view read_line();

  /// The next character, left unread; nothing at the end of the text.
  std::optional<char> peek();
  /// Reads the next character if it is `c`.
  bool accept(char c);

  /// Reads a run of digits, whatever follows it.
  std::optional<std::size_t> read_count();

  /// Each reads a number that ends at white space, at "]" or with the text; on failure `value` is unchanged. An
  /// unsigned takes -1 as 0xFFFFFFFF, a bool is 0 or 1, and a real may be inf or nan.
  bool read(int& value);
  bool read(unsigned& value);
  bool read(bool& value);
  bool read(double& value);

 private:
  std::string_view read_word();

  std::string_view rest_;
};

}  // namespace vx7::korvex
