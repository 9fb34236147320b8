// The fake cache cluster's peer-to-peer services: the tracker of every storage node (3001), which
// answers a scripted distribution table and records what each tracking request reported (owned
// blocklets, peers without connection, peers without the blocklet), and the peers (client 1001),
// which answer a held blocklet's bytes, 13005 for one they do not hold, a wrong length, an RPC
// error or a delay, per peer. Requests are checked as the services do. Internal to
// testing/src/cache.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/fake_cache_cluster.h"

namespace qvtest::cachep2p {

bool isP2PRequest(CacheService s, int methodId);
bool verifyP2PRequest(CacheService s, int methodId, std::string_view bytes, std::string* error);

class Service {
 public:
  void setDists(std::map<std::int64_t, std::vector<std::string>> dists);
  void putBlocklet(int peer, const std::string& path, std::int64_t offset, std::string data);
  void setAnswer(int peer, CachePeerAnswer a);

  CacheReply track(const CacheCall& c);
  CacheReply download(const CacheCall& c);

  std::vector<CacheTracking> trackings() const;
  std::vector<CachePeerDownload> downloads() const;

 private:
  mutable std::mutex _mu;
  std::map<std::int64_t, std::vector<std::string>> _dists;
  std::map<std::tuple<int, std::string, std::int64_t>, std::string> _held;
  std::map<int, CachePeerAnswer> _answers;
  std::vector<CacheTracking> _trackings;
  std::vector<CachePeerDownload> _downloads;
};

}  // namespace qvtest::cachep2p
