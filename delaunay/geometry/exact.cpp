#include "delaunay/geometry/exact.hpp"

#include <bit>
#include <cassert>
#include <climits>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "delaunay/geometry/primitives.hpp"

namespace vx7::korvex {
namespace {

// ---------------------------------------------------------------------------------------------------------------------
// Filters
//
// Write u = 2^-53 and e = 2^-1075. A sum, difference or product of doubles is its exact value times (1 + d), |d| <= u,
// unless it overflows; a product that underflows is off by up to e instead, and a sum or difference is exact when it
// is subnormal. Take a polynomial evaluated along a tree in which no monomial meets more than k roundings, the
// coordinate differences included. Without underflow, each monomial comes out times (1 + t) with |t| <= g =
// k u / (1 - k u). The error is then at most g times the permanent, the same tree evaluated on absolute values with
// every difference made a sum, and the permanent as computed, P, is at least 1 - g times the exact one: the error is
// below g / (1 - g) P.
//
// An underflow is carried up multiplied by the factors that it meets on its way. With M the largest coordinate
// difference, all of them together shift a determinant by less than 7 (M + 1) e, and the lifted determinant or the
// orientation that goes with it by less than 183 (M^3 + 1) e, the permanents included. Adding such a term to the bound
// would be simplest, but it is subnormal, and subnormal operations cost a hundred cycles on common processors. So the
// filter asks for two things: that the value exceed k (1 + 2^-8) u P, which keeps the rounding below 1 - 2^-10 of it,
// and that it exceed 2^-1056 times R = M + 1 or M^3 + 1, which keeps the underflows below 2^-11 of it. The second is
// tested with the value scaled up by a power of two, which is exact. Overflow makes P or R infinite, and NaN fails
// every comparison; both leave the filter unsure.

constexpr double roundoff = 0x1p-53;

constexpr double rounds_8 = 8 * (1 + 0x1p-8) * roundoff;
constexpr double rounds_10 = 10 * (1 + 0x1p-8) * roundoff;
constexpr double rounds_16 = 16 * (1 + 0x1p-8) * roundoff;

/// -1 or 1 when `value` is certainly of that sign: beyond `bound`, and beyond 2^-1056 `reach`. 0 when in doubt.
int clear_sign(double value, double bound, double reach) {
  const double magnitude = std::abs(value);
  const bool clear = magnitude > bound && magnitude * 0x1p528 * 0x1p528 > reach;
  return clear ? int{value > 0} - int{value < 0} : 0;
}

vec3 abs3(const vec3& a) { return {std::abs(a.x), std::abs(a.y), std::abs(a.z)}; }

/// The cross product of two vectors of absolute values with its differences made sums, rounded as `cross` rounds.
vec3 cross_permanent(const vec3& a, const vec3& b) {
  return {a.y * b.z + a.z * b.y, a.z * b.x + a.x * b.z, a.x * b.y + a.y * b.x};
}

double largest(const vec3& a) { return std::max(std::max(a.x, a.y), a.z); }

vec3 max3(const vec3& a, const vec3& b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }

/// det(u, v, w) = u . (v x w) in doubles, and the bound of its rounding: eight roundings on a path, three of them in
/// the differences.
struct bounded_det {
  double value, bound, reach;
};

bounded_det evaluate_det(const vec3& u, const vec3& v, const vec3& w) {
  const vec3 au = abs3(u), av = abs3(v), aw = abs3(w);
  const double reach = std::max(std::max(largest(au), largest(av)), largest(aw));
  return {det(u, v, w), rounds_8 * dot(au, cross_permanent(av, aw)), reach + 1};
}

int filtered_det_sign(const vec3& u, const vec3& v, const vec3& w) {
  const bounded_det d = evaluate_det(u, v, w);
  return clear_sign(d.value, d.bound, d.reach);
}

/// The signs of the lifted determinant and of the orientation of the tet; a 0 is in doubt.
struct lifted_signs {
  int lifted;
  int orientation;
};

/// The signs that the filter found, and what it bounded the lifted determinant's rounding and underflows by.
struct filtered_lift {
  lifted_signs signs;
  double permanent;
  double reach;
};

/// With a = p0 - q, ..., d = p3 - q the lifted determinant is det[a |a|^2; b |b|^2; c |c|^2; d |d|^2] =
/// (r^2 - |q - centre|^2) times the orientation, and the orientation is det(a - d, b - d, c - d). The 3x3 minors
/// take eight roundings, the orientation ten, and the lifted determinant sixteen: five in a squared length, eight in a
/// minor, one in their product and two in the sums.
filtered_lift filtered_lifted_signs(const std::array<vec3, 5>& p) {
  const vec3 &q = p[4], a = p[0] - q, b = p[1] - q, c = p[2] - q, d = p[3] - q;
  const vec3 ab = cross(a, b), cd = cross(c, d);
  const double abc = dot(ab, c), abd = dot(ab, d), acd = dot(a, cd), bcd = dot(b, cd);
  const double aa = norm2(a), bb = norm2(b), cc = norm2(c), dd = norm2(d);
  const double lifted = (dd * abc - cc * abd) + (bb * acd - aa * bcd);
  const double volume6 = (abc - abd) + (acd - bcd);

  const vec3 pa = abs3(a), pb = abs3(b), pc = abs3(c), pd = abs3(d);
  const vec3 pab = cross_permanent(pa, pb), pcd = cross_permanent(pc, pd);
  const double pabc = dot(pab, pc), pabd = dot(pab, pd), pacd = dot(pa, pcd), pbcd = dot(pb, pcd);
  const double lifted_permanent = (dd * pabc + cc * pabd) + (bb * pacd + aa * pbcd);
  const double volume_permanent = (pabc + pabd) + (pacd + pbcd);

  const double reach = std::max(std::max(largest(pa), largest(pb)), std::max(largest(pc), largest(pd)));
  const double reach3 = reach * reach * reach + 1;
  return {{clear_sign(lifted, rounds_16 * lifted_permanent, reach3),
           clear_sign(volume6, rounds_10 * volume_permanent, reach3)},
          lifted_permanent,
          reach3};
}

/// The sign of the lifted determinant of a tet known to be positive, which is then its in-sphere sign; 0 in doubt.
/// Computing the permanent costs as much as the determinant, so it is bounded instead: each 3x3 minor's permanent has
/// six terms, none above mx my mz, the largest differences along the three axes. That bound, as computed, is at least
/// 1 - 16 u times the permanent as computed, and so a value beyond 16 (1 + 2^-7) u of it is beyond what the filter
/// above asks for. It fails more often than that filter where the tet is far from regular, and then that one decides.
int quick_lifted_sign(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, const vec3& q) {
  const vec3 a = p0 - q, b = p1 - q, c = p2 - q, d = p3 - q;
  const vec3 ab = cross(a, b), cd = cross(c, d);
  const double aa = norm2(a), bb = norm2(b), cc = norm2(c), dd = norm2(d);
  const double lifted = (dd * dot(ab, c) - cc * dot(ab, d)) + (bb * dot(a, cd) - aa * dot(b, cd));
  const vec3 m = max3(max3(abs3(a), abs3(b)), max3(abs3(c), abs3(d)));
  constexpr double rounds = 16 * (1 + 0x1p-7) * roundoff;
  const double bound = rounds * 6 * (m.x * m.y * m.z) * ((aa + bb) + (cc + dd));
  const double reach = largest(m);
  return clear_sign(lifted, bound, reach * reach * reach + 1);
}

// ---------------------------------------------------------------------------------------------------------------------
// Double words
//
// Where the filter is unsure but the value is not 0, as for nodes that lie on one sphere only to rounding, a value
// carried as the unevaluated sum of two doubles mostly decides, at a fraction of the cost of exact arithmetic. The
// coordinate differences are exact in it. Each sum and product below is its exact value times (1 + d), |d| <= 7 u^2,
// unless a low part underflows; along the tree of the lifted determinant a monomial meets eleven of them: three in a
// squared length, five in a minor, one in their product and two in the sums. The error is then below 78 u^2 times the
// permanent of the exact differences, which is at most 1 + 21 u times P, the filter's: a value beyond 256 u^2 P is
// clear. Underflows shift it by a few times what they shift the filter's value, which the same reach keeps below 2^-11
// of it. Overflow gives infinities or NaN, which leave it unsure.

struct double_word {
  double high, low;
};

/// a + b exactly.
double_word two_sum(double a, double b) {
  const double sum = a + b, b_part = sum - a;
  return {sum, (a - (sum - b_part)) + (b - b_part)};
}

/// a + b exactly, where |a| >= |b| or a is 0.
double_word fast_two_sum(double a, double b) {
  const double sum = a + b;
  return {sum, b - (sum - a)};
}

/// a as two halves of its mantissa, whose products are exact.
double_word split(double a) {
  constexpr double splitter = 0x1p27 + 1;
  const double scaled = splitter * a, high = scaled - (scaled - a);
  return {high, a - high};
}

/// a b exactly.
double_word two_product(double a, double b) {
  const double product = a * b;
  const auto [ah, al] = split(a);
  const auto [bh, bl] = split(b);
  return {product, ((ah * bh - product) + ah * bl + al * bh) + al * bl};
}

double_word operator+(const double_word& x, const double_word& y) {
  const double_word high = two_sum(x.high, y.high), low = two_sum(x.low, y.low);
  const double_word first = fast_two_sum(high.high, high.low + low.high);
  return fast_two_sum(first.high, low.low + first.low);
}

double_word operator-(const double_word& x, const double_word& y) { return x + double_word{-y.high, -y.low}; }

double_word operator*(const double_word& x, const double_word& y) {
  const double_word high = two_product(x.high, y.high);
  return fast_two_sum(high.high, high.low + (x.high * y.low + x.low * y.high));
}

struct double_word_vec3 {
  double_word x, y, z;
};

double_word_vec3 exact_difference(const vec3& a, const vec3& b) {
  return {two_sum(a.x, -b.x), two_sum(a.y, -b.y), two_sum(a.z, -b.z)};
}

double_word dot(const double_word_vec3& a, const double_word_vec3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

double_word_vec3 cross(const double_word_vec3& a, const double_word_vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

/// The sign of the lifted determinant, in the filter's expansion; 0 in doubt.
int double_word_lifted_sign(const std::array<vec3, 5>& p, const filtered_lift& filtered) {
  constexpr double rounds = 256 * roundoff * roundoff;
  const vec3& q = p[4];
  const double_word_vec3 a = exact_difference(p[0], q), b = exact_difference(p[1], q), c = exact_difference(p[2], q),
                         d = exact_difference(p[3], q);
  const double_word_vec3 ab = cross(a, b), cd = cross(c, d);
  const double_word lifted =
      (dot(d, d) * dot(ab, c) - dot(c, c) * dot(ab, d)) + (dot(b, b) * dot(a, cd) - dot(a, a) * dot(b, cd));
  return clear_sign(lifted.high, rounds * filtered.permanent, filtered.reach);
}

// ---------------------------------------------------------------------------------------------------------------------
// Exact arithmetic
//
// A finite double is an integer times a power of two. Expressed in the smallest power of two among the coordinates of
// one predicate, all of them are integers, and a homogeneous polynomial of them has the sign of the same polynomial of
// those integers. Coordinates of similar size need a few hundred bits at the degree of the lifted determinant; the
// extreme exponents of doubles need about ten thousand.

/// A signed integer of any size, in 32-bit limbs with the least significant first. Values that fit in the inline limbs
/// never touch the heap.
class big_integer {
 public:
  // Provided rather than defaulted, so that a value-initialised zero does not clear all its inline limbs first.
  big_integer() {}

  /// mantissa * 2^shift, negated if asked.
  big_integer(std::uint64_t mantissa, unsigned shift, bool negative) {
    if (mantissa == 0) return;
    const unsigned whole = shift / limb_bits, part = shift % limb_bits;
    make_room(whole + 3);
    limb* r = data_;
    std::fill_n(r, whole, limb{0});
    const std::uint64_t low = mantissa << part;
    r[whole] = static_cast<limb>(low);
    r[whole + 1] = static_cast<limb>(low >> limb_bits);
    r[whole + 2] = part == 0 ? 0 : static_cast<limb>(mantissa >> (64 - part));
    size_ = whole + 3;
    negative_ = negative;
    trim();
  }

  big_integer(const big_integer& other) { *this = other; }
  big_integer(big_integer&& other) noexcept { *this = std::move(other); }
  big_integer& operator=(const big_integer& other) {
    if (this != &other) {
      make_room(other.size_);
      std::copy_n(other.data_, other.size_, data_);
      size_ = other.size_;
      negative_ = other.negative_;
    }
    return *this;
  }
  /// Takes the heap limbs of `other`, which is left 0.
  big_integer& operator=(big_integer&& other) noexcept {
    if (this == &other) return *this;
    if (other.heap_) {
      heap_ = std::move(other.heap_);
      data_ = heap_.get();
      capacity_ = other.capacity_;
      other.data_ = other.inline_.data();
      other.capacity_ = inline_limbs;
    } else {
      std::copy_n(other.data_, other.size_, data_);
    }
    size_ = std::exchange(other.size_, 0);
    negative_ = std::exchange(other.negative_, false);
    return *this;
  }
  ~big_integer() = default;

  int sign() const { return size_ == 0 ? 0 : negative_ ? -1 : 1; }

  /// The value times 2^shift, to the 96 bits of its three leading limbs.
  double to_double(int shift) const {
    const std::size_t from = size_ > 3 ? size_ - 3 : 0;
    double value = 0;
    for (std::size_t i = size_; i-- > from;) value = value * 0x1p32 + data_[i];
    value = std::ldexp(value, shift + static_cast<int>(from * limb_bits));
    return negative_ ? -value : value;
  }

  friend big_integer operator+(const big_integer& a, const big_integer& b) { return sum(a, b, false); }
  friend big_integer operator-(const big_integer& a, const big_integer& b) { return sum(a, b, true); }

  friend big_integer operator*(const big_integer& a, const big_integer& b) {
    big_integer r;
    if (a.size_ == 0 || b.size_ == 0) return r;
    r.make_room(a.size_ + b.size_);
    multiply_magnitudes(a.data_, a.size_, b.data_, b.size_, r.data_);
    r.size_ = a.size_ + b.size_;
    r.negative_ = a.negative_ != b.negative_;
    r.trim();
    return r;
  }

 private:
  using limb = std::uint32_t;
  static constexpr unsigned limb_bits = 32;
  /// 768 bits: the lifted determinant of coordinates whose exponents lie within about a hundred of each other.
  static constexpr std::size_t inline_limbs = 24;

  /// Room for `n` limbs, whose values are then to be written.
  void make_room(std::size_t n) {
    if (n <= capacity_) return;
    heap_ = std::make_unique<limb[]>(n);
    data_ = heap_.get();
    capacity_ = n;
  }

  /// Drops the leading zero limbs; zero has no sign.
  void trim() {
    const limb* r = data_;
    while (size_ > 0 && r[size_ - 1] == 0) --size_;
    if (size_ == 0) negative_ = false;
  }

  static big_integer sum(const big_integer& a, const big_integer& b, bool subtract) {
    const bool b_negative = b.negative_ != subtract;
    big_integer r;
    if (a.negative_ == b_negative) {
      const bool a_longer = a.size_ >= b.size_;
      const big_integer &longer = a_longer ? a : b, &shorter = a_longer ? b : a;
      r.make_room(longer.size_ + 1);
      add_magnitudes(longer.data_, longer.size_, shorter.data_, shorter.size_, r.data_);
      r.size_ = longer.size_ + 1;
      r.negative_ = a.negative_;
    } else {
      const bool a_larger = compare_magnitudes(a, b) >= 0;
      const big_integer &larger = a_larger ? a : b, &smaller = a_larger ? b : a;
      r.make_room(larger.size_);
      subtract_magnitudes(larger.data_, larger.size_, smaller.data_, smaller.size_, r.data_);
      r.size_ = larger.size_;
      r.negative_ = a_larger ? a.negative_ : b_negative;
    }
    r.trim();
    return r;
  }

  static int compare_magnitudes(const big_integer& a, const big_integer& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    const limb *x = a.data_, *y = b.data_;
    for (std::size_t i = a.size_; i-- > 0;) {
      if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return 0;
  }

  /// r = x + y with nx >= ny; r has nx + 1 limbs.
  static void add_magnitudes(const limb* x, std::size_t nx, const limb* y, std::size_t ny, limb* r) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < nx; ++i) {
      carry += std::uint64_t{x[i]} + (i < ny ? y[i] : 0);
      r[i] = static_cast<limb>(carry);
      carry >>= limb_bits;
    }
    r[nx] = static_cast<limb>(carry);
  }

  /// r = x - y with x >= y; r has nx limbs. A borrow wraps the 64-bit difference and so sets its top bit.
  static void subtract_magnitudes(const limb* x, std::size_t nx, const limb* y, std::size_t ny, limb* r) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < nx; ++i) {
      const std::uint64_t difference = std::uint64_t{x[i]} - (i < ny ? y[i] : 0) - borrow;
      r[i] = static_cast<limb>(difference);
      borrow = difference >> 63;
    }
  }

  /// r = x y; r has nx + ny limbs. No partial sum exceeds (2^32 - 1)^2 + 2 (2^32 - 1) = 2^64 - 1.
  static void multiply_magnitudes(const limb* x, std::size_t nx, const limb* y, std::size_t ny, limb* r) {
    std::fill_n(r, nx + ny, limb{0});
    for (std::size_t i = 0; i < nx; ++i) {
      std::uint64_t carry = 0;
      for (std::size_t j = 0; j < ny; ++j) {
        carry += std::uint64_t{x[i]} * y[j] + r[i + j];
        r[i + j] = static_cast<limb>(carry);
        carry >>= limb_bits;
      }
      r[i + ny] = static_cast<limb>(carry);
    }
  }

  std::array<limb, inline_limbs> inline_;  // Only the first `size_` are ever read.
  std::unique_ptr<limb[]> heap_;           // Holds the limbs instead once they outgrow `inline_`.
  limb* data_ = inline_.data();
  std::size_t capacity_ = inline_limbs;
  std::size_t size_ = 0;
  bool negative_ = false;
};

struct exact_vec3 {
  big_integer x, y, z;
};

exact_vec3 operator-(const exact_vec3& a, const exact_vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
big_integer exact_dot(const exact_vec3& a, const exact_vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
exact_vec3 exact_cross(const exact_vec3& a, const exact_vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

/// A finite double as (-1)^negative mantissa 2^exponent, the mantissa odd unless it is 0.
struct binary_number {
  std::uint64_t mantissa = 0;
  int exponent = 0;
  bool negative = false;
};

binary_number decompose(double x) {
  assert(std::isfinite(x) && "exact signs need finite coordinates");
  constexpr int mantissa_bits = 52, exponent_mask = 0x7FF, bias = 1075;
  constexpr std::uint64_t hidden_bit = std::uint64_t{1} << mantissa_bits;
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const int biased_exponent = static_cast<int>(bits >> mantissa_bits) & exponent_mask;
  std::uint64_t mantissa = bits & (hidden_bit - 1);
  // A subnormal has the exponent of the smallest normal numbers, without their hidden bit.
  int exponent = 1 - bias;
  if (biased_exponent != 0) {
    mantissa |= hidden_bit;
    exponent = biased_exponent - bias;
  }
  if (mantissa == 0) return {};
  const int zeros = std::countr_zero(mantissa);
  return {mantissa >> zeros, exponent + zeros, (bits >> 63) != 0};
}

/// The coordinates as integers in units of 2^unit, the largest power of two that divides all of them.
template <std::size_t N>
struct integer_points {
  std::array<exact_vec3, N> points;
  int unit;
};

template <std::size_t N>
integer_points<N> to_integers(const std::array<vec3, N>& points) {
  int unit = INT_MAX;
  for (const vec3& p : points) {
    for (unsigned axis = 0; axis < 3; ++axis) {
      const binary_number part = decompose(p[axis]);
      if (part.mantissa != 0) unit = std::min(unit, part.exponent);
    }
  }
  // Decomposing again is cheaper than keeping the parts.
  const auto integer = [&](double x) {
    const binary_number part = decompose(x);
    return part.mantissa == 0 ? big_integer()
                              : big_integer(part.mantissa, static_cast<unsigned>(part.exponent - unit), part.negative);
  };
  integer_points<N> result{{}, unit};
  for (std::size_t i = 0; i < N; ++i) {
    result.points[i] = {integer(points[i].x), integer(points[i].y), integer(points[i].z)};
  }
  return result;
}

/// det(b0 - a0, b1 - a1, b2 - a2) for the points a0, b0, a1, b1, a2, b2.
big_integer exact_det(const std::array<exact_vec3, 6>& p) {
  return exact_dot(p[1] - p[0], exact_cross(p[3] - p[2], p[5] - p[4]));
}

int exact_det_sign(const std::array<vec3, 6>& points) { return exact_det(to_integers(points).points).sign(); }

/// The same expansion as `filtered_lifted_signs`, exactly.
lifted_signs exact_lifted_signs(const std::array<vec3, 5>& points) {
  const std::array<exact_vec3, 5> p = to_integers(points).points;
  const exact_vec3 a = p[0] - p[4], b = p[1] - p[4], c = p[2] - p[4], d = p[3] - p[4];
  const exact_vec3 ab = exact_cross(a, b), cd = exact_cross(c, d);
  const big_integer abc = exact_dot(ab, c), abd = exact_dot(ab, d), acd = exact_dot(a, cd), bcd = exact_dot(b, cd);
  const big_integer lifted =
      (exact_dot(d, d) * abc - exact_dot(c, c) * abd) + (exact_dot(b, b) * acd - exact_dot(a, a) * bcd);
  return {lifted.sign(), ((abc - abd) + (acd - bcd)).sign()};
}

lifted_signs lifted_signs_of(const std::array<vec3, 5>& points) {
  const filtered_lift filtered = filtered_lifted_signs(points);
  lifted_signs signs = filtered.signs;
  if (signs.lifted == 0) signs.lifted = double_word_lifted_sign(points, filtered);
  if (signs.lifted == 0) return exact_lifted_signs(points);
  if (signs.orientation == 0) signs.orientation = orient_sign(points[0], points[1], points[2], points[3]);
  return signs;
}

/// A tet's corners and a fifth point moved by the power of two that `unit_shift` gives the tet, where its products of
/// lengths would leave the doubles, as in a cloud whose parts differ in size by more than the doubles span: doubles
/// see it then as they see the same tet at that size. None for a tet that needs no move.
std::optional<std::array<vec3, 5>> in_unit_of_size(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3,
                                                   const vec3& q = {}) {
  const int shift = unit_shift({p0 - p3, p1 - p3, p2 - p3});
  if (shift == 0) [[likely]]
    return std::nullopt;
  return std::array{shifted(p0, shift), shifted(p1, shift), shifted(p2, shift), shifted(p3, shift), shifted(q, shift)};
}

}  // namespace

int det_sign(const vec3& a0, const vec3& b0, const vec3& a1, const vec3& b1, const vec3& a2, const vec3& b2) {
  const vec3 u = b0 - a0, v = b1 - a1, w = b2 - a2;
  const int quick = filtered_det_sign(u, v, w);
  if (quick != 0) return quick;
  // A difference of doubles is 0 only when they are equal. So a vector of zeros, or a coordinate that all three lack,
  // as points on a plane across an axis have, makes the determinant 0 exactly.
  const vec3 zero{};
  if (u == zero || v == zero || w == zero) return 0;
  for (unsigned axis = 0; axis < 3; ++axis) {
    if (u[axis] == 0 && v[axis] == 0 && w[axis] == 0) return 0;
  }
  return exact_det_sign({a0, b0, a1, b1, a2, b2});
}

unsigned steady_last_corner(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3) {
  // A value beyond twice its bound leaves the exact one beyond the bound, which most tets show from their last corner.
  const bounded_det last = evaluate_det(p0 - p3, p1 - p3, p2 - p3);
  if (clear_sign(last.value, 2 * last.bound, last.reach) > 0) return 3;
  if (const auto m = in_unit_of_size(p0, p1, p2, p3)) return steady_last_corner((*m)[0], (*m)[1], (*m)[2], (*m)[3]);
  // Otherwise the value from each corner and its bound show how far the exact value at least is from 0. From a corner
  // whose bound is below that, no evaluation, in any order, errs so far as to reach 0.
  const std::array<bounded_det, 4> from{evaluate_det(p3 - p0, p2 - p0, p1 - p0),
                                        evaluate_det(p2 - p1, p3 - p1, p0 - p1),
                                        evaluate_det(p1 - p2, p0 - p2, p3 - p2), last};
  double least = 0, reach = 0;
  for (const bounded_det& d : from) {
    least = std::max(least, d.value - d.bound);
    reach = std::max(reach, d.reach);
  }
  if (clear_sign(least, 0, reach) <= 0) return 4;
  // The difference may round up by half a unit, and the bounds are wide enough for the rest.
  constexpr double slack = 1 - 0x1p-50;
  for (unsigned corner = 4; corner-- > 0;) {
    if (from[corner].bound < least * slack) return corner;
  }
  return 4;
}

namespace {

/// The twelve turns that keep a tet's orientation. The first four put corner 0, 1, 2 and 3 last.
constexpr std::array<corner_turn, 12> even_turns{{{3, 2, 1, 0},
                                                  {2, 3, 0, 1},
                                                  {1, 0, 3, 2},
                                                  {0, 1, 2, 3},
                                                  {1, 2, 0, 3},
                                                  {2, 0, 1, 3},
                                                  {0, 3, 1, 2},
                                                  {3, 1, 0, 2},
                                                  {3, 0, 2, 1},
                                                  {0, 2, 3, 1},
                                                  {2, 1, 3, 0},
                                                  {1, 3, 2, 0}}};

}  // namespace

// A unit in the last place of a coordinate is at most epsilon times it. Moving a corner changes six times the volume
// by the dot product of the move with the normal of the face across, as long as twice its area, and each coordinate of
// each corner may have moved so. The bound leaves room for the rounding of the normals, which is of their own order on
// a face whose corners lie on a line to rounding.
bool is_flat_to_rounding(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3) {
  if (const auto m = in_unit_of_size(p0, p1, p2, p3)) return is_flat_to_rounding((*m)[0], (*m)[1], (*m)[2], (*m)[3]);
  constexpr double moves_allowed = 8 * std::numeric_limits<double>::epsilon();
  const vec3 a = p0 - p3, b = p1 - p3, c = p2 - p3;
  const vec3 n0 = cross(b, c), n1 = cross(c, a), n2 = cross(a, b), n3 = -(n0 + n1 + n2);
  const auto move = [](const vec3& normal, const vec3& p) {
    return std::abs(normal.x * p.x) + std::abs(normal.y * p.y) + std::abs(normal.z * p.z);
  };
  const double rounding = moves_allowed * ((move(n0, p0) + move(n1, p1)) + (move(n2, p2) + move(n3, p3)));
  // Where rounding in the evaluation leaves it in doubt, the volume is taken exactly.
  const bounded_det volume = evaluate_det(a, b, c);
  if (std::abs(volume.value) - volume.bound > rounding) return false;
  if (std::abs(volume.value) + volume.bound <= rounding) return true;
  const integer_points<6> p = to_integers(std::array{p3, p0, p3, p1, p3, p2});
  return !(std::abs(exact_det(p.points).to_double(3 * p.unit)) > rounding);
}

// The distance from the centre may be off by a few units in the last place of the largest coordinate, once for the
// point and once for the centre, which the four corners fix.
bool is_on_sphere_to_rounding(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, const vec3& q) {
  if (const auto m = in_unit_of_size(p0, p1, p2, p3, q)) {
    return is_on_sphere_to_rounding((*m)[0], (*m)[1], (*m)[2], (*m)[3], (*m)[4]);
  }
  constexpr double moves_allowed = 32 * std::numeric_limits<double>::epsilon();
  const sphere s = tetra_circumsphere(p0, p1, p2, p3);
  if (s.sqr_radius == max_double) return false;
  double largest = 0;
  for (const vec3& p : {p0, p1, p2, p3, q, s.centre}) largest = std::max(largest, max_coordinate(abs3(p)));
  const double radius = std::sqrt(s.sqr_radius);
  return std::abs(sqr_distance(q, s.centre) - s.sqr_radius) <= 2 * radius * moves_allowed * largest;
}

std::optional<corner_turn> first_positive_turn(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3) {
  if (const auto m = in_unit_of_size(p0, p1, p2, p3)) return first_positive_turn((*m)[0], (*m)[1], (*m)[2], (*m)[3]);
  const std::array<vec3, 4> p{p0, p1, p2, p3};
  for (const corner_turn& turn : even_turns) {
    if (tetra_volume6(p[turn[0]], p[turn[1]], p[turn[2]], p[turn[3]]) > 0) return turn;
  }
  return std::nullopt;
}

std::optional<corner_turn> steady_turn(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3) {
  const unsigned last = steady_last_corner(p0, p1, p2, p3);
  return last < 4 ? std::optional(even_turns[last]) : std::nullopt;
}

std::optional<corner_turn> turn_for_doubles(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3) {
  if (const std::optional<corner_turn> turn = steady_turn(p0, p1, p2, p3)) return turn;
  if (is_flat_to_rounding(p0, p1, p2, p3)) return std::nullopt;
  return first_positive_turn(p0, p1, p2, p3);
}

int in_sphere_sign(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, const vec3& q) {
  const lifted_signs signs = lifted_signs_of({p0, p1, p2, p3, q});
  assert(signs.orientation != 0 && "a flat tet has no sphere");
  return signs.lifted * signs.orientation;
}

// Lifting node i by e_i makes the lifted determinant det[p_i, |p_i|^2 + e_i, 1] over the five rows, q last; without
// the lifts it is the one of the filter, as subtracting the row of q shows. It is linear in each lift: the coefficient
// of e_k is the cofactor of row k, (-1)^(k + 1) times det[p_j, 1] over the other four rows in their order, which is
// the orientation of those four points. Where the lifted determinant is 0, the lift of highest priority whose cofactor
// is not 0 decides. That of q never is: it is -1 times the orientation of the tet, which reads "outside", as a point
// lifted above the sphere of the others is.
int perturbed_in_sphere_sign(const std::array<vec3, 5>& points, const std::array<node_id, 5>& ids) {
  for (std::size_t i = 0; i < 5; ++i) {
    for (std::size_t j = 0; j < i; ++j) assert(ids[i] != ids[j] && "five different nodes");
  }
  const lifted_signs signs = lifted_signs_of(points);
  assert(signs.orientation != 0 && "a flat tet has no sphere");
  if (signs.lifted != 0) return signs.lifted * signs.orientation;

  std::array<unsigned, 5> by_priority{0, 1, 2, 3, 4};
  std::sort(by_priority.begin(), by_priority.end(), [&](unsigned i, unsigned j) { return ids[i] < ids[j]; });
  for (const unsigned k : by_priority) {
    if (k == 4) break;
    std::array<vec3, 4> others;
    for (unsigned i = 0, n = 0; i < 5; ++i) {
      if (i != k) others[n++] = points[i];
    }
    const int orientation = orient_sign(others[0], others[1], others[2], others[3]);
    if (orientation != 0) return (k % 2 == 0 ? -orientation : orientation) * signs.orientation;
  }
  return -1;
}

int perturbed_in_positive_sphere_sign(const vec3& p0, const vec3& p1, const vec3& p2, const vec3& p3, const vec3& q,
                                      const std::array<node_id, 5>& ids) {
  const int quick = quick_lifted_sign(p0, p1, p2, p3, q);
  return quick != 0 ? quick : perturbed_in_sphere_sign({p0, p1, p2, p3, q}, ids);
}

}  // namespace vx7::korvex
