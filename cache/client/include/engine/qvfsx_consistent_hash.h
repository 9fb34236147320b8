// The consistent-hash ring over node addresses that places slicelets (3 points per node) and
// chooses trackers (10 points per node), and its 64-bit string hash. Placement by a cache command
// and look-up by every client's reads depend on the exact hash, so it is kept as specified for
// each length class (a form of CityHash64 that departs from it for 4-8 and 33-64 bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace chef {

uint64_t hash64(std::string_view bytes);

// Node N points at hash64(node + "__" + i), i = 0..N-1; a point taken again goes to the node added
// later. A key goes to the first point strictly above its hash, wrapping to the lowest. Not
// thread-safe: its owner guards it.
template <int N>
class consistent_hash {
 public:
  void add_node(const std::string& node) {
    if (!_nodes.insert(node).second) return;
    for (int i = 0; i < N; ++i) _points[hash64(pointKey(node, i))] = node;
  }

  // Removes the node and the N points of its keys, whichever node they map to.
  void del_node(const std::string& node) {
    if (_nodes.empty()) return;
    _nodes.erase(node);
    for (int i = 0; i < N; ++i) _points.erase(hash64(pointKey(node, i)));
  }

  std::size_t nodesCount() const { return _nodes.size(); }

  // False, `node` untouched, when the ring has no node (or no point left).
  bool choice_one_node(std::string_view key, std::string& node) const {
    if (_nodes.empty() || _points.empty()) return false;
    auto it = _points.upper_bound(hash64(key));
    if (it == _points.end()) it = _points.begin();
    node = it->second;
    return true;
  }

  const std::map<uint64_t, std::string>& points() const { return _points; }

 private:
  static std::string pointKey(const std::string& node, int i) { return node + "__" + std::to_string(i); }

  std::set<std::string> _nodes;
  std::map<uint64_t, std::string> _points;
};

}  // namespace chef
