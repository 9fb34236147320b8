// Half-open byte range [begin, end) with list merge and alignment split; used by read-ahead.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <list>
#include <ostream>

namespace qvcom_range_detail {
// a - (a mod f) with the remainder of truncating division (a negative a rounds toward zero); 0
// when f is 0.
template <typename T>
T alignDown(T a, T f) {
  if (f == 0) return 0;
  return a - (a % f);
}
template <typename T>
T alignUp(T a, T f) {
  return alignDown<T>(a + f - 1, f);
}
}  // namespace qvcom_range_detail

template <typename T>
struct QvcomRange {
  T begin = 0;
  T end = 0;

  QvcomRange() = default;
  QvcomRange(const T& b, const T& e) : begin(b), end(e) {}

  static QvcomRange fromRunLength(const T& offset, const T& length) { return QvcomRange(offset, offset + length); }

  T length() const { return end - begin; }
  bool operator==(const QvcomRange& other) const { return begin == other.begin && end == other.end; }
  auto operator<=>(const QvcomRange& other) const {
    if (auto c = begin <=> other.begin; c != 0) return c;
    return end <=> other.end;
  }
  bool intersectsWith(const QvcomRange& other) const { return other.begin < end && begin < other.end; }
  bool covers(const T& point) const { return begin <= point && point < end; }

  // Joins neighbours of a sorted, non-overlapping list that lie within `gap` of each other.
  static void mergeSorted(std::list<QvcomRange>& list, T gap) {
    if (list.empty()) return;
    auto cur = list.begin();
    while (std::next(cur) != list.end()) {
      auto next = std::next(cur);
      if (cur->end + gap < next->begin) {
        cur = next;
        continue;
      }
      cur->end = next->end;
      list.erase(next);
    }
  }

  // Cuts every range at each multiple of `align` strictly inside it.
  static void splitByAlign(std::list<QvcomRange>& list, T align) {
    if (align < 1) return;
    for (auto it = list.begin(); it != list.end();) {
      auto following = std::next(it);  // the next range held on entry
      T cut = qvcom_range_detail::alignDown<T>(it->end - 1, align);
      while (it->begin < cut) {
        list.insert(std::next(it), QvcomRange(cut, it->end));
        it->end = cut;
        cut = qvcom_range_detail::alignDown<T>(it->end - 1, align);
      }
      it = following;
    }
  }
};

template <typename T>
struct std::hash<QvcomRange<T>> {
  size_t operator()(const QvcomRange<T>& r) const {
    uint64_t h = 31u * static_cast<uint64_t>(r.begin) + static_cast<uint64_t>(r.end) + 16337u;
    return static_cast<size_t>(h);
  }
};

template <typename T>
std::ostream& operator<<(std::ostream& os, const QvcomRange<T>& r) {
  return os << "[" << r.begin << "," << r.end << ")~" << r.length();
}

template <typename T>
std::ostream& operator<<(std::ostream& os, const std::list<QvcomRange<T>>& list) {
  os << "{";
  for (const auto& r : list) os << r << ",";
  return os << "}";
}
