// Asks the namespace service (1005) where the cached blocklets [start index, end index) of one
// file lie. A reply is taken only when it parses and answers exactly end - start blocklets,
// entry k standing for blocklet start + k; otherwise the call fails with 13006 "Failed to parse
// blocklet reply" and has no list.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/qvfsx_cache_call_base.h"

class QvfsxRequestHeaderProto;
class QvfsxSimpleBlockletInfoProto;

class QvfsxCacheAskBlockletsCall : public QvfsxCacheCallBase {
 public:
  using BlockletList = std::vector<std::shared_ptr<QvfsxSimpleBlockletInfoProto>>;

  // Builds the request: the header's encoding, the blob id and the range (-1 is not written:
  // it is the table's default).
  QvfsxCacheAskBlockletsCall(std::shared_ptr<QvfsxCacheEngineClients> engine, Bytes blobId, int32_t startIndex,
                             int32_t endIndex, const std::shared_ptr<QvfsxRequestHeaderProto>& header);

  // Through the engine's namespace client; returns once the call has completed.
  void execute() override;
  void processReply(Bytes bytes) override;
  // The answer, null unless the call succeeded. Entries stay valid after the call is gone.
  std::shared_ptr<BlockletList> getBlocklets() const;

 private:
  Bytes _blobId;
  int32_t _startIndex;
  int32_t _endIndex;
  std::shared_ptr<BlockletList> _blocklets;
};
