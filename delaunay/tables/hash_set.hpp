// Chained hash tables of nodes, edges and faces. Their order of iteration is fixed, because meshes depend on it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "delaunay/geometry/elements.hpp"

namespace vx7::korvex {

/// The smallest bucket count of the table of primes that is at least `n`, or the largest one.
constexpr std::uint32_t next_prime(std::size_t n) {
  constexpr std::array<std::uint32_t, 30> primes{
      13,       23,       53,       97,        193,       389,       769,       1543,       3079,       6151,
      12289,    24593,    49157,    98317,     196613,    393241,    786433,    1572869,    3145739,    6291469,
      12582917, 25165843, 50331653, 100663319, 201326611, 402653189, 805306457, 1610612741, 3221225473, 4294967291};
  return *std::lower_bound(primes.begin(), primes.end() - 1, n);
}

/// How each kind of key is hashed and matched.
namespace keys {

inline constexpr std::uint64_t fnv_prime = 16777619;
constexpr std::uint64_t salted(node_id n) { return n ^ 2166136261U; }

struct id {
  using type = std::uint32_t;
  static constexpr std::uint64_t hash(type n) { return n; }
  static constexpr bool same(type a, type b) { return a == b; }
};

/// An edge in either direction.
struct edge {
  using type = edge2;
  static constexpr std::uint64_t hash(const type& e) { return (salted(e[0]) + salted(e[1])) * fnv_prime; }
  static constexpr bool same(const type& e, const type& f) {
    return (e[0] == f[0] && e[1] == f[1]) || (e[0] == f[1] && e[1] == f[0]);
  }
};

/// An edge that the caller always gives smaller node first.
struct sorted_edge {
  using type = edge2;
  static constexpr std::uint64_t hash(const type& e) { return ((salted(e[0]) * fnv_prime) ^ e[1]) * fnv_prime; }
  static constexpr bool same(const type& e, const type& f) { return e[0] == f[0] && e[1] == f[1]; }
};

/// A triangle in either orientation.
struct face {
  using type = faceT3;
  static constexpr std::uint64_t hash(const type& f) {
    return (salted(f[0]) + salted(f[1]) + salted(f[2])) * fnv_prime;
  }
  static constexpr bool same(const type& f, const type& g) { return holds(g, f[0]) && compare_faces(f, g) != 0; }
};

/// The same for a table that is never walked in order, where the hash may change. Triangles of neighbouring nodes have
/// ids that often add up to one sum, which mixing each id first spreads.
struct spread_face : face {
  static constexpr std::uint64_t hash(const type& f) { return mixed(f[0]) + mixed(f[1]) + mixed(f[2]); }

 private:
  static constexpr std::uint64_t mixed(node_id n) {
    const std::uint64_t x = (n + std::uint64_t{1}) * 0x9E3779B97F4A7C15U;
    return x ^ (x >> 29);
  }
};

}  // namespace keys

struct no_value {};

/// The first entries are the heads of the buckets; keys that collide are appended behind them. An erased entry stays
/// in its chain until another key of that bucket takes its place.
template <class Keys, class Value>
class hash_map {
 public:
  using key_type = typename Keys::type;

  struct item {
    key_type key{};
    [[no_unique_address]] Value value{};
  };

  explicit hash_map(std::size_t min_buckets = 0) { init(min_buckets); }

  /// Empties the table and gives it at least `min_buckets` buckets.
  void init(std::size_t min_buckets = 0) {
    const std::uint32_t buckets = next_prime(std::max(min_buckets, fewest_buckets));
    entries_.assign(buckets, entry{});
    buckets_ = buckets;
    count_ = 0;
  }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  /// Rehashes once, ahead of a bulk insertion, when there are fewer buckets than `count`.
  void reserve(std::size_t count) {
    if (count > buckets_) rehash(count);
  }

  /// The item with this key, as it was first inserted; valid until the next insertion.
  const item* find(const key_type& key) const {
    const std::size_t at = locate(key);
    return at == absent ? nullptr : &entries_[at].content;
  }
  item* find(const key_type& key) {
    const std::size_t at = locate(key);
    return at == absent ? nullptr : &entries_[at].content;
  }
  bool contains(const key_type& key) const { return locate(key) != absent; }

  /// The item with this key, and whether it is new. An item that was there keeps its value.
  std::pair<item*, bool> insert(const key_type& key, const Value& value = {}) {
    if (count_ + 1 > 2 * std::size_t{buckets_}) rehash(count_ + 1);
    return place({key, value});
  }

  /// Whether the key is new.
  bool add(const key_type& key) { return insert(key).second; }

  /// False when the key was absent.
  bool erase(const key_type& key) {
    const std::size_t at = locate(key);
    if (at == absent) return false;
    entries_[at].live = false;
    --count_;
    return true;
  }

  /// Visits the items: the heads of the buckets first, then the overflow in the order it arose.
  template <class Visit>
  void for_each(Visit&& visit) const {
    for (const entry& e : entries_) {
      if (e.live) visit(e.content);
    }
  }

  /// The keys in the order of `for_each`.
  std::vector<key_type> to_list() const {
    std::vector<key_type> list;
    list.reserve(count_);
    for_each([&](const item& i) { list.push_back(i.key); });
    return list;
  }

 private:
  static constexpr std::size_t fewest_buckets = 23;
  static constexpr std::size_t max_link = 0x7FFFFFFF;

  struct entry {
    item content;
    std::uint32_t link : 31 = 0;  ///< Distance to the next entry of the chain; 0 ends it.
    std::uint32_t live : 1 = 0;
  };

  static constexpr std::size_t absent = SIZE_MAX;

  std::size_t bucket(const key_type& key) const { return Keys::hash(key) % buckets_; }

  /// The index of the live entry with this key, or `absent`.
  std::size_t locate(const key_type& key) const {
    for (std::size_t at = bucket(key);; at += entries_[at].link) {
      if (entries_[at].live && Keys::same(entries_[at].content.key, key)) return at;
      if (entries_[at].link == 0) return absent;
    }
  }

  std::pair<item*, bool> place(const item& content) {
    entry* last = &entries_[bucket(content.key)];
    entry* vacant = nullptr;
    for (;; last += last->link) {
      if (last->live && Keys::same(last->content.key, content.key)) return {&last->content, false};
      if (!last->live && vacant == nullptr) vacant = last;
      if (last->link == 0) break;
    }
    if (vacant == nullptr) {
      const auto tail = static_cast<std::size_t>(last - entries_.data());
      if (entries_.size() > max_link) throw std::bad_alloc();
      vacant = &entries_.emplace_back();
      entries_[tail].link = (entries_.size() - 1 - tail) & max_link;
    }
    vacant->content = content;
    vacant->live = true;
    ++count_;
    return {&vacant->content, true};
  }

  void rehash(std::size_t min_buckets) {
    hash_map larger(min_buckets);
    for_each([&](const item& i) { larger.place(i); });
    *this = std::move(larger);
  }

  std::vector<entry> entries_;
  std::uint32_t buckets_ = 0;
  std::size_t count_ = 0;
};

template <class Keys>
using hash_set = hash_map<Keys, no_value>;

using node_set = hash_set<keys::id>;
using edge_set = hash_set<keys::edge>;
using sorted_edge_set = hash_set<keys::sorted_edge>;
using face_set = hash_set<keys::face>;
using edge_value_map = hash_map<keys::sorted_edge, double>;
using face_value_map = hash_map<keys::face, std::uint32_t>;
using spread_face_map = hash_map<keys::spread_face, std::uint32_t>;

}  // namespace vx7::korvex
