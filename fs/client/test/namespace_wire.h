// Test support: namespace requests built and prepared the way the client does, and their wire
// form as the fake service's verifiers read it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/http/qvfs_http_request.h"
#include "core/qvo_auth_credentials.h"
#include "testing/fake_http_server.h"

namespace nswire {

inline QvoSharedString str(const std::string& s) { return std::make_shared<std::string>(s); }

// A test changes the fields it is about and keeps the rest; the fixed time makes signatures
// repeatable.
struct RequestSpec {
  int32_t signerVersion = 0;
  bool pathStyle = false;
  bool https = false;
  std::string endpoint = "ns.example";
  std::string bucket = "b";
  std::string region = "r1";
  std::string service = "wyke";
  std::string accessKeyId = "AK";
  std::string secret = "SK";
  std::string token;
  int64_t time = 1710028799;  // 2024-03-09 23:59:59 UTC
  bool withCredentials = true;
  bool addDfs = true;
};

// Sets the fields and stops there: the caller adds headers and body and then runs the preparation,
// which signs.
inline std::shared_ptr<QvfsHttpRequest> makeRequest(const RequestSpec& spec) {
  auto r = std::make_shared<QvfsHttpRequest>();
  r->setEndpoint(str(spec.endpoint));
  r->setBucket(str(spec.bucket));
  r->setRegion(str(spec.region));
  r->setService(str(spec.service));
  r->setSignerVersion(spec.signerVersion);
  r->setSecondLevelDomain(spec.pathStyle);
  r->setEnableHttps(spec.https);
  if (spec.withCredentials) {
    r->setAuthCredentials(std::make_shared<QvoAuthCredentials>(str(spec.accessKeyId), str(spec.secret),
                                                               str(spec.token)));
  }
  // The empty value makes the sub-resource appear in the URL as a bare name.
  if (spec.addDfs) r->addQueryParam("dfs", str(""));
  // Copied so that the clock does not refer to spec, which may be gone by the time the request is
  // signed.
  const int64_t t = spec.time;
  r->setSignClock([t] { return t; });
  return r;
}

// The request as it goes over the wire: method, target of the URL, every header and the Host.
inline qvo::testing::FakeHttpRequest toWire(QvfsHttpRequest& request) {
  qvo::testing::FakeHttpRequest wire;
  wire.method = qvoHttpMethodToString(request.getMethod());
  // Without a URL, as before preparation, this is empty and the target becomes a single slash.
  const std::string url = request.getUrl() ? *request.getUrl() : std::string();
  const size_t scheme = url.find("://");
  // Starts behind the :// so that its slashes are not taken for the path. For a URL that ends in
  // b.ns.example/?dfs the target is /?dfs, the path / and the query dfs.
  const size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  wire.target = slash == std::string::npos ? "/" : url.substr(slash);
  const size_t q = wire.target.find('?');
  wire.path = wire.target.substr(0, q);
  wire.query = q == std::string::npos ? std::string() : wire.target.substr(q + 1);
  for (const auto& [name, value] : request.getHeaders()) wire.headers.add(name, value ? *value : "");
  if (auto host = request.getHost()) wire.headers.add("Host", *host);
  if (auto body = request.getBody()) wire.body = *body;
  return wire;
}

}  // namespace nswire
