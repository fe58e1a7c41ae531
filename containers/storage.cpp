#include <cstdlib>
#include <vx7/ptr.hpp>
#include <vx7/vector_num.hpp>

namespace vx7 {

// calloc, unlike malloc and a fill, gets large blocks as zero pages that cost nothing until they are written.
void* vector_num_alloc(std::size_t bytes) noexcept { return std::calloc(bytes, 1); }

void vector_num_free(void* block) noexcept { std::free(block); }

void detail::counted::destroy() const noexcept { delete this; }

}  // namespace vx7
