// What the benchmarks of the namespace-service client share: shared strings, and the HTTP options
// of a client of a fake namespace service (its test keys, its nodes' addresses).
#pragma once

#include <memory>
#include <string>

#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/http/qvfs_http_options.h"
#include "testing/fake_namespace_service.h"

inline std::shared_ptr<std::string> text(const std::string& s) { return std::make_shared<std::string>(s); }

// A client of `ns` signing with its "AK"/"SK" test keys.
inline std::shared_ptr<QvfsHttpOptions> fakeServiceOptions(const qvo::testing::FakeNamespaceService& ns) {
  auto o = std::make_shared<QvfsHttpOptions>(
      text("ns.invalid"), std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(text("AK"), text("SK")));
  o->setHttpAddress(text(ns.addressList()));
  return o;
}

// The options of namespace calls on "bucket": no retries, a minute's time-out.
inline std::shared_ptr<QvfsHttpOptions> fakeServiceCallOptions(const qvo::testing::FakeNamespaceService& ns) {
  auto o = fakeServiceOptions(ns);
  o->setBucket(text("bucket"));
  o->setService(text("vos"));
  o->setRetryCount(0);
  o->setTimeout(60000);
  return o;
}
