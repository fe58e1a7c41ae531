// Any text is either refused, or gives arrays that survive being saved and loaded again.
#include <vx7/korvex.hpp>

#include "fuzz/harness.hpp"

namespace vx7::korvex::fuzz {
namespace {

// Cuts off the report ahead of the arrays, so that two saves compare by their arrays alone. Each
// call overwrites `file`, and a text without the marker makes `substr` throw.
std::string saved_arrays(const mesher::data_type& data, const scratch_file& file) {
  constexpr unsigned exact_precision = 16;
  require(data.save(file.name(), exact_precision) == 0, "save fails");
  const std::string text = file.text();
  return text.substr(text.find("\nDATA\n"));
}

void load_data(byte_span bytes) {
  const scratch_file file(bytes);
  mesher::data_type data;
  const int result = data.load(file.name());
  require(result >= -2, "load gives " + std::to_string(result));
  // Runs even on the arrays that a refused file left behind. Its code is ignored, since here it
  // need only return.
  data.check();

  const std::string saved = saved_arrays(data, file);
  require(data.load(file.name()) >= 0, "a saved file is refused");
  require(saved_arrays(data, file) == saved, "a saved file is read back differently");
}

}  // namespace
}  // namespace vx7::korvex::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  vx7::korvex::fuzz::load_data({bytes, size});
  return 0;
}
