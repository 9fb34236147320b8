// The HTTP client of the namespace service. With an address list (HA mode) it keeps an address
// book shared by every request of the client, sends each request to the current address, and on
// a standby (502) or unreachable node moves on to the leader the node names (only when that
// leader is an address of the book) or to the next address. Every send step fetches credentials,
// prepares and signs the request and hands it to the retrying base client.
//
// Pauses (after an unreachable node, and when every address has been tried) block only the
// requesting thread; the address lock is never held across them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/http/qvo_http_client.h"

class QvoAuthCredentialsProvider;
class QvoAuthCredentialsProviderOptions;
class QvfsHttpRequest;
class QvfsHttpResponse;

class QvfsHttpClient : public QvoHttpClient {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using AddressSet = std::set<std::string>;
  using PauseFunc = std::function<void(int64_t millis)>;

  class Registrator {
   public:
    Registrator();
  };

  QvfsHttpClient();
  ~QvfsHttpClient() override;

  // Repository functions of the type "QvfsHttpClient".
  static std::shared_ptr<QvoHttpClient> create(std::shared_ptr<QvoHandleCtx> ctx,
                                               std::shared_ptr<QvoHttpClientOptions> options);
  // "TYPE:Qvfs" and, when the options have one, ";" and their cache key.
  static std::string identify(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options);

  void init(std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoHttpClientOptions> options) override;
  // Blocks until done; the outcome (a file-system status) is in the reply.
  void sendRequest(std::shared_ptr<QvoHttpRequest> request, std::shared_ptr<QvoHttpResponse> response) override;
  // One send step: credentials, preparation, the base client's retrying send, the status read.
  qvrt::coro::Lazy<void> asyncSendRequest(std::shared_ptr<QvoHttpRequest> request,
                                          std::shared_ptr<QvoHttpResponse> response) override;
  bool shouldRetry(std::shared_ptr<QvoStatus> status) override;
  qvrt::coro::Lazy<void> asyncRefreshRequest(std::shared_ptr<QvoHttpRequest> request,
                                             std::shared_ptr<QvoStatus> status) override;
  bool mayReplay(QvoHttpRequest& request, QvoHttpResponse& response) override;

  // ---- address book
  void initAddressList(const StrPtr& list);
  void getCurrentAddressInfo(StrPtr& address, int32_t& count);
  // The address to try after the current one failed for a request that has left `excluded`.
  // When every address is excluded the book is rebuilt, `excluded` emptied and one retry
  // interval paused (after the lock is released).
  StrPtr getNextAddress(AddressSet& excluded);
  void confirmLeaderAddress(const StrPtr& leader);
  // After a request timed out at `address`: when it is still the current address, later requests
  // go to the next one. Requests that time out there together move the book once.
  void leaveAddress(const StrPtr& address);
  virtual void refreshAddressList();
  // The book in order (for inspection).
  std::vector<std::string> getAddresses();

  // ---- reply tests
  virtual StrPtr parseLeaderHint(const std::shared_ptr<QvfsHttpResponse>& response, const AddressSet& excluded);
  virtual StrPtr getLeaderHintFromString(const char* text, int64_t length);
  // An IPv4 address and port of the book, not excluded, not 0.0.0.0:0.
  virtual bool checkLeaderHintValid(const StrPtr& hint, const AddressSet& excluded);
  virtual bool isStandbyError(const std::shared_ptr<QvfsHttpResponse>& response);
  // Unreachable (2001), or a time-out before anything was sent (connecting).
  virtual bool isHostDownError(const std::shared_ptr<QvfsHttpResponse>& response);
  // A time-out after the request was sent: the node may be hung, and may have acted on it.
  virtual bool isRequestTimeoutError(const std::shared_ptr<QvfsHttpResponse>& response);

  bool isHaMode() const { return _haMode; }
  // Replaces the blocking pause (default: sleep of the calling thread).
  void setPause(PauseFunc pause) { _pause = std::move(pause); }
  // Namespace changes that are never sent twice once they may have reached the service.
  static bool isReplayUnsafe(const std::string& requestType);

 private:
  bool prepare(QvfsHttpRequest& request, QvfsHttpResponse& response);
  void warnPlainToken(const QvfsHttpRequest& request);
  void pause();

  std::shared_ptr<QvoAuthCredentialsProviderOptions> _providerOptions;
  std::shared_ptr<QvoAuthCredentialsProvider> _provider;
  bool _haMode = false;
  StrPtr _addressListText;
  std::shared_mutex _addressLock;
  std::vector<StrPtr> _addresses;
  std::unordered_map<std::string, int32_t> _positions;
  int32_t _addressCount = 0;
  int32_t _leaderSlot = 0;
  int32_t _currentPosition = 0;
  PauseFunc _pause;
  std::atomic<bool> _plainTokenWarned{false};

  static inline Registrator _registrator;
};
