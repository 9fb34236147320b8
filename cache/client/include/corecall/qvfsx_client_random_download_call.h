// Reads one byte range of a cached blocklet, fixed at construction, from one storage node's
// transfer service (7) under the call's random id; no pre-read, no close. Each getBuffer sends
// one request into a fresh buffer, and gives 0 only when the caller's buffer holds every byte
// asked for (a short reply gives -1).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/qvfsx_cache_call_base.h"
#include "runtime/net/iobuf.h"

class QvoRpcClient;
class QvfsxReadCacheContext;

class QvfsxClientRandomDownloadCall : public QvfsxCacheCallBase {
 public:
  static constexpr int64_t kWaitSeconds = 5;

  // `location` as for QvfsxClientDownloadCall; `dataVerify` is sent as given. Sends nothing.
  QvfsxClientRandomDownloadCall(std::shared_ptr<QvfsxDistCacheEngine> engine,
                                std::shared_ptr<QvfsxReadCacheContext> context, Bytes blockletId, int64_t offset,
                                int64_t length, Bytes location, bool dataVerify);
  ~QvfsxClientRandomDownloadCall() override;

  // The range into `data`: 0, or -1 (logged).
  int32_t getBuffer(char* data);

  virtual Bytes prepareDownloadRequest();
  virtual void processBlockletReply(qvrt::net::IOBuf& data);
  void processError(int32_t code, Bytes message) override;
  void execute() override {}

  int32_t getPartitionId() const { return _partitionId; }

 private:
  std::shared_ptr<QvfsxReadCacheContext> _context;
  Bytes _blockletId;
  int64_t _offset;
  int64_t _length;
  bool _dataVerify;
  int32_t _partitionId = -1;
  std::shared_ptr<QvoRpcClient> _rpcClient;
  std::shared_ptr<qvrt::net::IOBuf> _received;
  int32_t _result = -1;
};
