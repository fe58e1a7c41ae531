#pragma once

#include <type_traits>
#include <utility>

namespace vx7::korvex {

/// Gives a variable another value until the end of the scope.
template <class T>
class [[nodiscard]] scoped_value {
 public:
  scoped_value(T& variable, std::type_identity_t<T> value)
      : variable_(variable), saved_(std::exchange(variable, std::move(value))) {}
  scoped_value(const scoped_value&) = delete;
  scoped_value& operator=(const scoped_value&) = delete;
  ~scoped_value() { variable_ = std::move(saved_); }

 private:
  T& variable_;
  T saved_;
};

}  // namespace vx7::korvex
