// Writes the blocklets of one file into the cache of one storage node over its transfer service:
// one request per part (3), its attachment the part's bytes followed by the encoded
// QvfsxStsTransmitBlockletRequest footer and the footer's length as six digits, and a final close
// (4). Every request carries the call's random id, in the envelope and in the footer: the node
// ties the parts and the close together by it. The node answers each with the partition infos of
// the blocklets it stored.
//
// A failure sticks: once a part or the close failed, getErrCode stays non-zero whatever later
// requests give (a later failure replaces code and message). A part that cannot be sent as asked
// fails with 13006 and nothing is sent: its page is gone or shorter than the part
// ("Failed to transmit due to IOBuffer page failure"), or its offset or length does not fit the
// footer's 32-bit fields ("Failed to transmit: offset or length exceeds 32 bits"). The frame's
// data region holds exactly the part's `length` bytes of the page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/qvfsx_cache_call_base.h"
#include "runtime/net/iobuf.h"

class QvoRpcClient;
class QvfsxInodeInfo;
class QvfsxWriteCacheContext;
struct QvfsxCacheWriteRequest;
class QvfsxBlockletPartitionInfosProto;

class QvfsxCacheTransmitCall : public QvfsxCacheCallBase {
 public:
  // The RPC client of `address` comes from the engine's transfer client (none: every request
  // fails with 13006). Sends nothing.
  QvfsxCacheTransmitCall(std::shared_ptr<QvfsxCacheEngineClients> engine, std::shared_ptr<QvfsxWriteCacheContext> context,
                         Bytes address);
  ~QvfsxCacheTransmitCall() override;

  // Sends one part and returns when the node answered or the request failed; the request (and
  // so its buffer) is not kept.
  void transmitBlocklet(std::shared_ptr<QvfsxCacheWriteRequest> request);
  // Closes the transmit stream; returns when the node answered or the request failed.
  void close();

  // Bytes a frame sends uncopied, in order, in front of the bytes appended to its buffer; `owner`
  // keeps them.
  struct LentData {
    std::shared_ptr<const void> owner;
    std::vector<std::string_view> pieces;
  };
  // The frame of the current part: the part's bytes, lent from its page (or its pieces) into
  // `lent`, then the footer and its length appended to `out` (nothing at all when its data cannot
  // be had). An override may put the whole frame in `out` and lend nothing.
  virtual void prepareTransmitRequest(qvrt::net::IOBuf& out, LentData& lent);
  // The encoded QvfsxStsCloseTransmitRequest.
  virtual Bytes prepareCloseRequest();
  // The partition infos of the reply (null when they do not decode); the reply is kept; an
  // earlier failure stays.
  void processReply(Bytes bytes) override;
  void processError(int32_t code, Bytes message) override;
  void execute() override {}

  // Of the latest reply; null before one and after one that does not decode.
  std::shared_ptr<QvfsxBlockletPartitionInfosProto> getParitionInfos() const;
  const Bytes& getAddress() const { return _address; }

 private:
  enum State : int32_t { kNone = 0, kTransmit = 1, kClose = 2 };

  // What keeps the part's bytes (its page, or the owner of its pieces) and, in `pieces`, the
  // bytes; null after failing the call.
  std::shared_ptr<const void> partData(std::vector<std::string_view>& pieces);

  std::shared_ptr<QvfsxInodeInfo> _fileletStatus;
  Bytes _address;
  std::shared_ptr<QvfsxWriteCacheContext> _context;
  std::shared_ptr<QvfsxCacheWriteRequest> _writeRequest;
  std::shared_ptr<QvoRpcClient> _rpcClient;
  State _state = kNone;
  std::shared_ptr<QvfsxBlockletPartitionInfosProto> _partitionInfos;
  // The current part's bytes and what keeps them, fetched before it is sent.
  std::shared_ptr<const void> _partOwner;
  std::vector<std::string_view> _pieces;
};
