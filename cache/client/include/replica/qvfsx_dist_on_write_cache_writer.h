// The on-write cache writer of one file on the distributed cache: asks the namespace service for
// storage nodes (2011), starts one remote replica writer per node up to the context's replica
// count, and hands every blocklet to each of them; close closes them, and they report the stored
// blocklets to the namespace service (1006). With the random-node flag every blocklet asks for
// nodes again and goes through new writers; the previous ones finish their streams then and
// report at the close, so a file dropped unclosed has nothing reported.
//
// The blocklets are sent on threads of the writer's own, taken in the order handed over: a write
// queues its blocklet and returns; it waits only while the context's maximum of pending blocks
// are in flight (queued or being sent). While every sending thread is busy another one starts,
// up to that maximum and the replica writers' lanes: each thread sends on a lane of its own, so
// several blocklets travel to a node at once. Close waits for every one of them.
//
// A blocklet a replica writer could not take, or whose transmission failed, is lost: the
// blocklets still queued when that is known are dropped unsent (those other threads had taken go
// out), and the next write (which then queues nothing) or the close returns -1, so that the
// cache-only policy, which depends on every blocklet reaching the cache, never reports a lost one
// as stored. Used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "replica/qvfsx_on_write_cache_writer.h"

class QvfsxCacheEngineClients;
class QvfsxWriteCacheContext;

class QvfsxDistOnWriteCacheWriter final : public QvfsxOnWriteCacheWriter {
 public:
  // Sends nothing.
  QvfsxDistOnWriteCacheWriter(std::shared_ptr<QvfsxCacheEngineClients> engine,
                              std::shared_ptr<QvfsxWriteCacheContext> context);
  ~QvfsxDistOnWriteCacheWriter();

  // Fetches nodes and starts the replica writers; -1 when the namespace named no node or no
  // replica writer could be started.
  int init() override;
  // -1 when no node could be had for the blocklet, or when an earlier blocklet was lost since
  // the last report (this one is then not queued).
  int write(const std::shared_ptr<QvfsxCacheWriteRequest>& request) override;
  // Waits for every blocklet in flight, then closes every replica writer, those of earlier
  // random-node blocklets first (the lists are kept); -1 when a loss was not reported yet, a
  // replica writer failed, or a blocklet handed over was held by no replica writer (and not
  // written again since). A cache-only file (local replica policy 2) with a blocklet missing
  // has none reported: its writers finish their streams unclosed, and every later close fails.
  int close() override;
  // Ends the sending thread (blocklets still queued are dropped) and cleans the replica writers;
  // nothing is reported.
  void cleanUp() override;
  // Null: this writer keeps no replica on the local node.
  std::shared_ptr<QvfsxBlockletReplica> getLocalBlockletReplica() override { return nullptr; }

  // Waits until every blocklet handed over was sent or dropped (tests look at the node then).
  void waitForSent();
  // The transfer addresses of the nodes the last proxy-nodes reply named, in reply order.
  std::vector<std::shared_ptr<std::string>> getDestNodes() const;
  // The destination hosts of the replica writers held, in order.
  std::vector<std::shared_ptr<std::string>> getWriterHosts() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> _impl;
};
