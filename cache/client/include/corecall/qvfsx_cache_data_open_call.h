// Opens one file for data caching at the namespace service (3019): the request carries the
// caller's header, the inode's name as path and the inode as a filelet status; the reply's status
// becomes a new inode. A reply that does not decode, has no status or a status without its inode
// fails with 13006 "Failed to parse data cache open reply".
#pragma once

#include <memory>

#include "client/qvfsx_cache_call_base.h"

class QvfsxInodeInfo;
class QvfsxRequestHeaderProto;

class QvfsxCacheDataOpenCall : public QvfsxCacheCallBase {
 public:
  // Builds the request now: later changes to the inode are not sent.
  QvfsxCacheDataOpenCall(std::shared_ptr<QvfsxCacheEngineClients> engine, const std::shared_ptr<QvfsxInodeInfo>& inode,
                         const std::shared_ptr<QvfsxRequestHeaderProto>& header);

  // Through the engine's namespace client; returns once the call has completed.
  void execute() override;
  void processReply(Bytes bytes) override;
  // The inode of the reply; null unless the call succeeded.
  std::shared_ptr<QvfsxInodeInfo> getInfo() const { return _info; }

 private:
  std::shared_ptr<QvfsxInodeInfo> _info;
};
