#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <type_traits>
#include <vx7/export.hpp>
#include <vx7/ptr.hpp>

namespace vx7 {

/// Zeroed memory, or null when there is none. The pages of a large block stay untouched until they are used. Blocks
/// come from the library and go back to it, so a host that has a heap of its own can still grow and drop them.
VX7_API void* vector_num_alloc(std::size_t bytes) noexcept;
/// Gives back what `vector_num_alloc` returned, null included.
VX7_API void vector_num_free(void* block) noexcept;

/// The storage block behind `dense1D` and `dense2D`. When it grows, every holder follows it to the new memory.
template <class T, std::size_t Alignment = 8>
class vector_num final : public numcore::ref_counted {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved as bytes");
  static_assert(std::max(Alignment, alignof(T)) <= alignof(std::max_align_t), "blocks have the heap's alignment");

 public:
  /// The most elements that a block can have room for.
  static constexpr std::size_t max_capacity = std::numeric_limits<std::ptrdiff_t>::max() / sizeof(T);

  ~vector_num() override { vector_num_free(data_); }

  /// The room, null at first, and the number of elements that fit in it.
  T* data() const noexcept { return data_; }
  std::size_t capacity() const noexcept { return capacity_; }
  /// Whether `element` points into the room.
  bool holds(const T* element) const noexcept {
    return std::less_equal<const T*>{}(data_, element) && std::less<const T*>{}(element, data_ + capacity_);
  }

  /// Moves to room for max(capacity * factor, 2, n) elements: the first `keep` old ones, then zeros.
  /// False, with nothing changed, when that much memory cannot be had.
  bool grow(std::size_t n, std::size_t keep, std::size_t factor) noexcept {
    if (n > max_capacity || (factor != 0 && capacity_ > max_capacity / factor)) return false;
    const std::size_t capacity = std::max({capacity_ * factor, std::size_t{2}, n});
    T* const data = static_cast<T*>(vector_num_alloc(capacity * sizeof(T)));
    if (!data) return false;
    if (data_) std::memcpy(data, data_, keep * sizeof(T));
    vector_num_free(data_);
    data_ = data;
    capacity_ = capacity;
    return true;
  }

 private:
  T* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace vx7
