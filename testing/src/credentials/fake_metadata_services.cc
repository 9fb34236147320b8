/*
 * Serves canned credentials over local HTTP servers: one class answers a role listing and per-role
 * credential requests, the other returns stored text by path. Callers fill the maps through
 * setters, and the handlers read them on the server's connection threads, so both sides take
 * mutex_. The handlers capture this, which is why each destructor stops its server, joining those
 * threads, before the maps go away.
 */
#include "testing/fake_credential_services.h"

namespace qvo::testing {

namespace {
constexpr const char* kRolePath = "/latest/meta-data/kzm/security-credentials/";
}  // namespace

FakeMetadataService::FakeMetadataService() : server_(std::make_unique<FakeHttpServer>()) {
  server_->route("GET", kRolePath, [this](const FakeHttpRequest& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    // What follows the prefix is the role name: a path ending in "security-credentials/web" gives
    // "web", and an empty rest asks for the listing, which is not counted.
    std::string role = r.path.substr(std::string(kRolePath).size());
    if (role.empty()) return FakeHttpResponse::text(200, listing_);
    // Counted before the lookup, so a request for an unknown role counts too.
    ++credentialRequests_;
    auto body = roleBody_.find(role);
    // A fixed body set for a role wins over its prefix and leaves the role's counter alone.
    if (body != roleBody_.end()) return FakeHttpResponse::text(200, body->second, "application/json");
    auto prefix = rolePrefix_.find(role);
    if (prefix == rolePrefix_.end()) return FakeHttpResponse::text(404, "no such role");
    // Each role counts from 1, so with prefix "a" the key ids run "a-1-ak", "a-2-ak", and a
    // fetched credential can be told from a cached one.
    int64_t n = ++counters_[role];
    std::string p = prefix->second + "-" + std::to_string(n);
    return FakeHttpResponse::text(200,
                                  "{\"AccessKeyId\":\"" + p + "-ak\",\"AccessKeySecret\":\"" + p +
                                      "-secret-Qw3\",\"SecurityToken\":\"" + p +
                                      "-token-Rt5\",\"Expiration\":\"2099-01-01T00:00:00Z\",\"Code\":\"Success\"}",
                                  "application/json");
  });
}

FakeMetadataService::~FakeMetadataService() { server_->stop(); }

std::string FakeMetadataService::baseUrl() const { return server_->baseUrl() + "/latest/meta-data/"; }

void FakeMetadataService::setRoleListing(std::string body) {
  std::lock_guard<std::mutex> lock(mutex_);
  listing_ = std::move(body);
}

void FakeMetadataService::setRole(std::string role, std::string prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  rolePrefix_[std::move(role)] = std::move(prefix);
}

void FakeMetadataService::setRoleBody(std::string role, std::string body) {
  std::lock_guard<std::mutex> lock(mutex_);
  roleBody_[std::move(role)] = std::move(body);
}

int64_t FakeMetadataService::credentialRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return credentialRequests_;
}

FakeClusterCredentialService::FakeClusterCredentialService(std::uint16_t port)
    : server_(std::make_unique<FakeHttpServer>(FakeHttpServer::Options{.port = port})) {
  server_->fallback([this](const FakeHttpRequest& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The path must match exactly; a query string is not part of r.path.
    auto it = values_.find(r.path);
    if (it == values_.end()) return FakeHttpResponse::text(404, "");
    return FakeHttpResponse::text(200, it->second);
  });
}

FakeClusterCredentialService::~FakeClusterCredentialService() { server_->stop(); }

void FakeClusterCredentialService::setValue(const std::string& path, std::string value) {
  std::lock_guard<std::mutex> lock(mutex_);
  values_[path] = std::move(value);
}

}  // namespace qvo::testing
