// Settings of one RPC client: the server address list, the channel kind, time-outs, retry counts
// and the process-wide transport limits its initialisation writes. The RDMA settings other than
// the switch are kept for other components; the client itself does not read them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_options.h"

// Channel of an RPC client: one channel over the address text, or the active/standby channel
// over every listed address.
enum QvoRpcChannelType : int32_t {
  QVO_RPC_CHANNEL_SINGLE = 0,
  QVO_RPC_CHANNEL_ACTIVE_STANDBY = 1,
};

class QvoRpcClientOptions : public QvoOptions {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  QvoRpcClientOptions() = default;
  QvoRpcClientOptions(const QvoRpcClientOptions&) = default;  // the address string is shared
  QvoRpcClientOptions& operator=(const QvoRpcClientOptions&) = default;
  ~QvoRpcClientOptions() override = default;

  // Type name under which the repository finds the client's functions.
  virtual const char* type() const { return "QvoRpcClient"; }
  // The address text itself (null when unset); the client's identity is built from it.
  virtual StrPtr getCacheKey() const { return _rpcAddress; }

  const StrPtr& getRpcAddress() const { return _rpcAddress; }
  void setRpcAddress(StrPtr v) { _rpcAddress = std::move(v); }
  QvoRpcChannelType getChannelType() const { return _channelType; }
  void setChannelType(QvoRpcChannelType v) { _channelType = v; }
  bool isUseRdma() const { return _useRdma; }
  void setUseRdma(bool v) { _useRdma = v; }
  bool isRdmaTraceVerbose() const { return _rdmaTraceVerbose; }
  void setRdmaTraceVerbose(bool v) { _rdmaTraceVerbose = v; }
  const std::string& getRdmaRecvBlockType() const { return _rdmaRecvBlockType; }
  void setRdmaRecvBlockType(std::string v) { _rdmaRecvBlockType = std::move(v); }
  // The transport protocol by name; "name:parameter" hands the parameter to the protocol.
  const std::string& getProtocol() const { return _protocol; }
  void setProtocol(std::string v) { _protocol = std::move(v); }
  const std::string& getRdmaDevice() const { return _rdmaDevice; }
  void setRdmaDevice(std::string v) { _rdmaDevice = std::move(v); }
  int32_t getRdmaPreparedQpCnt() const { return _rdmaPreparedQpCnt; }
  void setRdmaPreparedQpCnt(int32_t v) { _rdmaPreparedQpCnt = v; }
  int32_t getRdmaMemPoolInitialSizeMb() const { return _rdmaMemPoolInitialSizeMb; }
  void setRdmaMemPoolInitialSizeMb(int32_t v) { _rdmaMemPoolInitialSizeMb = v; }
  int32_t getRdmaMemPoolIncreaseSizeMb() const { return _rdmaMemPoolIncreaseSizeMb; }
  void setRdmaMemPoolIncreaseSizeMb(int32_t v) { _rdmaMemPoolIncreaseSizeMb = v; }
  int32_t getRdmaMemPoolMaxRegions() const { return _rdmaMemPoolMaxRegions; }
  void setRdmaMemPoolMaxRegions(int32_t v) { _rdmaMemPoolMaxRegions = v; }
  // Channel initialisation is tried this many times plus one.
  int32_t getMaxInitRetry() const { return _maxInitRetry; }
  void setMaxInitRetry(int32_t v) { _maxInitRetry = v; }
  // A call is tried this many times plus one.
  int32_t getMaxRpcRetry() const { return _maxRpcRetry; }
  void setMaxRpcRetry(int32_t v) { _maxRpcRetry = v; }
  int32_t getMaxBodySize() const { return _maxBodySize; }
  void setMaxBodySize(int32_t v) { _maxBodySize = v; }
  // Milliseconds; the base of every back-off pause.
  int64_t getRetryInterval() const { return _retryInterval; }
  void setRetryInterval(int64_t v) { _retryInterval = v; }
  int64_t getTimeout() const { return _timeout; }
  void setTimeout(int64_t v) { _timeout = v; }
  int64_t getConnectionTimeout() const { return _connectionTimeout; }
  void setConnectionTimeout(int64_t v) { _connectionTimeout = v; }
  int64_t getSocketMaxUnwrittenBytes() const { return _socketMaxUnwrittenBytes; }
  void setSocketMaxUnwrittenBytes(int64_t v) { _socketMaxUnwrittenBytes = v; }
  // Connections of a channel for calls on the caller's thread, at most (beyond them calls go
  // through the I/O thread), and the milliseconds after which an idle one is closed (<= 0: never).
  int32_t getCallerThreadConnections() const { return _callerThreadConnections; }
  void setCallerThreadConnections(int32_t v) { _callerThreadConnections = v; }
  int64_t getCallerThreadIdleTimeout() const { return _callerThreadIdleTimeout; }
  void setCallerThreadIdleTimeout(int64_t v) { _callerThreadIdleTimeout = v; }

 private:
  StrPtr _rpcAddress;
  QvoRpcChannelType _channelType = QVO_RPC_CHANNEL_ACTIVE_STANDBY;
  bool _useRdma = false;
  bool _rdmaTraceVerbose = false;
  std::string _rdmaRecvBlockType = "default";
  std::string _protocol = "baidu_std";
  std::string _rdmaDevice;
  int32_t _rdmaPreparedQpCnt = 1024;
  int32_t _rdmaMemPoolInitialSizeMb = 1024;
  int32_t _rdmaMemPoolIncreaseSizeMb = 1024;
  int32_t _rdmaMemPoolMaxRegions = 4;
  int32_t _maxInitRetry = 5;
  int32_t _maxRpcRetry = 3;
  int32_t _maxBodySize = 268435456;
  int64_t _retryInterval = 500;
  int64_t _timeout = 60000;
  int64_t _connectionTimeout = 60000;
  int64_t _socketMaxUnwrittenBytes = 268435456;
  int32_t _callerThreadConnections = 32;
  int64_t _callerThreadIdleTimeout = 30000;
};
