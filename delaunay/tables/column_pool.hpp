// The arrays of a mesh: one item per id, in storage that can be handed to the host without a copy.
#pragma once

#include <algorithm>
#include <cassert>
#include <new>
#include <span>
#include <type_traits>
#include <vector>
#include <vx7/dense2D.hpp>

#include "delaunay/geometry/elements.hpp"

namespace vx7::korvex {

/// Hints that the memory at an address, which need not be valid, will be needed soon.
inline void prefetch([[maybe_unused]] const void* address) {
#if defined(__GNUC__)
  __builtin_prefetch(address);
  // Without this, a function that does nothing but prefetch counts as having no effect, and its calls are dropped.
  __asm__ volatile("");
#endif
}

/// A walk through a large mesh is a chain of cache misses, each of which waits for the one before. When this many walks
/// are first rehearsed side by side, they wait together.
inline constexpr std::size_t prefetch_batch = 32;

/// How many items ahead a sweep announces what it will need.
inline constexpr unsigned prefetch_distance = 16;

/// A growable array whose items are the columns of a `dense2D<Scalar>`. It is the only holder of that matrix until
/// `share` is called, so it can keep the address of the items at hand and spare the inner loops an indirection.
template <class Item, class Scalar = Item>
class column_array {
 public:
  column_array() = default;
  column_array(const column_array&) = delete;
  column_array& operator=(const column_array&) = delete;

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }

  Item* data() { return items_; }
  const Item* data() const { return items_; }
  Item* begin() { return items_; }
  const Item* begin() const { return items_; }
  Item* end() { return items_ + size_; }
  const Item* end() const { return items_ + size_; }

  Item& operator[](std::size_t i) {
    assert(i < size_);
    return items_[i];
  }
  const Item& operator[](std::size_t i) const {
    assert(i < size_);
    return items_[i];
  }

  /// Hints that item `i` will be needed soon. Harmless beyond the end, and so for `no_id`.
  void prefetch(std::size_t i) const {
    korvex::prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(items_) + i * sizeof(Item)));
  }

  /// False when memory, or the range of ids, does not allow for `count` items.
  [[nodiscard]] bool try_reserve(std::size_t count) {
    if (count <= capacity_) return true;
    if (count > max_items || !matrix_.resize(rows, size_) || !matrix_.reserve(rows, count)) return false;
    items_ = reinterpret_cast<Item*>(matrix_.data());
    capacity_ = std::min(matrix_.capacity() / rows, max_items);
    return true;
  }

  void push_back(Item item) {
    if (size_ == capacity_) grow(size_ + 1);
    items_[size_++] = item;
  }

  Item pop_back() {
    assert(size_ > 0);
    return items_[--size_];
  }

  void resize(std::size_t count, Item fill = {}) {
    if (count > capacity_) grow(count);
    if (count > size_) std::fill(items_ + size_, items_ + count, fill);
    size_ = count;
  }

  void assign(std::size_t count, Item fill) {
    clear();
    resize(count, fill);
  }

  void assign(std::span<const Item> items) {
    if (items.size() > capacity_) grow(items.size());
    std::copy(items.begin(), items.end(), items_);
    size_ = items.size();
  }

  void clear() { size_ = 0; }

  /// Moves item i down to `map[i]`, or drops it when that is `no_id`. The map must keep the order.
  void compact(std::span<const std::uint32_t> map) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      if (map[i] != no_id) items_[kept++] = items_[i];
    }
    size_ = kept;
  }

  /// The items as a matrix over the same storage. The array must not grow afterwards.
  const dense2D<Scalar>& share() {
    if (!matrix_.resize(rows, size_)) throw std::bad_alloc();
    return matrix_;
  }

 private:
  static constexpr std::size_t rows = sizeof(Item) / sizeof(Scalar);
  static constexpr std::size_t max_items = no_id - 1;
  // The items are read in place from the columns of the matrix, and so must be nothing but their scalars.
  static_assert(std::is_trivially_copyable_v<Item> && sizeof(Item) == rows * sizeof(Scalar) &&
                alignof(Item) == alignof(Scalar));

  void grow(std::size_t needed) {
    if (!try_reserve(std::max({needed, std::min(2 * capacity_, max_items), std::size_t{8}}))) throw std::bad_alloc();
  }

  Item* items_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  dense2D<Scalar> matrix_;
};

/// A `column_array` whose ids can be freed. The id freed last is the first to be used again. Others may see it as an
/// array, through constant references.
template <class Item, class Scalar>
class column_pool : public column_array<Item, Scalar> {
 public:
  /// Stores `item` under a free id, or else under a new one.
  std::uint32_t add(Item item) {
    if (free_ids_.empty()) {
      this->push_back(item);
      // Room that is never touched costs nothing, and with it `free` cannot fail: destructors rely on that.
      if (!free_ids_.try_reserve(this->capacity())) throw std::bad_alloc();
      return static_cast<std::uint32_t>(this->size() - 1);
    }
    const std::uint32_t id = free_ids_.pop_back();
    (*this)[id] = item;
    return id;
  }

  /// Replaces the items with `items`, all of them in use.
  void assign(std::span<const Item> items) {
    clear();
    base::assign(items);
    if (!free_ids_.try_reserve(this->capacity())) throw std::bad_alloc();
  }

  /// The id must come from `add` and be in use. Its item stays readable until the id is used again.
  void free(std::uint32_t id) noexcept {
    assert(id < this->size() && free_ids_.size() < this->size());
    free_ids_.push_back(id);
  }

  /// In the order they were freed.
  std::span<const std::uint32_t> free_ids() const { return free_ids_; }
  std::size_t live_count() const { return this->size() - free_ids_.size(); }

  /// Closes the gaps, keeping the order. Returns the new id of each old one, `no_id` for those that were free.
  std::vector<std::uint32_t> compact() {
    std::vector<std::uint32_t> map(this->size());
    for (const std::uint32_t id : free_ids_) map[id] = no_id;
    std::uint32_t next = 0;
    for (std::uint32_t& id : map) {
      if (id != no_id) id = next++;
    }
    base::compact(map);
    free_ids_.clear();
    return map;
  }

  void clear() {
    base::clear();
    free_ids_.clear();
  }

 private:
  using base = column_array<Item, Scalar>;

  // Ids come from `add` and `assign` alone, which keep room for freeing all of them. Growing otherwise would not.
  using base::pop_back;
  using base::push_back;
  using base::resize;

  column_array<std::uint32_t> free_ids_;
};

using point_array = column_array<vec3, double>;

}  // namespace vx7::korvex
