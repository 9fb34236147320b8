// Shared pieces of the tests that send through the namespace HTTP client: a steerable credential
// provider, a three-node fake service with a pinned clock, and request helpers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/auth/qvo_auth_credentials_options.h"
#include "core/auth/qvo_auth_credentials_provider.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/http/qvfs_http_client.h"
#include "core/http/qvfs_http_options.h"
#include "core/meta/qvfs_namespace_messages.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_store_core.h"
#include "runtime/coro/lazy.h"
#include "testing/fake_namespace_service.h"

namespace nsha {

inline std::shared_ptr<std::string> str(const std::string& s) { return std::make_shared<std::string>(s); }

// Used both as the service's clock and as the time requests are signed with. The two have to
// agree, or a signature would carry another time than the service's own.
constexpr int64_t kNowSeconds = 1710028799;

// An empty token means a key without one; getCredentials then passes a null pointer, not an empty
// text.
struct Key {
  std::string id, secret, token;
};

// Hands out keys[i]; a forced update moves to the next key (the last one stays). Can fail.
class TestProvider : public QvoAuthCredentialsProvider {
 public:
  // `keys` needs at least one entry, since getCredentials reads keys_[index_] without a check.
  TestProvider(bool sts, std::vector<Key> keys) : sts_(sts), keys_(std::move(keys)) {}
  void init(std::shared_ptr<QvoHandleCtx>, std::shared_ptr<QvoAuthCredentialsProviderOptions>) override {}
  // A call is counted first and may then fail, so a failed fetch raises fetches() but neither
  // forced() nor the key index. With keys A and B, a plain fetch gives A, a forced one B, and
  // another forced one B again: fetches() is 3 and forced() is 2.
  std::shared_ptr<QvoAuthCredentials> getCredentials(std::shared_ptr<QvoHandleCtx> ctx,
                                                     std::shared_ptr<QvoAuthCredentialsOptions> options) override {
    std::lock_guard<std::mutex> lock(m_);
    ++fetches_;
    if (fail_) {
      ctx->setError(23005, "credential source unavailable");
      return nullptr;
    }
    // Null options count as a plain fetch.
    if (options && options->isForceUpdate()) {
      ++forced_;
      if (index_ + 1 < keys_.size()) ++index_;
    }
    const Key& k = keys_[index_];
    return std::make_shared<QvoAuthCredentials>(str(k.id), str(k.secret), k.token.empty() ? nullptr : str(k.token));
  }
  // Runs the synchronous version in the coroutine, so both paths share the counters and the key
  // index. The mutex is released before co_return hands over the result and is never held across a
  // suspension.
  qvrt::coro::Lazy<std::shared_ptr<QvoAuthCredentials>> asyncGetCredentials(
      std::shared_ptr<QvoHandleCtx> ctx, std::shared_ptr<QvoAuthCredentialsOptions> options) override {
    co_return getCredentials(ctx, options);
  }
  bool isSts() override { return sts_; }
  int forced() const { return forced_.load(); }
  int fetches() const { return fetches_.load(); }
  void setFail(bool fail) {
    std::lock_guard<std::mutex> lock(m_);
    fail_ = fail;
  }

 private:
  bool sts_;
  std::vector<Key> keys_;
  std::mutex m_;
  size_t index_ = 0;
  bool fail_ = false;
  std::atomic<int> forced_{0};
  std::atomic<int> fetches_{0};
};

class TestProviderOptions : public QvoAuthCredentialsProviderOptions {
 public:
  TestProviderOptions(std::string id, std::shared_ptr<TestProvider> provider)
      : id_(std::move(id)), provider_(std::move(provider)) {
    // The initialiser of a static local runs once per process, even when threads construct options
    // at the same time, so the provider type is registered a single time however many options are
    // made.
    static const bool registered = [] {
      auto repository = QvoStoreCore::getInstance().getCloudAuthService()->getCloudAuthRepository();
      repository->registerIdentityFunc("NSHATEST", [](auto, auto o) { return *o->getCacheKey(); });
      repository->registerCreateFunc("NSHATEST", [](auto, std::shared_ptr<QvoAuthCredentialsProviderOptions> o)
                                                     -> std::shared_ptr<QvoAuthCredentialsProvider> {
        // Gives back the provider the test already holds, not a new one. That is how setFail and
        // the counters act on the provider the client uses.
        auto options = std::dynamic_pointer_cast<TestProviderOptions>(o);
        return options ? options->provider_ : nullptr;
      });
      return true;
    }();
    (void)registered;
  }
  std::string type() const override { return "NSHATEST"; }
  std::string getProviderType() const override { return "NSHATEST"; }
  // This is also the identity that the registered function returns. Options with the same id look
  // the same to the credential repository, so a test that needs a provider of its own needs an id
  // of its own.
  std::shared_ptr<std::string> getCacheKey() const override { return str("NSHATEST:" + id_); }

 private:
  std::string id_;
  std::shared_ptr<TestProvider> provider_;
};

// The counter makes the ids differ. As the function is inline, the files of one program that
// include this header share a single `n`.
inline std::string uniqueId() {
  static std::atomic<int> n{0};
  return std::to_string(n.fetch_add(1)) + "-" + std::to_string(reinterpret_cast<uintptr_t>(&n));
}

// Three nodes (node 0 leads), key AK/SK, the service clock pinned.
inline qvo::testing::FakeNamespaceService::Options serviceOptions(size_t nodes = 3) {
  qvo::testing::FakeNamespaceService::Options o;
  o.nodes = nodes;
  o.keys = {{"AK", "SK", "", std::nullopt}};
  // The service counts in milliseconds, the signing clock in seconds, hence the factor.
  o.clockMs = [] { return kNowSeconds * 1000; };
  return o;
}

// Options of an HA client over the service's addresses; retries without back-off.
inline std::shared_ptr<QvfsHttpOptions> haOptions(const std::string& addresses,
                                                  std::shared_ptr<QvoAuthCredentialsProviderOptions> provider,
                                                  int32_t retryCount = 3) {
  // The .invalid domain is reserved and never resolves, so the client can reach the service only
  // through the addresses set on the next line.
  auto o = std::make_shared<QvfsHttpOptions>(str("ns.invalid"), std::move(provider));
  o->setHttpAddress(str(addresses));
  o->setRetryCount(retryCount);
  o->setRetryInterval(0);
  o->setTimeout(10000);
  o->setConnectionGroup(str(uniqueId()));
  o->setString("test.client", uniqueId());  // a client of its own
  return o;
}

// The defaults are the key pair that serviceOptions accepts; pass another secret to get a request
// signed with the wrong key.
inline std::shared_ptr<QvoAuthCredentialsProviderOptions> staticKeys(const std::string& id = "AK",
                                                                     const std::string& secret = "SK") {
  return std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(str(id), str(secret));
}

// A client made directly (not cached), with pauses counted instead of slept.
struct Client {
  std::shared_ptr<QvfsHttpClient> client;
  std::shared_ptr<std::atomic<int>> pauses = std::make_shared<std::atomic<int>>(0);
};

// `client` stays null when creation fails or gives another type, so a test should check it before
// use. The pause function holds its own reference to the counter, which therefore stays valid when
// the Client struct is copied or gone before the HTTP client.
inline Client makeClient(const std::shared_ptr<QvfsHttpOptions>& options) {
  Client c;
  auto ctx = std::make_shared<QvoHandleCtx>();
  c.client = std::dynamic_pointer_cast<QvfsHttpClient>(QvfsHttpClient::create(ctx, options));
  if (c.client) {
    auto pauses = c.pauses;
    c.client->setPause([pauses](int64_t) { pauses->fetch_add(1); });
  }
  return c;
}

// Builds a signed-request object with the fields the service checks. prepareRequest comes last,
// after the fields and the header have been set.
template <class Request>
std::shared_ptr<Request> request(const std::string& path) {
  auto r = std::make_shared<Request>();
  r->setBucket(str("bucket"));
  r->setPath(str(path));
  r->setSignerVersion(4);
  r->setService(str("vos"));
  r->setSignClock([] { return kNowSeconds; });
  r->setRequestUser(str("alice"));
  // arrived() counts requests by this header, so a request built without it would be missing from
  // that count.
  r->setHeader("x-vos-hdfs-extend-field", r->getRequestType());
  r->prepareRequest();
  return r;
}

// The response is returned whether or not the request succeeded, so the caller has to look at its
// status.
inline std::shared_ptr<QvfsGetFileInfoResponse> getFileInfo(QvfsHttpClient& client, const std::string& path = "/") {
  auto rsp = std::make_shared<QvfsGetFileInfoResponse>();
  client.sendRequest(request<QvfsGetFileInfoRequest>(path), rsp);
  return rsp;
}

// Counts what the service logged as handled; use arrived() when requests that were cut off earlier
// matter as well.
inline size_t countOf(const qvo::testing::FakeNamespaceService& ns, size_t node, const std::string& type) {
  return ns.logOfType(node, type).size();
}

// Requests of `requestType` that reached node `node`, also those cut off before the service handled
// them (which its request log never shows).
inline size_t arrived(qvo::testing::FakeNamespaceService& ns, const std::string& requestType, size_t node = 0) {
  size_t n = 0;
  for (const auto& e : ns.server(node).journal()) {
    if (e.headers.get("x-vos-hdfs-extend-field") == requestType) ++n;
  }
  return n;
}

}  // namespace nsha
