// Chooses which blocklets of one object an object reader fetches next: never one this client
// holds or is fetching (unless all that are missing are in flight), rarest first among those
// peers hold, those no peer holds on about half of the calls when both kinds are left, at most
// P (the per-file download parallelism) at random among the gathered candidates.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "p2p/qvfsx_p2p_object.h"

class QvfsxP2PManager;
class QvfsxP2POptions;

class QvfsxP2PScheduler {
 public:
  using Counts = std::unordered_map<int64_t, uint64_t>;
  using Offsets = std::unordered_set<int64_t>;

  QvfsxP2PScheduler(P2PObject object, int64_t fileSize, std::shared_ptr<QvfsxP2PManager> manager);
  virtual ~QvfsxP2PScheduler() = default;

  // Never null; `inFlight` is the reader's fetches in flight per blocklet, `pendingReads` its
  // registered tasks per blocklet.
  virtual std::shared_ptr<Offsets> schedule(const std::shared_ptr<P2PDistTable>& table, const Counts& inFlight,
                                            const Counts& pendingReads) = 0;
  const std::vector<int64_t>& offsetList() const { return _offsetList; }

 protected:
  P2PObject _object;
  int64_t _fileSize;
  std::shared_ptr<QvfsxP2PManager> _manager;
  std::shared_ptr<QvfsxP2POptions> _options;
  std::vector<int64_t> _offsetList;  // the object's blocklet offsets, ascending
};

class QvfsxP2PRandomScheduler : public QvfsxP2PScheduler {
 public:
  QvfsxP2PRandomScheduler(P2PObject object, int64_t fileSize, std::shared_ptr<QvfsxP2PManager> manager);

  std::shared_ptr<Offsets> schedule(const std::shared_ptr<P2PDistTable>& table, const Counts& inFlight,
                                    const Counts& pendingReads) override;

 private:
  std::shared_ptr<Offsets> shuffleAndReturn(std::vector<int64_t> candidates);

  uint64_t _candidateLimit;
  uint64_t _targetNumber;
};
