// The fake cache cluster's hash-ring reads and cache commands: slicelet reads of the transfer
// service (8), the storage nodes' batch cache (2014) and status answers (2016, 2017), and the
// namespace's status (3009, 3045), listing (3010), data-cache open (3019) and atomic-cache task
// (3024), with the put-meta request (3017) checked for the tests that answer it. Internal to
// testing/src/cache.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fake_cache_cluster.h"

namespace qvtest::cachecommands {

bool isCommandRequest(CacheService s, int methodId);
// Verifies the request bytes as the service does: the table, a request header naming a user
// (slicelet reads carry none), and what the service needs (path, command, task list, task id).
bool verifyCommandRequest(CacheService s, int methodId, std::string_view bytes, std::string* user,
                          std::string* error);

class Store {
 public:
  void putSlicelet(const std::string& path, std::shared_ptr<const std::string> bytes);
  void setSliceletAnswer(CacheSliceletAnswer a);
  std::vector<CacheSliceletRead> sliceletReads() const;
  void putFileletStatus(const std::string& path, std::string status);
  void putListing(const std::string& path, std::string list);
  void setBatchProgress(std::vector<CacheBatchProgress> steps);
  std::vector<CacheBatch> batches() const;
  void setAtomicScript(CacheAtomicScript s);
  std::vector<CacheAtomicStep> atomicSteps() const;

  // Slicelet read; `raw` answers a path that was not put (empty: 13001).
  CacheReply slicelet(const CacheCall& c, const std::string& raw);
  CacheReply namespaceStatus(const CacheCall& c);
  CacheReply storageStatus(const CacheCall& c);
  CacheReply listing(const CacheCall& c);
  CacheReply dataCacheOpen(const CacheCall& c);
  CacheReply batch(const CacheCall& c);
  CacheReply atomicCache(const CacheCall& c);

 private:
  struct Task {
    int fetches = 0;
    int synced = 0;
  };
  mutable std::mutex _mu;
  std::map<std::string, std::shared_ptr<const std::string>> _slicelets;
  CacheSliceletAnswer _sliceletAnswer;
  std::vector<CacheSliceletRead> _sliceletReads;
  std::map<std::string, std::string> _statuses;
  std::map<std::string, std::string> _listings;
  std::vector<CacheBatchProgress> _progress;
  std::vector<CacheBatch> _batches;
  std::map<std::string, std::size_t> _batchIndex;
  CacheAtomicScript _atomic;
  std::map<std::string, Task> _tasks;
  std::vector<CacheAtomicStep> _steps;
};

}  // namespace qvtest::cachecommands
