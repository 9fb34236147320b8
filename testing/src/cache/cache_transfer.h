// The fake cache cluster's data transfer and cache placement: the partition infos a storage node
// answers transmits (3) and their close (4) with, scripted failures of chosen parts; downloads (5)
// and random downloads (7) of blocklet ranges, their close (6); the namespace's proxy nodes
// (2011) and the storage nodes' dynamic caches (2015). Requests are checked as the services do.
// Internal to testing/src/cache.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/fake_cache_cluster.h"

namespace qvtest::cachetransfer {

// Whether (service, method id) is one of the requests checked here.
bool isTransferRequest(CacheService s, int methodId);
bool verifyTransferRequest(CacheService s, int methodId, std::string_view bytes, std::string* user, std::string* error);

class Service {
 public:
  // A range of a blocklet's bytes held by a node; no owner when it holds none.
  using Lookup =
      std::function<SharedBytes(const std::string& blockletId, int node, std::int64_t offset, std::int64_t length)>;

  explicit Service(std::string proxyNodes);

  void setTransmitAnswer(CacheTransmitAnswer a);
  void failTransmitPart(std::string blockletId, std::int32_t offset, int code, std::string text);
  void setDownloadAnswer(CacheDownloadAnswer a);
  void setProxyNodes(std::optional<std::string> addresses);

  // A failure scripted for the part, or none.
  std::optional<CacheReply> transmitFailure(const CacheTransmit& part);
  // The answer to an accepted part: its blocklet's partition info, per the transmit answer.
  CacheReply transmitted(const CacheTransmit& part);
  // The answer to a transmit close: the infos of every blocklet the call id stored.
  CacheReply closed(const CacheCall& c);
  // Downloads: `fixed` answers every request when set; otherwise the asked range of the bytes
  // `lookup` gives.
  CacheReply download(const CacheCall& c, const std::optional<std::string>& fixed, const Lookup& lookup);
  CacheReply proxyNodes(const CacheCall& c);
  // `received`, when given, gets the request as recorded.
  CacheReply dynamicCache(const CacheCall& c, CacheDynamicCache* received = nullptr);

  std::vector<CacheDownload> downloads() const;
  std::vector<CacheDynamicCache> dynamicCaches() const;

 private:
  struct Stored {
    std::string blocklet_id;
    std::int64_t size = 0;
    int node = 0;
  };
  CacheReply infos(const std::vector<Stored>& stored);

  mutable std::mutex _mu;
  CacheTransmitAnswer _transmit = CacheTransmitAnswer::kInfos;
  std::map<std::pair<std::string, std::int32_t>, CacheReply> _failures;
  CacheDownloadAnswer _download;
  std::optional<std::string> _proxyNodes;
  // By call id, in arrival order.
  std::map<std::uint64_t, std::vector<Stored>> _stored;
  std::vector<CacheDownload> _downloads;
  std::vector<CacheDynamicCache> _dynamicCaches;
};

}  // namespace qvtest::cachetransfer
