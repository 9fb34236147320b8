// The on-write cache writer of one file on the distributed cache: asks the namespace service for
// storage nodes (2011), starts one remote replica writer per node up to the context's replica
// count, and hands every blocklet to each of them; close closes them, and they report the stored
// blocklets to the namespace service (1006). With the random-node flag every blocklet asks for
// nodes again and goes through new writers.
//
// A blocklet a replica writer could not take, or whose transmission it reports as failed later,
// makes the next write (or the close) return -1: the cache-only policy depends on every blocklet
// reaching the cache. Used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "readwrite/qvfsx_on_write_cache_writer.h"

class QvfsxDistCacheEngine;
class QvfsxWriteCacheContext;

class QvfsxDistOnWriteCacheWriter final : public QvfsxOnWriteCacheWriter {
 public:
  // Sends nothing.
  QvfsxDistOnWriteCacheWriter(std::shared_ptr<QvfsxDistCacheEngine> engine,
                              std::shared_ptr<QvfsxWriteCacheContext> context);
  ~QvfsxDistOnWriteCacheWriter();

  // Fetches nodes and starts the replica writers; -1 when the namespace named no node.
  int init() override;
  // -1 when no node could be had for the blocklet, or when a replica writer refused it or
  // reported an earlier transmission as failed.
  int write(const std::shared_ptr<QvfsxCacheWriteRequest>& request) override;
  // Closes every replica writer (the list is kept); -1 when one of them failed.
  int close() override;
  void cleanUp() override;
  // Null: this writer keeps no replica on the local node.
  std::shared_ptr<QvfsxBlockletReplica> getLocalBlockletReplica() override { return nullptr; }

  // The transfer addresses of the nodes the last proxy-nodes reply named, in reply order.
  std::vector<std::shared_ptr<std::string>> getDestNodes() const;
  // The destination hosts of the replica writers held, in order.
  std::vector<std::shared_ptr<std::string>> getWriterHosts() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> _impl;
};
