// Carries one batch cache command (storage 2014) to one storage node: the caller sets the
// encoded command and the node's address, and reads the reply bytes unread by the call.
#pragma once

#include <memory>

#include "client/qvfsx_cache_call_base.h"

class QvfsxClientBatchCacheFileletCall : public QvfsxCacheCallBase {
 public:
  explicit QvfsxClientBatchCacheFileletCall(std::shared_ptr<QvfsxCacheEngineClients> engine);

  void setAddress(Bytes address) { _address = std::move(address); }
  const Bytes& getAddress() const { return _address; }
  // Through the engine's storage client of the address (made on first use); returns once the
  // call has completed. Without an address or engine: 13008, nothing sent.
  void execute() override;
  void processReply(Bytes bytes) override;
  // WARNING "Received batch cache reply with error <message>".
  void processError(int32_t code, Bytes message) override;

 private:
  Bytes _address;
};
