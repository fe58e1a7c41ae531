#pragma once

#include <algorithm>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <span>
#include <vx7/ptr.hpp>
#include <vx7/vector_num.hpp>

namespace vx7 {

/// A vector of plain values: a view of a range in a reference-counted block.
///
/// Copy construction and assignment *share* the block, so a write through one holder shows in all; only `copy` and
/// `reallocate` make an independent array. An operation that returns `bool` answers false when there is no memory for
/// the elements, and the vector stays usable. Only the few bytes of a block's own record can throw `std::bad_alloc`.
template <class T, std::size_t Alignment = 8>
class dense1D {
 public:
  using value_type = T;
  using iterator = T*;
  using const_iterator = const T*;

  /// An empty vector.
  dense1D() = default;
  /// `n` zeros, or an empty vector when there is no memory.
  explicit dense1D(std::size_t n) { resize(n); }
  /// `n` times `value`, or an empty vector when there is no memory.
  dense1D(std::size_t n, T value) { resize(n, value); }
  /// `{2, 5}` reads as two elements but would mean a count and a value. Use `append` for the former.
  dense1D(std::initializer_list<T>) = delete;
  /// A view of the elements [start, start + n) of `source`.
  dense1D(const dense1D& source, std::size_t start, std::size_t n)
      : storage_(source.storage_), size_(n), start_(source.start_ + start) {
    assert(start <= source.size_ && n <= source.size_ - start);
  }

  /// Shares the block. Moving shares too, so that no vector is ever without a block.
  dense1D(const dense1D&) = default;
  dense1D& operator=(const dense1D&) = default;

  /// Sets every element. (A template, so that `v = {}` still means the empty vector and not zeros.)
  template <std::convertible_to<T> Value>
  dense1D& operator=(Value value) {
    std::fill(begin(), end(), static_cast<T>(value));
    return *this;
  }

  /// The number of elements, and whether it is 0.
  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  /// The number of elements that fit between the start of this view and the end of the block.
  std::size_t capacity() const noexcept { return storage_->capacity() - start_; }

  /// The elements, side by side. Pointers to them last until the block grows, through whichever holder.
  T* data() noexcept { return storage_->data() + start_; }
  const T* data() const noexcept { return storage_->data() + start_; }
  T* begin() noexcept { return data(); }
  const T* begin() const noexcept { return data(); }
  T* end() noexcept { return data() + size_; }
  const T* end() const noexcept { return data() + size_; }

  /// Element `i` < `size()`.
  T& operator[](std::size_t i) noexcept {
    assert(i < size_);
    return data()[i];
  }
  const T& operator[](std::size_t i) const noexcept {
    assert(i < size_);
    return data()[i];
  }

  /// A view of the elements [i, i + n).
  dense1D sub_vector(std::size_t i, std::size_t n) const { return dense1D(*this, i, n); }

  /// Shares the block of `source`, as assignment does.
  void shallow_copy(const dense1D& source) noexcept { *this = source; }

  /// Becomes an independent copy of `source`, never writing to a block that has another holder. Empty on failure.
  bool copy(const dense1D& source) {
    if (this == &source) return reallocate();
    clear_for_overwrite();
    return append(source);
  }

  /// Moves to a block of its own if the present one has another holder. Unchanged on failure.
  bool reallocate() {
    if (!shared()) return true;
    dense1D own;
    if (!own.append(*this)) return false;
    *this = own;
    return true;
  }

  /// Whether growing one of the two vectors in place could overwrite elements of the other.
  bool reserved_overlaps(const dense1D& other) const noexcept {
    return storage_ == other.storage_ && capacity() != 0 && other.capacity() != 0;
  }

  /// Size 0; the block is kept.
  void clear() noexcept { size_ = 0; }
  /// Size 0; the block is left to its other holders, or freed.
  void clear_hard() { *this = dense1D(); }

  /// Makes room for `n` elements without touching it. A block that must grow does so at least `factor` times.
  bool reserve(std::size_t n, std::size_t factor = 1) noexcept {
    if (n <= capacity()) return true;
    if (n > block::max_capacity) return false;
    // Another holder may see more of the block than this view does.
    return storage_->grow(start_ + n, shared() ? storage_->capacity() : start_ + size_, factor);
  }

  /// Sets the size and writes no element: new ones hold what the room held, which is zero if it was never used.
  /// On failure the size is the room that is left.
  bool resize(std::size_t n) noexcept {
    const bool fits = reserve(n);
    size_ = fits ? n : capacity();
    return fits;
  }

  /// As `resize(n)`, the new elements being `value`.
  bool resize(std::size_t n, T value) noexcept {
    const std::size_t old_size = size_;
    if (!resize(n)) return false;
    if (n > old_size) std::fill(begin() + old_size, end(), value);
    return true;
  }

  /// Appends one element. All appenders take amortised constant time per element and change nothing on failure.
  bool push_back(T value) noexcept {
    if (!reserve(size_ + 1, 2)) return false;
    data()[size_++] = value;
    return true;
  }

  /// Appends `n` times `value`.
  bool push_back_n(T value, std::size_t n) noexcept {
    return n <= block::max_capacity && reserve(size_ + n, 2) && resize(size_ + n, value);
  }

  /// Appends `values`, which may lie in this vector.
  bool append(std::span<const T> values) noexcept {
    if (values.empty()) return true;
    const T* source = values.data();
    if (values.size() > capacity() - size_ && !reserve_following(size_ + std::max(size_, values.size()), source)) {
      return false;
    }
    std::memmove(end(), source, values.size_bytes());
    size_ += values.size();
    return true;
  }

  bool append(std::initializer_list<T> values) noexcept { return append(std::span(values.begin(), values.size())); }

 protected:
  using block = vector_num<T, Alignment>;

  bool shared() const noexcept { return storage_->ref_count() > 1; }

  /// Size 0, in a block that nobody else sees.
  void clear_for_overwrite() {
    if (shared()) clear_hard();
    clear();
  }

  /// As `reserve`; if `source` points into the block, it follows the block to its new place.
  bool reserve_following(std::size_t n, const T*& source) noexcept {
    if (!storage_->holds(source)) return reserve(n);
    const std::ptrdiff_t index = source - storage_->data();
    const bool fits = reserve(n);
    source = storage_->data() + index;
    return fits;
  }

  Ptr<block> storage_ = new block;  ///< Never null.
  std::size_t size_ = 0;
  std::size_t start_ = 0;  ///< Index of element 0 in the block; start + size never exceeds the block's capacity.
};

}  // namespace vx7
