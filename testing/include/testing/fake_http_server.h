// A fake HTTP/1.1 server for tests: 127.0.0.1, an ephemeral port, plain or TLS, handlers per
// route, a request journal and scripted faults. Started inside the test process; it holds all its
// state in memory and never talks to any address but loopback.
//
//   qvo::testing::FakeHttpServer server({.tls = true});
//   server.route("GET", "/objects/", [](const FakeHttpRequest& r) {
//     return FakeHttpResponse::text(200, "hello");
//   });
//   server.addFaults("GET", "/objects/", {FakeFault::status(503), FakeFault::resetBeforeReply()});
//   // client trusts server.certificates().caCertFile() and talks to server.baseUrl()
//   EXPECT_EQ(server.countRequests("GET", "/objects/"), 3u);
//
// Every connection is served on its own thread with blocking I/O, so a handler may block (for
// example on a latch the test opens) without stalling other connections. Handlers run
// concurrently and must be thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvo::testing {

// One header line as it came over the wire (or as the handler set it): original case, in order.
struct FakeHttpHeader {
  std::string name;
  std::string value;
};

// Ordered header list with case-insensitive lookup. Duplicate names are kept.
class FakeHttpHeaders {
 public:
  FakeHttpHeaders() = default;
  FakeHttpHeaders(std::initializer_list<FakeHttpHeader> headers);

  // Appends a header (duplicates allowed).
  void add(std::string name, std::string value);
  // Replaces every header of this name (any case) by one header, or appends it.
  void set(std::string name, std::string value);
  // Removes every header of this name; returns how many were removed.
  std::size_t remove(std::string_view name);

  bool has(std::string_view name) const;
  // The first value of this name.
  std::optional<std::string> get(std::string_view name) const;
  // The first value of this name, or `fallback`.
  std::string value(std::string_view name, std::string_view fallback = {}) const;
  // Every value of this name, in order.
  std::vector<std::string> getAll(std::string_view name) const;
  // How many headers of this name.
  std::size_t count(std::string_view name) const;

  const std::vector<FakeHttpHeader>& entries() const { return entries_; }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

 private:
  std::vector<FakeHttpHeader> entries_;
};

// A digest of a request's body besides its SHA-256 and MD5 (FakeHttpServer::Options::bodyDigest).
class FakeBodyDigest {
 public:
  virtual ~FakeBodyDigest() = default;
  virtual void update(const char* data, std::size_t size) = 0;
  virtual std::string finish() = 0;
};

// A request as the server read it. The body is complete (chunked bodies are de-chunked).
struct FakeHttpRequest {
  std::string method;            // as sent, e.g. "GET"
  std::string target;            // as sent: path and query, percent-encoding untouched
  std::string path;              // target up to '?'
  std::string query;             // target after '?', empty if none
  int version = 11;              // 10 or 11
  // In the order received (a field repeating a name right after the last one of that name),
  // original case.
  FakeHttpHeaders headers;
  std::string body;
  std::string bodySha256;        // lowercase hex of the body as received (also in the journal)
  std::string bodyMd5;           // raw MD5 of the body when the server's options ask for it
  std::string bodyDigest;        // the result of the options' body digest, when it chose one
  bool chunked = false;          // the body came with Transfer-Encoding: chunked
  bool tls = false;
  std::string serverName;        // TLS SNI host name, empty when none was sent
  std::uint64_t connectionId = 0;       // 1, 2, ... in accept order
  std::uint64_t indexOnConnection = 0;  // 0 for the first request of a connection

  // Query parameter lookup, percent-decoded ('+' stays '+'). `has` is true for "?uploads".
  bool hasQueryParam(std::string_view name) const;
  std::optional<std::string> queryParam(std::string_view name) const;
  // All query parameters, decoded, in order.
  std::vector<std::pair<std::string, std::string>> queryParams() const;
};

// A response a handler returns. Content-Length is computed unless a fault changes it; a handler
// may set its own headers (kept in order and case). `Connection: close` is added when `close`.
struct FakeHttpResponse {
  int status = 200;
  std::string reason;            // empty: the standard reason phrase
  FakeHttpHeaders headers;
  std::string body;
  // Optional shared body, used instead of `body` when set (serve a large buffer many times
  // without copying it): the bytes [sharedOffset, sharedOffset + sharedLength) of it, by default
  // all of it.
  std::shared_ptr<const std::string> sharedBody;
  // Optional body in pieces, used instead of `body` and `sharedBody` when not empty: the bytes
  // [sharedOffset, sharedOffset + sharedLength) of the pieces one after another (an object kept in
  // its parts is served without joining them).
  std::vector<std::shared_ptr<const std::string>> sharedPieces;
  std::uint64_t sharedOffset = 0;
  std::optional<std::uint64_t> sharedLength;
  bool close = false;            // close the connection after this response
  bool chunked = false;          // send the body with Transfer-Encoding: chunked
  bool omitContentLength = false;  // neither Content-Length nor chunked: body ends at close
  // A HEAD answer: send the headers (with this Content-Length when set) and no body.
  std::optional<std::uint64_t> headContentLength;

  // The body as one view; a body in pieces is first joined into `body`.
  std::string_view bodyView() {
    if (!sharedPieces.empty()) materializeBody();
    if (!sharedBody) return body;
    std::string_view all(*sharedBody);
    if (sharedOffset >= all.size()) return {};
    return all.substr(sharedOffset, sharedLength ? *sharedLength : std::string_view::npos);
  }
  // The body's bytes in order, without joining pieces.
  std::vector<std::string_view> bodyPieces() const;
  // Moves a shared body into `body` (a copy of the served bytes), so it can be edited.
  void materializeBody();

  static FakeHttpResponse text(int status, std::string body,
                               std::string contentType = "text/plain");
  static FakeHttpResponse empty(int status);
};

using FakeHttpHandler = std::function<FakeHttpResponse(const FakeHttpRequest&)>;

// One scripted misbehaviour, consumed by one matching request. Faults of a route are used in the
// order they were added; when they run out the route behaves normally again.
struct FakeFault {
  enum class Kind {
    kPass,                // answer normally (keeps a place in a sequence)
    kStatus,              // answer with `status`, `body`, `headers` instead of the handler
    kDelay,               // wait `delay`, then answer normally
    kResetBeforeReply,    // read the request, then reset the connection (TCP RST), no reply
    kResetAfterHandling,  // run the handler (its effects stay), then reset instead of replying
    kResetMidBody,        // send the headers and `bytes` of the body, then reset
    kTruncateBody,        // advertise the full length, send `bytes` of the body, then close (FIN)
    kWrongContentLength,  // advertise `contentLength`, send the whole body, then close
    kCloseConnection,     // answer normally with Connection: close, then close
    kStallRequestBody,    // wait `delay` after the request head before reading the body
    kStallResponseBody,   // send the headers and `bytes` of the body, wait `delay`, send the rest
  };

  Kind kind = Kind::kPass;
  int status = 0;
  std::string body;
  FakeHttpHeaders headers;
  std::chrono::milliseconds delay{0};
  std::uint64_t bytes = 0;
  std::uint64_t contentLength = 0;

  static FakeFault pass();
  static FakeFault withStatus(int status, std::string body = {}, FakeHttpHeaders headers = {});
  static FakeFault delayed(std::chrono::milliseconds delay);
  static FakeFault resetBeforeReply();
  // A reply lost after the work was done: the server changed its state, the client hears nothing.
  static FakeFault resetAfterHandling();
  static FakeFault resetMidBody(std::uint64_t afterBytes);
  static FakeFault truncateBody(std::uint64_t sentBytes);
  static FakeFault wrongContentLength(std::uint64_t advertised);
  static FakeFault closeConnection();
  static FakeFault stallRequestBody(std::chrono::milliseconds delay);
  static FakeFault stallResponseBody(std::uint64_t afterBytes, std::chrono::milliseconds delay);
  // Shorthands for a status sequence: {500, 503} gives two faults; the handler answers after.
  static std::vector<FakeFault> statuses(std::initializer_list<int> codes);
};

// A test CA and a server certificate signed by it, made at run time (EC P-256 keys), written as
// PEM into a private temporary directory (0700, files 0600) that goes away with the last copy.
// Copies share the same files.
//
// Default server names: "localhost", "127.0.0.1" (an IP address entry) and "*.localhost".
// Note: OpenSSL and curl do not match a wildcard with fewer than two dots ("*.localhost" does not
// cover "bucket.localhost"); virtual-host tests give their own names, e.g. "*.s3.localhost" or
// "bucket.localhost" explicitly.
class TestCertificates {
 public:
  // A new CA and a server certificate for `names` (DNS names or IPv4/IPv6 literals).
  static TestCertificates create(std::vector<std::string> names = defaultNames());
  static std::vector<std::string> defaultNames();

  // Another server certificate signed by this CA (for a wrong host name, or other names), in a
  // directory of its own. `expired` makes one whose validity ended yesterday.
  TestCertificates issue(std::vector<std::string> names, bool expired = false) const;
  // A server certificate for the same names signed by a different, untrusted CA.
  TestCertificates untrusted() const;

  const std::string& directory() const;
  const std::string& caCertFile() const;      // the CA certificate clients trust
  const std::string& serverCertFile() const;  // the server certificate (leaf only)
  const std::string& serverKeyFile() const;   // its private key (PKCS#8 PEM)
  const std::string& caCertPem() const;
  const std::string& serverCertPem() const;
  const std::string& serverKeyPem() const;
  const std::vector<std::string>& names() const;

  struct State;

 private:
  explicit TestCertificates(std::shared_ptr<const State> state);
  std::shared_ptr<const State> state_;
};

// One request in the journal.
struct FakeJournalEntry {
  std::string method;
  std::string target;
  FakeHttpHeaders headers;
  std::uint64_t bodySize = 0;
  std::string bodySha256;        // lowercase hex
  bool chunked = false;
  std::uint64_t connectionId = 0;
  std::uint64_t indexOnConnection = 0;
  std::string serverName;        // TLS SNI
  int status = 0;                // status answered, 0 when no status line was sent
  std::uint64_t responseBodyBytes = 0;  // body bytes of the response written to the connection
};

class FakeHttpServer {
 public:
  struct Options {
    bool tls = false;
    // Certificates for TLS; a fresh set (default names) is made when absent.
    std::optional<TestCertificates> certificates;
    std::uint64_t maxBodyBytes = 1ull << 30;   // larger request bodies get 413
    std::uint16_t port = 0;                     // 0: ephemeral
    // Also give each request the MD5 of its body (FakeHttpRequest::bodyMd5), digested beside
    // its SHA-256 on a second thread for a large body.
    bool bodyMd5 = false;
    // Chooses a further digest of a request's body from its head (null: none). It runs over the
    // body as received, on a thread of its own for a large body, its result left in
    // FakeHttpRequest::bodyDigest (empty when it threw).
    std::function<std::unique_ptr<FakeBodyDigest>(const FakeHttpRequest&)> bodyDigest;
  };

  FakeHttpServer();  // plain HTTP, default options
  explicit FakeHttpServer(Options options);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const;
  bool tls() const;
  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT"; `host` replaces 127.0.0.1 (the
  // connection still goes to 127.0.0.1 when the client maps the name there).
  std::string baseUrl(std::string_view host = "127.0.0.1") const;
  // The certificates in use (TLS only; throws otherwise).
  const TestCertificates& certificates() const;

  // Routes: `method` "*" or "" matches any method. With `exact` false the path (up to '?') must
  // start with `path`; with `exact` true it must equal it. An exact match wins over a prefix, a
  // longer prefix over a shorter one, a later route over an earlier one with the same pattern.
  void route(std::string method, std::string path, FakeHttpHandler handler, bool exact = false);
  // Handler for requests no route matches (default: 404 with an empty body).
  void fallback(FakeHttpHandler handler);

  // Scripted faults for requests matching method ("*" any) and path prefix. When several fault
  // lists match, the longest prefix is used.
  void addFaults(std::string method, std::string pathPrefix, std::vector<FakeFault> faults);
  // Scripted faults for requests the predicate accepts. It sees the request head only (method,
  // target, headers; the body is not read yet) and must be thread-safe. Predicate lists are
  // tried before prefix lists, in the order they were added; the first with a fault left and a
  // match gives its next fault. It runs under the server's lock: it must not call the server.
  using FakeRequestPredicate = std::function<bool(const FakeHttpRequest&)>;
  void addFaults(FakeRequestPredicate predicate, std::vector<FakeFault> faults);
  void clearFaults();
  // Faults not consumed yet, over all routes.
  std::size_t pendingFaults() const;

  std::vector<FakeJournalEntry> journal() const;
  void clearJournal();
  // Journal entries whose method matches ("*" any) and whose path starts with `pathPrefix`.
  std::size_t countRequests(std::string_view method = "*", std::string_view pathPrefix = "/") const;
  // Waits until the journal holds at least `count` entries; false on timeout.
  bool waitForRequests(std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

  // Connections accepted so far, open now, and the most open at once.
  std::uint64_t acceptedConnections() const;
  std::uint64_t openConnections() const;
  std::uint64_t maxOpenConnections() const;

  // Stops accepting, closes every connection and joins the threads. The destructor calls it.
  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// SHA-256 of bytes as lowercase hex (for comparing against journal digests).
std::string sha256Hex(std::string_view data);

}  // namespace qvo::testing
