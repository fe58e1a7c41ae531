// What the fuzz targets share.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <span>
#include <string>

namespace vx7::korvex::fuzz {

using byte_span = std::span<const std::uint8_t>;

/// Ends the process in the way that makes the fuzzer keep the input.
inline void require(bool condition, const std::string& fault) {
  if (condition) return;
  std::cerr << "FAULT: " << fault << std::endl;
  std::abort();
}

/// Takes the verdict of a checker, which is empty when all is well.
inline void require_none(const std::string& fault) { require(fault.empty(), fault); }

/// A file of this process's own, for the length of a scope.
class scratch_file {
 public:
  explicit scratch_file(byte_span bytes) {
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
  }
  scratch_file(const scratch_file&) = delete;
  scratch_file& operator=(const scratch_file&) = delete;
  ~scratch_file() { std::filesystem::remove(path_); }

  const char* name() const { return path_.c_str(); }

  std::string text() const {
    std::ifstream file(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

 private:
  std::filesystem::path path_ = std::filesystem::temp_directory_path() / ("korvex_fuzz_" + std::to_string(getpid()));
};

}  // namespace vx7::korvex::fuzz
