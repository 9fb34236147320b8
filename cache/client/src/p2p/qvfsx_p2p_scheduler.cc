/*
 * Chooses which blocklets of one object to fetch next, preferring those that the fewest peers
 * hold. The base constructor lists the object's blocklet offsets; schedule drops those held or in
 * flight, groups the others by peer count and picks at random among the rarest.
 */
#include "p2p/qvfsx_p2p_scheduler.h"

#include <algorithm>
#include <map>

#include "p2p/qvfsx_p2p_manager.h"
#include "p2p/qvfsx_p2p_options.h"
#include "p2p/qvfsx_p2p_storage.h"

QvfsxP2PScheduler::QvfsxP2PScheduler(P2PObject object, int64_t fileSize, std::shared_ptr<QvfsxP2PManager> manager)
    : _object(std::move(object)),
      _fileSize(fileSize),
      _manager(std::move(manager)),
      _options(_manager ? _manager->getOptions() : nullptr) {
  const int64_t objectLen = _options ? _options->getObjectLen() : QvfsxP2POptions::kDefaultObjectLen;
  const int64_t blockletLen = _options ? _options->getBlockletLen() : QvfsxP2POptions::kDefaultBlockletLen;
  // The file's end cuts the list: an object at 8 of length 8 with blocklets of 4 in a file of 15
  // gives 8 and 12, the last one short.
  const int64_t end = std::min(_object.getOffset() + objectLen, _fileSize);
  for (int64_t o = _object.getOffset(); o < end; o += blockletLen) _offsetList.push_back(o);
}

QvfsxP2PRandomScheduler::QvfsxP2PRandomScheduler(P2PObject object, int64_t fileSize,
                                                 std::shared_ptr<QvfsxP2PManager> manager)
    : QvfsxP2PScheduler(std::move(object), fileSize, std::move(manager)) {
  const int32_t p = _options && _options->_downloadParallelism > 0 ? _options->_downloadParallelism : 1;
  _targetNumber = static_cast<uint64_t>(p);
  _candidateLimit = 10 * _targetNumber;
}

std::shared_ptr<QvfsxP2PScheduler::Offsets> QvfsxP2PRandomScheduler::schedule(
    const std::shared_ptr<P2PDistTable>& table, const Counts& inFlight, const Counts&) {
  P2PDistTable::Map peers;
  if (table) table->getMap(peers);
  const auto peerCount = [&](int64_t offset) -> std::size_t {
    auto it = peers.find(offset);
    return it == peers.end() ? 0 : it->second.size();
  };
  const auto storage = _manager ? _manager->getStorageBackend() : nullptr;
  const auto held = storage ? storage->getBlocklets(_object) : std::make_shared<QvfsxP2PStorage::Offsets>();
  std::map<std::size_t, std::vector<int64_t>> groups;
  for (int64_t o : _offsetList) {
    if (!held->count(o) && !inFlight.count(o)) groups[peerCount(o)].push_back(o);
  }
  // Everything left is already being fetched, so those offsets are offered again rather than
  // returning nothing.
  if (groups.empty()) {
    for (const auto& entry : inFlight) groups[peerCount(entry.first)].push_back(entry.first);
  }
  if (groups.empty()) return std::make_shared<Offsets>();
  auto first = groups.begin();
  if (first->first == 0 && !first->second.empty()) {
    // Blocklets that no peer holds are taken when there is nothing else, or when the random draw
    // gives 0; otherwise the choice falls on blocklets that peers can serve.
    if (groups.size() == 1 || (_manager && _manager->random().range(0, 1) == 0)) {
      return shuffleAndReturn(first->second);
    }
  }
  groups.erase(0);
  std::vector<int64_t> candidates;
  // Whole groups are added from the rarest up. With a limit of 20 and groups of 15, 10 and 30, the
  // first two give 25 candidates and the third is not reached.
  for (const auto& [count, offsets] : groups) {
    candidates.insert(candidates.end(), offsets.begin(), offsets.end());
    if (candidates.size() >= _candidateLimit) break;
  }
  return shuffleAndReturn(std::move(candidates));
}

std::shared_ptr<QvfsxP2PScheduler::Offsets> QvfsxP2PRandomScheduler::shuffleAndReturn(std::vector<int64_t> candidates) {
  if (_manager) _manager->random().shuffle(candidates);
  auto out = std::make_shared<Offsets>();
  for (std::size_t i = 0; i < candidates.size() && i < _targetNumber; ++i) out->insert(candidates[i]);
  return out;
}
