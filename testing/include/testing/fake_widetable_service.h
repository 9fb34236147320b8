// A fake wide-table store service on the fake HTTP server: POST /<Action> with a protobuf body,
// checked as the service checks it (content digest, API version, a known access key and its
// token, the instance name and the recomputed HMAC-SHA1 signature), answered with a request id,
// a content digest and optionally trace information. Tables live in memory; rows are keyed by
// their primary-key bytes, keep up to max_versions versions, and writes honour row-existence
// expectations and single-column conditions. GetRange pages through the rows between its keys
// (either direction, `limit` rows a page) in key order. Faults are scripted per action; every
// request is logged.
//
//   qvo::testing::FakeWideTableService service({.keys = {{"AK", "SECRET"}}, .instanceName = "inst"});
//   service.addFaults("PutRow", {FakeWideTableFault::error(503, "KYTServerBusy", "busy")});
//   // a client talks to service.endpoint() with instance "inst"
//
// Error replies: an unknown table 404 "KYTObjectNotExist", an existing table on CreateTable 409
// "KYTObjectAlreadyExist", an unmet row condition 403 "KYTConditionCheckFail", a refused
// signature, key or token 403 "KYTAuthFailed", a malformed request 400 "KYTParameterInvalid".
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/fake_http_server.h"

namespace qvo::testing {

struct FakeWideTableKey {
  std::string accessKeyId;
  std::string secret;
  std::string token;  // required on every request when not empty
};

// One scripted misbehaviour, consumed by one request of its action.
struct FakeWideTableFault {
  enum class Kind {
    kPass,           // answer normally
    kError,          // answer with `status` and an Error body of `code` and `message`, nothing applied
    kNoRequestId,    // apply and answer without x-kyt-requestid
    kNoDigest,       // apply and answer without x-kyt-contentmd5
    kWrongDigest,    // apply and answer with a digest that does not match the body
    kGarbageBody,    // apply and answer 200 with a body that is no protobuf message
    kDelay,          // wait `delay`, then apply and answer
    kReset,          // reset the connection before anything is applied
    kApplyThenDrop,  // apply, then reset instead of replying
    kStalledPage,    // GetRange: an empty page naming the request's own start key as the next one
  };
  Kind kind = Kind::kPass;
  int status = 0;
  std::string code;
  std::string message;
  std::chrono::milliseconds delay{0};
  // With kError: the error reply also lacks x-kyt-requestid, or carries a wrong digest.
  bool dropRequestId = false;
  bool badDigest = false;

  static FakeWideTableFault pass() { return {}; }
  static FakeWideTableFault error(int status, std::string code, std::string message = "injected");
  static FakeWideTableFault errorWithoutRequestId(int status, std::string code);
  static FakeWideTableFault errorWithWrongDigest(int status, std::string code);
  static FakeWideTableFault noRequestId() { return {Kind::kNoRequestId}; }
  static FakeWideTableFault noDigest() { return {Kind::kNoDigest}; }
  static FakeWideTableFault wrongDigest() { return {Kind::kWrongDigest}; }
  static FakeWideTableFault garbageBody() { return {Kind::kGarbageBody}; }
  static FakeWideTableFault delayed(std::chrono::milliseconds delay);
  static FakeWideTableFault reset() { return {Kind::kReset}; }
  static FakeWideTableFault applyThenDrop() { return {Kind::kApplyThenDrop}; }
  static FakeWideTableFault stalledPage() { return {Kind::kStalledPage}; }
};

// One request as it arrived, with what the service made of it.
struct FakeWideTableRequest {
  std::string action;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::int64_t arrivalMicros = 0;  // wall clock
  int status = 0;                  // 0 when the connection was reset without a reply
  std::string errorCode;           // of an error reply
  bool signatureValid = false;
};

class FakeWideTableService {
 public:
  struct Options {
    bool tls = false;
    std::vector<FakeWideTableKey> keys;
    // Requests must name this instance; empty accepts any.
    std::string instanceName;
    // Replies carry x-kyt-traceinfo.
    bool traceInfo = false;
  };

  explicit FakeWideTableService(Options options);
  ~FakeWideTableService();
  FakeWideTableService(const FakeWideTableService&) = delete;
  FakeWideTableService& operator=(const FakeWideTableService&) = delete;

  // "http://127.0.0.1:PORT" (https with TLS); `host` replaces 127.0.0.1 in the text.
  std::string endpoint(const std::string& host = "127.0.0.1") const;
  FakeHttpServer& server();

  // Faults for the requests of one action, used in order; the action behaves normally after.
  void addFaults(const std::string& action, std::vector<FakeWideTableFault> faults);
  // Rows of batch requests whose first key column (text, binary or decimal integer) is listed
  // fail with "KYTServerBusy" that many more times; the other rows are applied.
  void failBatchRows(std::map<std::string, int> failures);

  std::vector<FakeWideTableRequest> log() const;
  std::size_t count(const std::string& action) const;
  void clearLog();

  // ---- State.
  bool hasTable(const std::string& table) const;
  std::vector<std::string> tableNames() const;
  // Makes a table with one binary primary-key column of this name.
  void createTable(const std::string& table, const std::string& pkName, int maxVersions = 1);
  // The latest value of an attribute column of the row whose only key column holds `key`
  // (binary); nullopt when the row or the column is absent.
  std::optional<std::string> cell(const std::string& table, const std::string& key,
                                  const std::string& column = "VALUE") const;
  // Writes a binary attribute column into the row of a binary key (a new version).
  void putCell(const std::string& table, const std::string& pkName, const std::string& key,
               const std::string& column, const std::string& value);
  // Writes an integer attribute column (a row another client could have written).
  void putIntegerCell(const std::string& table, const std::string& pkName, const std::string& key,
                      const std::string& column, std::int64_t value);
  std::size_t rowCount(const std::string& table) const;
  // Versions kept for the row of a binary key.
  std::size_t versionCount(const std::string& table, const std::string& key) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The service's signature of a request: Base64(HMAC-SHA1(secret, "/" action "\nPOST\n\n" and
// "name:value\n" for every x-kyt- header but x-kyt-signature, names in lower case, sorted)).
std::string wideTableSignature(const std::string& secret, const std::string& action,
                               const std::map<std::string, std::string>& lowerCaseHeaders);
// Base64 of the MD5 digest of the bytes.
std::string wideTableContentMd5(const std::string& bytes);

}  // namespace qvo::testing
