// The status (storage 2016) and link status (2017) of a hash-ring file, asked from the storage
// node that owns the path: the client's own status request goes out unchanged, and the reply's
// status comes back as the bytes of a filelet status, unparsed. A reply without status is no
// error; one that does not decode fails with 13006 "Failed to parse filelet status reply".
#pragma once

#include <cstdint>
#include <memory>

#include "client/qvfsx_cache_call_base.h"

class QvfsxCltStatusRequestProto;
class QvfsxCltLinkStatusRequestProto;

class QvfsxClientDhtStatusCallBase : public QvfsxCacheCallBase {
 public:
  // Through the engine's storage client of the node; returns once the call has completed.
  void execute() override;
  void processReply(Bytes bytes) override;
  // Null before a reply, after an error, or when the reply had no status.
  Bytes getDHTStatus() const { return _dhtStatus; }
  const Bytes& getAddress() const { return _address; }

 protected:
  QvfsxClientDhtStatusCallBase(std::shared_ptr<QvfsxCacheEngineClients> engine, int32_t methodId, Bytes request,
                               Bytes address);

 private:
  Bytes _address;
  Bytes _dhtStatus;
};

class QvfsxClientGetDHTStatusCall : public QvfsxClientDhtStatusCallBase {
 public:
  QvfsxClientGetDHTStatusCall(std::shared_ptr<QvfsxCacheEngineClients> engine,
                              const std::shared_ptr<QvfsxCltStatusRequestProto>& request, Bytes address);
};

class QvfsxClientGetDHTLinkStatusCall : public QvfsxClientDhtStatusCallBase {
 public:
  QvfsxClientGetDHTLinkStatusCall(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                  const std::shared_ptr<QvfsxCltLinkStatusRequestProto>& request, Bytes address);
};
