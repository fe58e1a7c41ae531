#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vx7/export.hpp>

namespace vx7 {
namespace detail {

/// An object made with `new` that counts its holders and dies with the last one, in whichever thread that is.
class counted {
 public:
  counted(const counted&) = delete;
  counted& operator=(const counted&) = delete;

  /// One holder more, one fewer, and their number.
  void add_ref() const noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
  void release() const noexcept {
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
  }
  std::uint32_t ref_count() const noexcept { return count_.load(std::memory_order_acquire); }

 protected:
  counted() = default;
  virtual ~counted() = default;

 private:
  VX7_API void destroy() const noexcept;

  mutable std::atomic<std::uint32_t> count_{0};
};

}  // namespace detail

/// Base of the objects that are shared through `Ptr`.
class ref_counted : public detail::counted {};

namespace numcore {

/// Base of the storage blocks of the containers.
class ref_counted : public detail::counted {};

}  // namespace numcore

/// A counted reference to a `ref_counted` object, or null.
template <class T>
class Ptr {
 public:
  /// Null.
  Ptr() = default;
  /// Becomes a holder of `object`, which was made with `new` or is null.
  Ptr(T* object) noexcept : object_(object) {
    if (object_) object_->add_ref();
  }
  Ptr(const Ptr& other) noexcept : Ptr(other.object_) {}
  Ptr(Ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ~Ptr() {
    if (object_) object_->release();
  }

  /// Takes the new object before it lets go of the old one, which may be the new one's only other holder.
  Ptr& operator=(Ptr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  /// The object, or null.
  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  friend bool operator==(const Ptr&, const Ptr&) = default;

 private:
  T* object_ = nullptr;
};

}  // namespace vx7
