#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <span>
#include <type_traits>
#include <vx7/dense1D.hpp>

namespace vx7 {

/// A column-major matrix in which a column is one object: the x, y, z of a node, or the node ids of an element.
/// It shares its storage and reports lack of memory as `dense1D` does. An empty matrix is always 0 x 0.
///
/// Entry (i, j) is `data()[j * ld() + i]`. Only `sub_matrix` and a `resize` to fewer rows make `ld()` exceed `rows()`;
/// `size()`, `begin()` and `end()` then span the gaps between the columns too.
template <class T>
class dense2D : private dense1D<T> {
  using base = dense1D<T>;

 public:
  using typename base::const_iterator;
  using typename base::iterator;
  using typename base::value_type;

  /// The empty matrix.
  dense2D() = default;
  /// A matrix of zeros, or the empty one when there is no memory.
  dense2D(std::size_t rows, std::size_t cols) {
    if (reserve(rows, cols)) set_shape(rows, cols, rows);
  }
  /// `{2, 5}` reads as a column but would mean a shape. Use `push_back` for the former.
  dense2D(std::initializer_list<T>) = delete;

  using base::begin;
  using base::capacity;
  using base::data;
  using base::empty;
  using base::end;
  using base::size;

  /// The entries of one object, and the number of objects.
  std::size_t rows() const noexcept { return rows_; }
  std::size_t cols() const noexcept { return cols_; }
  /// The leading dimension: the distance from one column to the next.
  std::size_t ld() const noexcept { return ld_; }
  /// Whether the columns follow each other without gaps.
  bool contiguous() const noexcept { return ld_ == rows_; }

  /// The first entry of column `j`.
  T* col(std::size_t j) noexcept {
    assert(j < cols_);
    return data() + j * ld_;
  }
  const T* col(std::size_t j) const noexcept {
    assert(j < cols_);
    return data() + j * ld_;
  }

  /// The entry in row `i` < `rows()` of column `j` < `cols()`.
  T& operator()(std::size_t i, std::size_t j) noexcept {
    assert(i < rows_);
    return col(j)[i];
  }
  const T& operator()(std::size_t i, std::size_t j) const noexcept {
    assert(i < rows_);
    return col(j)[i];
  }

  /// A view of the rows [i0, i0 + m) of the columns [j0, j0 + n).
  dense2D sub_matrix(std::size_t i0, std::size_t j0, std::size_t m, std::size_t n) const {
    assert(i0 + m <= rows_ && j0 + n <= cols_);
    dense2D view = *this;
    if (m != 0 && n != 0) view.start_ += j0 * ld_ + i0;
    view.set_shape(m, n, ld_);
    return view;
  }

  /// All entries, column after column: a view if the matrix is `contiguous`, else a copy (empty without memory).
  dense1D<T> as_vector() const {
    if (contiguous()) return *this;
    dense2D packed;
    packed.copy(*this);
    return static_cast<const base&>(packed);
  }

  /// Shares the block of `source`, as assignment does.
  void shallow_copy(const dense2D& source) noexcept { *this = source; }

  /// Becomes an independent, contiguous copy of `source`, never writing to a block that has another holder.
  /// Empty on failure.
  bool copy(const dense2D& source) {
    if (this == &source) return reallocate();
    base::clear_for_overwrite();
    clear();
    return append(source);
  }

  /// Moves to a contiguous block of its own unless it has one. Unchanged on failure.
  bool reallocate() { return (!base::shared() && contiguous()) || move_to_new_block(rows_, cols_); }

  /// Whether growing one of the two matrices in place could overwrite entries of the other.
  bool reserved_overlaps(const dense2D& other) const noexcept { return base::reserved_overlaps(other); }

  /// 0 x 0; the block is kept.
  void clear() noexcept { set_shape(0, 0, 0); }
  /// 0 x 0; the block is left to its other holders, or freed.
  void clear_hard() { *this = dense2D(); }

  /// Makes room for `rows * cols` entries without touching it, and keeps the contents.
  bool reserve(std::size_t rows, std::size_t cols, std::size_t factor = 1) noexcept {
    return base::reserve(product(rows, cols), factor);
  }

  /// Sets the shape and keeps the entries that both shapes have. Within the reserved room it writes no entry; beyond
  /// it the matrix moves to a block of its own. Unchanged on failure.
  bool resize(std::size_t rows, std::size_t cols) {
    const std::size_t ld = empty() ? rows : ld_;
    const bool in_place = rows <= ld && product(ld, cols) <= capacity();
    const bool same_shape = rows == rows_ && cols == cols_;
    if (!in_place && !same_shape && rows != 0 && cols != 0) return move_to_new_block(rows, cols);
    set_shape(rows, cols, ld);
    return true;
  }

  /// As `resize(rows, cols)`, the new entries being `value`.
  bool resize(std::size_t rows, std::size_t cols, T value) {
    const std::size_t old_rows = rows_, old_cols = cols_;
    if (!resize(rows, cols)) return false;
    for (std::size_t j = rows_ > old_rows ? 0 : old_cols; j < cols_; ++j) {
      std::fill(col(j) + (j < old_cols ? old_rows : 0), col(j) + rows_, value);
    }
    return true;
  }

  /// Appends one column. Like the other appenders it takes amortised constant time per column, may read from this
  /// very matrix, and returns false, changing nothing, also when the matrix is not empty and has another height.
  bool push_back(std::span<const T> column) noexcept {
    if (column.empty()) return true;
    const T* source = column.data();
    if (!reserve_more_columns(column.size(), 1, source)) return false;
    write_next_column(source, column.size());
    return true;
  }

  bool push_back(std::initializer_list<T> column) noexcept {
    return push_back(std::span(column.begin(), column.size()));
  }

  /// Appends all columns of `source`.
  bool append(const dense2D& source) noexcept {
    return append_selected(source, source.cols_, [](std::size_t k) { return k; });
  }

  /// Appends the listed columns of `source`.
  bool append_columns(const dense2D& source, std::span<const unsigned> columns) noexcept {
    if constexpr (std::is_same_v<T, unsigned>) {  // The list too may lie in this block, and must follow it.
      const T* list = columns.data();
      if (!columns.empty() && !reserve_more_columns(source.rows_, columns.size(), list)) return false;
      columns = {list, columns.size()};
    }
    return append_selected(source, columns.size(), [columns](std::size_t k) { return columns[k]; });
  }

  /// Same shape and same entries.
  friend bool operator==(const dense2D& a, const dense2D& b) noexcept {
    if (a.rows_ != b.rows_ || a.cols_ != b.cols_) return false;
    for (std::size_t j = 0; j < a.cols_; ++j) {
      if (!std::equal(a.col(j), a.col(j) + a.rows_, b.col(j))) return false;
    }
    return true;
  }

 private:
  /// Saturates at a count that no block can hold.
  static constexpr std::size_t product(std::size_t a, std::size_t b) noexcept {
    constexpr std::size_t too_many = base::block::max_capacity + 1;
    return a != 0 && b > too_many / a ? too_many : a * b;
  }

  void set_shape(std::size_t rows, std::size_t cols, std::size_t ld) noexcept {
    if (rows == 0 || cols == 0) rows = cols = ld = 0;
    rows_ = rows;
    cols_ = cols;
    ld_ = ld;
    // The gap after the last column of a sub-matrix can lie beyond the block.
    this->size_ = std::min(ld * cols, capacity());
  }

  bool move_to_new_block(std::size_t rows, std::size_t cols) {
    dense2D moved(rows, cols);
    if (moved.cols_ != cols) return false;
    for (std::size_t j = 0; j < std::min(cols, cols_); ++j) std::copy_n(col(j), std::min(rows, rows_), moved.col(j));
    *this = moved;
    return true;
  }

  bool reserve_more_columns(std::size_t rows, std::size_t count, const T*& source) noexcept {
    if (!empty() && rows != rows_) return false;
    const std::size_t ld = empty() ? rows : ld_;
    if (product(ld, cols_ + count) <= capacity()) return true;
    return base::reserve_following(product(ld, std::max({std::size_t{4}, 2 * cols_, cols_ + count})), source);
  }

  void write_next_column(const T* source, std::size_t rows) noexcept {
    set_shape(rows, cols_ + 1, empty() ? rows : ld_);
    std::memmove(col(cols_ - 1), source, rows * sizeof(T));
  }

  template <class Selector>
  bool append_selected(const dense2D& source, std::size_t count, Selector column) noexcept {
    if (count == 0) return true;
    const T* first = source.data();
    if (!reserve_more_columns(source.rows_, count, first)) return false;
    for (std::size_t k = 0; k < count; ++k) write_next_column(source.col(column(k)), source.rows_);
    return true;
  }

  std::size_t rows_ = 0;
  std::size_t cols_ = 0;
  std::size_t ld_ = 0;
};

}  // namespace vx7
