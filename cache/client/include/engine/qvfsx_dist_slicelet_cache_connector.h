// The engine's connector of hash-ring (DHT) cache sets: a consistent-hash ring of the storage
// nodes (3 points per node) that places each 64 MiB slicelet of a file by the key
// "<path>-<offset / 64 MiB>", slicelet reads from the owning node's transfer service, status and
// link-status questions to the node of the key "<path>-0", and the batch cache of files (each
// piece sent to the node the reads will ask).
//
// The ring is rebuilt from every node list that is not empty and swapped in under a timed lock;
// a node whose slicelet read failed in the read-call form leaves the ring until the next update.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QvfsxDistCacheEngine;
class QvfsxInodeInfo;
class QvfsxFileletStatusProto;
class QvfsxRequestHeaderProto;
class QvfsxCltStatusRequestProto;
class QvfsxCltLinkStatusRequestProto;
class QvfsxClientCallBase;
class QvfsxBlockletReaderReadCall;
class QvcomTimedSharedLock;

class QvfsxDistSliceletCacheConnector {
 public:
  using NodeList = std::vector<std::shared_ptr<std::string>>;
  using FileList = std::vector<std::shared_ptr<QvfsxFileletStatusProto>>;
  static constexpr int64_t kSliceletSize = 64LL << 20;
  // What a reply table of the read-call form may hold beyond the range's bytes: its other fields
  // and its framing.
  static constexpr int64_t kReplyTableAllowance = 1024;

  // The ring's lock tries 10,000 ms twice unless `nodeLock` is given.
  explicit QvfsxDistSliceletCacheConnector(std::shared_ptr<QvfsxDistCacheEngine> engine,
                                           std::shared_ptr<QvcomTimedSharedLock> nodeLock = nullptr);
  ~QvfsxDistSliceletCacheConnector();

  // Sorts the list in place (byte order) and builds the ring from it; a null list, or one of
  // empty entries only, changes nothing.
  void updateNodes(const std::shared_ptr<NodeList>& nodes);
  // 0 when exactly `length` bytes of the slicelet are in `buffer`; -1: read the backend (also
  // after a reply of other than `length` bytes, `buffer` untouched).
  int32_t read(const std::shared_ptr<QvfsxInodeInfo>& inode, int64_t offset, int64_t length, char* buffer);
  // 0 when the call holds the slicelet's data (at least what the reader copies, at most the
  // call's length), the file size and the backend flag; -1 otherwise, the call untouched.
  int32_t read(const std::shared_ptr<QvfsxInodeInfo>& inode, const std::shared_ptr<QvfsxBlockletReaderReadCall>& call);
  // Waits up to 10 s for a ring, then caches every piece of the files on its node: 0, or -1 when
  // no ring appeared, the lock could not be had or a batch failed.
  int32_t cache(const std::shared_ptr<FileList>& files, const std::shared_ptr<QvfsxRequestHeaderProto>& header);
  // 0 when the status call was made on the node of the path (its outcome in `status` and in the
  // asking call's request object); -1 when no node could be chosen.
  int32_t getFileStatusFromSts(const std::shared_ptr<std::string>& path,
                               const std::shared_ptr<QvfsxCltStatusRequestProto>& request,
                               std::shared_ptr<std::string>& status, const std::shared_ptr<QvfsxClientCallBase>& call);
  int32_t getFileLinkStatusFromSts(const std::shared_ptr<std::string>& path,
                                   const std::shared_ptr<QvfsxCltLinkStatusRequestProto>& request,
                                   std::shared_ptr<std::string>& status,
                                   const std::shared_ptr<QvfsxClientCallBase>& call);

  // The hash key of the slicelet holding `offset` of the file `name`.
  static std::string hashKey(const std::shared_ptr<std::string>& name, int64_t offset);
  // The ring's node for a key; false without a ring or lock.
  bool nodeOf(const std::string& key, std::string& node) const;
  std::size_t nodesCount() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
};
