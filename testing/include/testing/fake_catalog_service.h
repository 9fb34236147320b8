// Fake of the data-lake catalog service's posix API on the fake HTTP server (plain or TLS):
// GET /marsk/api/posix/{initVolume,getVolumeFileInfo,listVolumeFiles,listVolumeFilesBatch},
// catalogs of volumes each holding an in-memory tree of file records, paged listings, its own
// signature verifier, scripted replies per action and a request log.
//
//   FakeCatalogService catalog({.keys = {{"AK", "SECRET", ""}}});
//   catalog.addVolume("cat", {.volumeId = "v1", .storageLocation = "vos://bucket/prefix"});
//   catalog.putFile("cat", "v1", "/dir/a.txt", {.length = 5});
//   catalog.script("GetVolumeFileInfo", {CatalogReply::error(503, "ServiceUnavailable", "busy")});
//   // the client talks to catalog.endpoint() ("127.0.0.1:PORT")
//
// Scripted replies are given after the request was checked and logged. Resets and broken
// transfers come from the HTTP framework (server().addFaults); such requests are in the server's
// journal, not in this log.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/fake_http_server.h"

namespace qvo::testing {

struct CatalogKey {
  std::string accessKeyId;
  std::string secret;
  std::string securityToken;  // empty: the key takes no token
};

// Checks catalog signatures from the received request alone: the string to sign rebuilt from
// method, headers and the decoded query; the secret itself as key for hosts ending in the public
// domain, else the key derived from secret, the date of the "date" header, region and service.
class CatalogSignatureVerifier {
 public:
  enum class Verdict { kOk, kSignatureDoesNotMatch, kInvalidAccessKeyId, kInvalidSecurityToken };

  struct Options {
    std::vector<CatalogKey> keys;
    // Host suffix signed with the secret itself ("127.0.0.1:PORT" may be given); empty: none.
    std::string publicDomain;
    std::string region;
    std::string service = "marsk";
  };

  explicit CatalogSignatureVerifier(Options options) : options_(std::move(options)) {}

  // The key id of the authorization header goes to `keyId` when there is one.
  Verdict verify(const FakeHttpRequest& request, std::string* keyId = nullptr) const;

  static std::string stringToSign(const FakeHttpRequest& request);
  // HMAC-SHA256 chain over the date (yyyymmdd), region, service and the final label.
  static std::string derivedKey(const std::string& secret, const std::string& yyyymmdd, const std::string& region,
                                const std::string& service);
  // Base64 HMAC-SHA1.
  static std::string signature(const std::string& key, const std::string& stringToSign);
  static const char* name(Verdict verdict);

 private:
  Options options_;
};

struct CatalogFileEntry {
  std::string type = "FILE";  // FILE, DIRECTORY, SYMLINK
  int64_t length = 0;
  int64_t modificationTime = 0;
  int64_t accessTime = 0;
  std::string owner = "owner";
  std::string group = "group";
  std::string permission = "rw-r--r--";
  std::string md5;
};

struct CatalogVolume {
  std::string volumeId;
  std::string storageLocation;
  std::string volumeName;
  std::string volumeType = "EXTERNAL";
  int64_t tenantId = 42;
  int64_t createTime = 1700000000000;
};

// One scripted answer: status, body, headers and a delay before it.
struct CatalogReply {
  int status = 200;
  std::string body;
  FakeHttpHeaders headers;
  std::chrono::milliseconds delay{0};
  bool pass = false;  // answer normally (after the delay)

  // A JSON error document {"Code","Message","RequestId"}.
  static CatalogReply error(int status, const std::string& code, const std::string& message);
  // A body sent as it is (HTML, truncated JSON, a JSON document with any Code).
  static CatalogReply raw(int status, std::string body, std::string contentType = "application/json");
  static CatalogReply delayed(std::chrono::milliseconds delay);
};

struct CatalogLogEntry {
  std::chrono::steady_clock::time_point arrival;
  std::string action;  // the x-zcs-action header
  std::string path;
  std::vector<std::pair<std::string, std::string>> params;  // decoded, in order
  std::string keyId;
  std::string verdict;  // "OK", a refusal name, or the header that was missing
  std::string authorization;
  std::string date;
  std::string securityToken;
  int status = 0;
};

class FakeCatalogService {
 public:
  struct Options {
    bool tls = false;
    std::optional<TestCertificates> certificates;  // TLS: a fresh set when absent
    std::vector<CatalogKey> keys;  // empty: requests are not checked
    std::string publicDomain;      // see CatalogSignatureVerifier::Options
    std::string region;
    std::string service = "marsk";
    // A missing path or volume: this status and Code.
    int notFoundStatus = 404;
    std::string notFoundCode = "File Not Found";
    size_t pageSize = 1000;  // entries per ListVolumeFilesBatch page
    // Entries name their Path as the full volume URI ("wyke://<catalog>/volume/<id>/<path>")
    // instead of the path inside the volume.
    bool fullUriPaths = false;
    std::uint16_t port = 0;  // 0: ephemeral
  };

  FakeCatalogService();
  explicit FakeCatalogService(Options options);
  ~FakeCatalogService();
  FakeCatalogService(const FakeCatalogService&) = delete;
  FakeCatalogService& operator=(const FakeCatalogService&) = delete;

  FakeHttpServer& server();
  // "127.0.0.1:PORT", what the client's endpoint is.
  std::string endpoint() const;

  void addVolume(const std::string& catalog, CatalogVolume volume);
  // A file (or, with type DIRECTORY, a directory) under a volume; parents become directories.
  void putFile(const std::string& catalog, const std::string& volumeId, const std::string& path,
               CatalogFileEntry entry = {});
  void mkdir(const std::string& catalog, const std::string& volumeId, const std::string& path);

  // The host suffix signed with the secret itself (e.g. endpoint(), known once the server runs).
  void setPublicDomain(const std::string& suffix);

  // Answers for the next requests of an action ("GetVolumeFileInfo", ...), in order.
  void script(const std::string& action, std::vector<CatalogReply> replies);
  size_t pendingScript() const;

  std::vector<CatalogLogEntry> log() const;
  void clearLog();
  size_t count(const std::string& action) const;

  // The reply body's escaping of a JSON string.
  static std::string jsonString(const std::string& text);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvo::testing
