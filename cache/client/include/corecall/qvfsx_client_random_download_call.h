// Reads one byte range of a cached blocklet, fixed at construction, from one storage node's
// transfer service (7) under the call's random id; no pre-read, no close. Each getBuffer sends
// one request, a reply of the length asked received straight into the caller's buffer where the
// transport can (else into a fresh buffer and copied), and gives 0 only when the caller's buffer
// holds every byte asked for (a short or a longer reply gives -1 and leaves the buffer alone; a
// failure part-way through a reply received in place may leave part of it there).
#pragma once

#include <cstddef>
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
  QvfsxClientRandomDownloadCall(std::shared_ptr<QvfsxCacheEngineClients> engine,
                                std::shared_ptr<QvfsxReadCacheContext> context, Bytes blockletId, int64_t offset,
                                int64_t length, Bytes location, bool dataVerify);
  ~QvfsxClientRandomDownloadCall() override;

  // The range into `data`: 0, or -1 (logged).
  int32_t getBuffer(char* data);

  virtual Bytes prepareDownloadRequest();
  virtual void processBlockletReply(qvrt::net::IOBuf& data);
  // The reply's data, `bytes` of it, went straight to the buffer of the running getBuffer.
  virtual void processPlacedReply(std::size_t bytes);
  // The buffer of the running getBuffer and the bytes asked for (null outside one).
  char* getTarget() const { return _target; }
  std::size_t getTargetSize() const { return _target != nullptr && _length > 0 ? static_cast<std::size_t>(_length) : 0; }
  void processError(int32_t code, Bytes message) override;
  void execute() override {}

  int32_t getPartitionId() const { return _partitionId; }
  // The length of the range: a longer reply is refused.
  int64_t getAskedLength() const { return _length; }

 private:
  std::shared_ptr<QvfsxReadCacheContext> _context;
  Bytes _blockletId;
  int64_t _offset;
  int64_t _length;
  bool _dataVerify;
  int32_t _partitionId = -1;
  std::shared_ptr<QvoRpcClient> _rpcClient;
  std::shared_ptr<qvrt::net::IOBuf> _received;
  char* _target = nullptr;
  std::size_t _placed = 0;
  int32_t _result = -1;
};
