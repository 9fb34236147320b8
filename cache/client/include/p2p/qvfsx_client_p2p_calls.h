// The two calls of peer-to-peer reading. The tracking call asks a tracker (storage 3001) which
// peers hold which blocklets of one object, telling it which blocklets this client holds and
// which peers failed it, and turns the answer into a distribution table. The request call asks
// one peer (client 1001) for one blocklet; its response is the blocklet's bytes. Both are sent
// synchronously through the engine's per-address clients: `execute` returns with the outcome
// recorded and the waiter signalled.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "client/qvfsx_cache_call_base.h"
#include "p2p/qvfsx_p2p_object.h"

class QvfsxDistCacheEngine;

class QvfsxClientP2PTrackingCall : public QvfsxCacheCallBase {
 public:
  using AddressList = std::list<std::shared_ptr<std::string>>;
  using NoDataMap = std::map<int64_t, std::shared_ptr<AddressList>>;

  static constexpr int32_t kMethodId = 3001;

  QvfsxClientP2PTrackingCall(std::shared_ptr<QvfsxDistCacheEngine> engine, std::shared_ptr<std::string> tracker,
                             P2PObject object);
  ~QvfsxClientP2PTrackingCall() override = default;

  // Shared, not copied; a null argument keeps the current (empty) one.
  void setNoConnectionAddresses(std::shared_ptr<AddressList> list) {
    if (list) _noConnections = std::move(list);
  }
  void setNoDataAddresses(std::shared_ptr<NoDataMap> map) {
    if (map) _noData = std::move(map);
  }
  void execute() override;
  // A reply that does not decode: 13007 "P2P Tracking reply is corrupted.", no table.
  void processReply(Bytes bytes) override;
  // Null unless a reply was decoded.
  std::shared_ptr<P2PDistTable> getResult() const { return _result; }

 private:
  std::shared_ptr<QvfsxDistCacheEngine> _distEngine;  // the manager's engine
  std::shared_ptr<std::string> _tracker;
  P2PObject _object;
  std::shared_ptr<AddressList> _noConnections = std::make_shared<AddressList>();
  std::shared_ptr<NoDataMap> _noData = std::make_shared<NoDataMap>();
  std::shared_ptr<P2PDistTable> _result;
};

class QvfsxClientP2PRequestCall : public QvfsxCacheCallBase {
 public:
  static constexpr int32_t kMethodId = 1001;

  QvfsxClientP2PRequestCall(std::shared_ptr<QvfsxDistCacheEngine> engine, std::shared_ptr<std::string> peer,
                            P2PObject object, int64_t offset);
  ~QvfsxClientP2PRequestCall() override = default;

  // Only a host:port peer address is asked (11002 otherwise, nothing sent).
  void execute() override;
  const std::shared_ptr<std::string>& getAddress() const { return _peer; }

 private:
  std::shared_ptr<QvfsxDistCacheEngine> _distEngine;  // the manager's engine
  std::shared_ptr<std::string> _peer;
  P2PObject _object;
  int64_t _offset;
};
