// Fakes of the credential services on the fake HTTP server framework (127.0.0.1, ephemeral
// ports): the token service (AssumeRole and AssumeRoleWithServiceIdentity over TLS, checking
// every request's signature with its own verifier, refusing a reused nonce or a stale time, and
// handing out numbered credentials that expire), the instance metadata service (role listing and
// role credentials) and the cluster credential service (plain-text values at fixed paths).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/fake_http_server.h"

namespace qvo::testing {

// The token service's signature, computed independently of the client: "GET&%2F&" + the
// percent-encoded canonical query of every parameter but Signature, HMAC-SHA1 with secret + "&",
// Base64. Parameters arrive decoded.
std::string tokenServiceSignature(const std::vector<std::pair<std::string, std::string>>& params,
                                  const std::string& secret);
// RFC 3986 percent-encoding as the token service uses it (unreserved characters kept, every
// other byte %XX in upper case).
std::string tokenServicePercentEncode(const std::string& value);

class FakeTokenService {
 public:
  struct Issued {
    std::string accessKeyId;
    std::string accessKeySecret;
    std::string securityToken;
    std::string expiration;  // "%Y-%m-%dT%H:%M:%SZ"
  };

  // Long-term keys the service accepts: key id -> secret.
  explicit FakeTokenService(std::map<std::string, std::string> keys);
  ~FakeTokenService();

  // "127.0.0.1:PORT", the authority the client puts after "https://".
  std::string endpoint() const;
  FakeHttpServer& server() { return *server_; }
  const TestCertificates& certificates() const { return server_->certificates(); }

  // The service's clock in seconds since the epoch (default: the system clock).
  void setClock(std::function<int64_t()> seconds);
  // The next n accepted requests (signature checked, nonce recorded) answer `status` instead.
  void failNext(int n, int status);
  // The next n accepted requests answer 200 with `body` instead of credentials.
  void answerNext(int n, std::string body);

  int64_t issuedCount() const;
  std::optional<Issued> lastIssued() const;
  // Parameters of every request that reached the handler, in order (decoded).
  std::vector<std::map<std::string, std::string>> requests() const;
  // Requests refused for a signature, nonce or time.
  int64_t rejectedCount() const;

 private:
  FakeHttpResponse handle(const FakeHttpRequest& request);

  std::map<std::string, std::string> keys_;
  std::unique_ptr<FakeHttpServer> server_;
  mutable std::mutex mutex_;
  std::function<int64_t()> clock_;
  std::set<std::string> nonces_;
  int failCount_ = 0;
  int failStatus_ = 503;
  int bodyCount_ = 0;
  std::string body_;
  int64_t issued_ = 0;
  int64_t rejected_ = 0;
  std::optional<Issued> last_;
  std::vector<std::map<std::string, std::string>> requests_;
};

// Instance metadata service: GET <prefix>kzm/security-credentials/ answers the role name,
// GET <prefix>kzm/security-credentials/<role> a JSON object with the role's credentials.
class FakeMetadataService {
 public:
  FakeMetadataService();
  ~FakeMetadataService();

  // "http://127.0.0.1:PORT/latest/meta-data/".
  std::string baseUrl() const;
  FakeHttpServer& server() { return *server_; }

  void setRoleListing(std::string body);
  // Credentials of a role; each request answers the next numbered set "<prefix>-N".
  void setRole(std::string role, std::string prefix);
  // The body answered for the role's credentials instead (malformed or partial replies).
  void setRoleBody(std::string role, std::string body);
  int64_t credentialRequests() const;

 private:
  std::unique_ptr<FakeHttpServer> server_;
  mutable std::mutex mutex_;
  std::string listing_;
  std::map<std::string, std::string> rolePrefix_;
  std::map<std::string, std::string> roleBody_;
  std::map<std::string, int64_t> counters_;
  int64_t credentialRequests_ = 0;
};

// Cluster credential service: plain-text values at "/role-access-key-id" and the other paths.
class FakeClusterCredentialService {
 public:
  // Listens on `port` (0: ephemeral).
  explicit FakeClusterCredentialService(std::uint16_t port = 0);
  ~FakeClusterCredentialService();

  std::uint16_t port() const { return server_->port(); }
  FakeHttpServer& server() { return *server_; }
  void setValue(const std::string& path, std::string value);

 private:
  std::unique_ptr<FakeHttpServer> server_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> values_;
};

}  // namespace qvo::testing
