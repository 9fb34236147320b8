// Asks the namespace service (2011) for the storage nodes a new cache copy of a file should go
// to, offering a preferred node. The answer is one text of node addresses joined by ";".
#pragma once

#include <memory>

#include "client/qvfsx_cache_call_base.h"

class QvfsxRequestHeaderProto;

class QvfsxCacheProxyNodesCall : public QvfsxCacheCallBase {
 public:
  // Builds the request at once; a null preferred address leaves the field out. The excluded
  // addresses are never sent.
  QvfsxCacheProxyNodesCall(std::shared_ptr<QvfsxCacheEngineClients> engine,
                           const std::shared_ptr<QvfsxRequestHeaderProto>& header, Bytes preferredAddress);

  // Through the engine's namespace client; returns once the call has completed.
  void execute() override;
  // Keeps the reply's addresses when it decodes (a reply that does not leaves them as they were).
  void processReply(Bytes bytes) override;
  // Null before a reply decoded, or when it had no addresses.
  Bytes getNodeAddresses() const;

 private:
  Bytes _nodeAddresses;
};
