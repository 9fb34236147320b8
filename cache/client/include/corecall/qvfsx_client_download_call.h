// Reads byte ranges of cached blocklets from one storage node's transfer service, one RPC per
// range (5) under the call's random id, and closes the node's download stream of that id (6) at
// the end. A reader asks for a range with getBuffer and may pre-read the range it expects next,
// which a later getBuffer of the same blocklet index and offset takes without a request.
//
// getBuffer gives 0 only when the caller's buffer holds every byte asked for: a reply or a held
// pre-read with fewer bytes gives -1 (the reader then reads elsewhere), as do a reply longer than
// its download asked and a failed or unsent download. After a -1 the reader closes the call and
// uses another.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "client/qvfsx_cache_call_base.h"
#include "runtime/net/iobuf.h"

class QvoRpcClient;
class QvfsxReadCacheContext;

class QvfsxClientDownloadCall : public QvfsxCacheCallBase {
 public:
  static constexpr int64_t kWaitSeconds = 5;
  static constexpr int64_t kCloseWaitSeconds = 3;

  // `location` is "address[#partition]"; the RPC client of the address comes from the engine's
  // transfer client (none: every download fails). Sends nothing.
  QvfsxClientDownloadCall(std::shared_ptr<QvfsxCacheEngineClients> engine, Bytes location,
                          std::shared_ptr<QvfsxReadCacheContext> context);
  ~QvfsxClientDownloadCall() override;

  // `length` bytes of the blocklet from `offset` into `data`: 0, or -1 (logged).
  int32_t getBuffer(int32_t blockletIndex, const Bytes& blockletId, int64_t offset, int64_t length, char* data);
  // Downloads the range now and holds it for the getBuffer of the same index and offset.
  void preRead(int32_t blockletIndex, const Bytes& blockletId, int64_t offset, int64_t length);
  // Closes the node's download stream; failures are only logged.
  void close();

  // The request of the range being downloaded (built afresh for every download).
  virtual Bytes prepareDownloadRequest();
  // The data of a download: swapped into the receive buffer.
  virtual void processBlockletReply(qvrt::net::IOBuf& data);
  // The close succeeded.
  void processReply(Bytes bytes) override;
  // A download or the close failed; the code is only logged.
  void processError(int32_t code, Bytes message) override;
  // Does nothing: the call is driven by getBuffer, preRead and close.
  void execute() override {}

  int32_t getPartitionId() const { return _partitionId; }
  const std::shared_ptr<QvoRpcClient>& getRpcClient() const { return _rpcClient; }
  // The length of the range being downloaded: a longer reply is refused.
  int64_t getAskedLength() const { return _heldLength; }

 private:
  enum class Step { kDownload, kClose };

  void doDownload(int32_t blockletIndex, const Bytes& blockletId, int64_t offset, int64_t length);
  // Consumes the signal of the last step, if one is pending; `seconds` < 0 waits without limit.
  void consumeSignal(int64_t seconds);
  void signal();

  std::shared_ptr<QvfsxReadCacheContext> _context;
  bool _dataVerify = true;
  int32_t _partitionId = -1;
  std::shared_ptr<QvoRpcClient> _rpcClient;
  std::shared_ptr<qvrt::net::IOBuf> _received;
  int32_t _heldIndex = -1;
  Bytes _heldId;
  int64_t _heldOffset = -1;
  int64_t _heldLength = -1;
  Step _step = Step::kDownload;
  int32_t _result = -1;
  bool _pending = false;  // a step raised the signal and no wait has taken it yet
};
