// The fake HTTP server: an Asio acceptor on its own io_context thread hands each connection to a
// thread of its own that reads requests with Beast's parser (plain socket or OpenSSL directly on
// the descriptor) and writes responses byte by byte as the script asks, so faults can cut them
// anywhere.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional/optional.hpp>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/qvcom_unfilled_string.h"
#include "testing/fake_body_pool.h"
#include "testing/fake_http_server.h"

namespace qvo::testing {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;

namespace {

// An empty pattern or "*" matches any method; otherwise the comparison is case-sensitive.
bool methodMatches(std::string_view pattern, std::string_view method) {
  return pattern.empty() || pattern == "*" || pattern == method;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// A blocking byte stream over a connected descriptor, optionally through OpenSSL. It models
// Beast's SyncReadStream for the parser; writes go through writeAll.
class FdStream {
 public:
  // Borrows both handles; serve() frees the SSL object and closes the descriptor.
  FdStream(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {}

  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers) {
    beast::error_code ec;
    std::size_t n = read_some(buffers, ec);
    if (ec) throw beast::system_error(ec);
    return n;
  }

  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers, beast::error_code& ec) {
    ec = {};
    // Fills only the first buffer that has room; a short read is allowed, and the caller asks
    // again. With no room anywhere it returns 0 without an error.
    for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers);
         ++it) {
      asio::mutable_buffer b = *it;
      if (b.size() == 0) continue;
      return readInto(static_cast<char*>(b.data()), b.size(), ec);
    }
    return 0;
  }

  // Returns false once the peer is gone. Part of the data may have been sent by then, so the
  // connection cannot be used for another response.
  bool writeAll(std::string_view data) {
    while (!data.empty()) {
      // SSL_write takes an int length, which a chunk of at most 1 MiB fits.
      std::size_t chunk = std::min<std::size_t>(data.size(), 1 << 20);
      if (ssl_ != nullptr) {
        ERR_clear_error();
        int n = SSL_write(ssl_, data.data(), static_cast<int>(chunk));
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
      } else {
        ssize_t n = ::send(fd_, data.data(), chunk, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
      }
    }
    return true;
  }

 private:
  std::size_t readInto(char* out, std::size_t size, beast::error_code& ec) {
    if (ssl_ != nullptr) {
      // SSL_get_error also looks at this thread's error queue, where a leftover entry would make
      // it misjudge this read.
      ERR_clear_error();
      int n = SSL_read(ssl_, out, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
      if (n > 0) return static_cast<std::size_t>(n);
      int err = SSL_get_error(ssl_, n);
      // Only a close_notify counts as an orderly end; a TLS peer that simply drops the connection
      // is reported as a reset.
      ec = err == SSL_ERROR_ZERO_RETURN ? beast::error_code(asio::error::eof)
                                        : beast::error_code(asio::error::connection_reset);
      return 0;
    }
    for (;;) {
      ssize_t n = ::recv(fd_, out, size, 0);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n < 0 && errno == EINTR) continue;
      ec = n == 0 ? beast::error_code(asio::error::eof)
                  : beast::error_code(errno, boost::system::system_category());
      return 0;
    }
  }

  int fd_;
  SSL* ssl_;
};

// dispatch() picks among routes: an exact one compares the whole path, the others compare a
// prefix.
struct Route {
  std::string method;
  std::string path;
  bool exact = false;
  FakeHttpHandler handler;
};

// Faults are taken from the front, one per matching request. A list that has run empty stays and
// is skipped.
struct FaultList {
  std::string method;
  std::string prefix;
  std::deque<FakeFault> faults;
  FakeHttpServer::FakeRequestPredicate predicate;  // set: matches by predicate, not by prefix
};

// The map and the connection's thread share this; fd and done are read and written under Impl::mu.
struct Connection {
  int fd = -1;  // -1 once the connection thread owns closing it
  bool done = false;
  std::thread thread;
};

// What respond() asks of serveRequests(): go on to the next request, close in order, close with a
// reset, or leave at once because the peer is gone or the server is stopping.
enum class After { kKeepOpen, kClose, kReset, kDrop };

}  // namespace

// One thread runs the acceptor and each connection has its own. The options, sslCtx and port are
// set in start() before those threads exist, so they are read without the lock; the state declared
// after mu needs it.
struct FakeHttpServer::Impl {
  Options options;
  std::optional<TestCertificates> certificates;
  SSL_CTX* sslCtx = nullptr;

  asio::io_context ioc;
  // Built on ioc, so it must be declared after it, and is thereby destroyed before it.
  tcp::acceptor acceptor{ioc};
  std::thread ioThread;
  std::uint16_t port = 0;

  mutable std::mutex mu;
  mutable std::condition_variable cv;  // journal growth and stop
  bool stopping = false;
  std::vector<Route> routes;
  FakeHttpHandler fallbackHandler;
  std::vector<FaultList> faultLists;
  // Shared pointers, because a connection thread still fills in an entry's status after
  // clearJournal() may have dropped it from the list.
  std::vector<std::shared_ptr<FakeJournalEntry>> journal;
  std::map<std::uint64_t, std::shared_ptr<Connection>> connections;
  std::uint64_t accepted = 0;
  std::uint64_t open = 0;
  std::uint64_t maxOpen = 0;

  void start();
  void stop();
  void accept();
  void serve(std::uint64_t id, int fd);
  void serveRequests(FdStream& stream, std::uint64_t id, SSL* ssl, int fd);
  FakeFault takeFault(const FakeHttpRequest& request);
  void digestBody(FakeHttpRequest& request) const;
  bool receiveBody(FdStream& stream, beast::flat_buffer& buffer, std::size_t length,
                   FakeHttpRequest& request) const;
  FakeHttpResponse dispatch(const FakeHttpRequest& request);
  After respond(FdStream& stream, const FakeHttpRequest& request, FakeHttpResponse response,
                const FakeFault& fault, bool clientKeepAlive, FakeJournalEntry* entry);
  // Waits for `d` or until stop; false when stopping.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock<std::mutex> lock(mu);
    return !cv.wait_for(lock, d, [&] { return stopping; });
  }
  bool isStopping() {
    std::lock_guard<std::mutex> lock(mu);
    return stopping;
  }
};

void FakeHttpServer::Impl::start() {
  // Writes to a closed peer must fail with EPIPE. A handler someone installed already (a Java
  // virtual machine's, which ignores the signal) is left in place.
  struct sigaction current {};
  if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
  if (options.tls) {
    certificates = options.certificates ? *options.certificates : TestCertificates::create();
    sslCtx = SSL_CTX_new(TLS_server_method());
    if (sslCtx == nullptr) throw std::runtime_error("fake http server: SSL_CTX_new failed");
    SSL_CTX_set_min_proto_version(sslCtx, TLS1_2_VERSION);
    // The last of these calls catches a certificate and a key that do not belong together.
    if (SSL_CTX_use_certificate_chain_file(sslCtx, certificates->serverCertFile().c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(sslCtx, certificates->serverKeyFile().c_str(),
                                    SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(sslCtx) != 1)
      throw std::runtime_error("fake http server: cannot load the server certificate");
    // Accept any SNI name; the request record reports it.
    SSL_CTX_set_tlsext_servername_callback(
        sslCtx, +[](SSL*, int*, void*) -> int { return SSL_TLSEXT_ERR_OK; });
  }
  // Listens on loopback only, so other hosts cannot reach it.
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), options.port);
  acceptor.open(endpoint.protocol());
  // Lets a fixed port be bound again while connections of an earlier server linger in TIME_WAIT.
  acceptor.set_option(asio::socket_base::reuse_address(true));
  acceptor.bind(endpoint);
  acceptor.listen(asio::socket_base::max_listen_connections);
  // With port 0 the system picks a free one, so the real number is read back.
  port = acceptor.local_endpoint().port();
  // An accept must be pending before the thread starts, since run() returns at once when it has no
  // work.
  accept();
  ioThread = std::thread([this] { ioc.run(); });
}

// Keeps one accept pending at a time: the completion handler takes the connection and arms the
// next. The chain ends when stop() closes the acceptor.
void FakeHttpServer::Impl::accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec) {
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      accept();
      return;
    }
    // Takes the descriptor out of Asio, so that the socket's destructor does not close it under
    // the connection thread.
    int fd = socket.release(ec);
    if (ec || fd < 0) {
      accept();
      return;
    }
    int flags = ::fcntl(fd, F_GETFL);
    // FdStream relies on blocking calls; on a non-blocking descriptor recv would fail with EAGAIN,
    // which it takes for a broken connection.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Without TCP_NODELAY, small writes such as chunk headers could wait for the peer's
    // acknowledgement and distort timings.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
      std::lock_guard<std::mutex> lock(mu);
      // stop() has already shut down the connections it knew. One added now would be missed, and
      // its thread could hold up the join in stop().
      if (stopping) {
        ::close(fd);
        return;
      }
      // Reap finished connection threads.
      for (auto it = connections.begin(); it != connections.end();) {
        // Joining with mu held cannot deadlock: serve() sets done in its last locked section, so
        // whoever sees it true knows that the thread no longer needs mu.
        if (it->second->done) {
          if (it->second->thread.joinable()) it->second->thread.join();
          it = connections.erase(it);
        } else {
          ++it;
        }
      }
      std::uint64_t id = ++accepted;
      ++open;
      maxOpen = std::max(maxOpen, open);
      auto conn = std::make_shared<Connection>();
      conn->fd = fd;
      // Entered, and its thread started, with mu held. However short the connection, serve() finds
      // the finished entry when it takes the lock at its end.
      connections[id] = conn;
      conn->thread = std::thread([this, id, fd] { serve(id, fd); });
    }
    accept();
  });
}

// Wakes the threads first and joins them afterwards; a second call returns at once. It must not be
// called from a handler, whose own thread it would try to join.
void FakeHttpServer::Impl::stop() {
  {
    std::lock_guard<std::mutex> lock(mu);
    if (stopping) return;
    stopping = true;
    // Wakes a thread blocked in recv. The descriptor is shut down and not closed, so its number
    // cannot be reused while that thread still works with it.
    for (auto& [id, conn] : connections)
      if (conn->fd >= 0) ::shutdown(conn->fd, SHUT_RDWR);
  }
  cv.notify_all();
  // The acceptor is not thread-safe, so it is closed on its own thread. With no accept left, run()
  // returns and the join below ends.
  asio::post(ioc, [this] {
    beast::error_code ec;
    acceptor.close(ec);
  });
  if (ioThread.joinable()) ioThread.join();
  std::map<std::uint64_t, std::shared_ptr<Connection>> all;
  {
    std::lock_guard<std::mutex> lock(mu);
    // The threads are joined from a private copy, without mu, because serve() needs mu to finish.
    // It copes with its entry being gone from the map.
    all.swap(connections);
  }
  for (auto& [id, conn] : all)
    if (conn->thread.joinable()) conn->thread.join();
  // Freed after the joins, as a connection thread may still call SSL_new on it.
  if (sslCtx != nullptr) {
    SSL_CTX_free(sslCtx);
    sslCtx = nullptr;
  }
}

// Owns one connection from handshake to close. The handshake runs here and not in accept(), so a
// slow client does not hold up others.
void FakeHttpServer::Impl::serve(std::uint64_t id, int fd) {
  SSL* ssl = nullptr;
  bool ok = true;
  if (sslCtx != nullptr) {
    ssl = SSL_new(sslCtx);
    // A failed handshake skips the requests and falls through to the same cleanup.
    ok = ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1;
  }
  if (ok) {
    FdStream stream(fd, ssl);
    serveRequests(stream, id, ssl, fd);
  }
  // SSL_set_fd leaves the descriptor to the caller, so this does not close it; the close below
  // does.
  if (ssl != nullptr) SSL_free(ssl);
  std::lock_guard<std::mutex> lock(mu);
  auto it = connections.find(id);
  if (it != connections.end()) {
    // Cleared and closed under one lock, so that stop() cannot shut down a number the system has
    // already given to something else.
    it->second->fd = -1;
    it->second->done = true;
  }
  ::close(fd);
  --open;
}

namespace {

// Only arms the reset; the caller must then return so that serve() closes the descriptor.
void resetConnection(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);  // the close that follows sends RST
}

// Ends our side cleanly and drains what the client still sends, so unread bytes do not turn the
// close into a reset that could destroy the response in flight.
void closeGracefully(int fd, SSL* ssl) {
  if (ssl != nullptr) {
    ERR_clear_error();
    SSL_shutdown(ssl);  // sends close_notify; the peer's is not awaited
  }
  ::shutdown(fd, SHUT_WR);
  char junk[65536];
  // Two bounds apply: one second of silence ends the drain, and five seconds end it even when the
  // client keeps sending.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, 1000);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    // Reads below TLS: the bytes are thrown away, so there is no need to decrypt them.
    ssize_t n = ::recv(fd, junk, sizeof junk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
}

std::string reasonFor(int status) {
  auto r = http::obsolete_reason(static_cast<http::status>(status));
  return std::string(r.data(), r.size());
}

// A request body the parser fills into a string that grows without zero-filling ahead of the
// bytes (a declared length is reserved whole; chunked bodies grow geometrically).
struct UnfilledStringBody {
  using value_type = std::string;

  static std::uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
      ec = {};
      // A chunked body has no declared length; put() then grows the string as data comes.
      if (!length) return;
      if (*length > body_.max_size()) {
        ec = http::error::buffer_overflow;
        return;
      }
      body_.reserve(static_cast<std::size_t>(*length));
    }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      const std::size_t extra = asio::buffer_size(buffers);
      const std::size_t size = body_.size();
      // Written as a subtraction because size + extra could wrap around.
      if (extra > body_.max_size() - size) {
        ec = http::error::buffer_overflow;
        return 0;
      }
      ec = {};
      qvcomResizeUnfilled(body_, size + extra);
      return asio::buffer_copy(asio::buffer(body_.data() + size, extra), buffers);
    }

    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

// Bodies from this size on are digested by threads of their own, told of new bytes in steps.
constexpr std::size_t kDigestAside = std::size_t{1} << 20;
// Waking the digest threads for each small read would cost more than it gains, so they are told
// once this much has gathered.
constexpr std::size_t kDigestStep = std::size_t{256} << 10;

std::string lowerHex(const std::string& raw) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(raw.size() * 2);
  for (unsigned char c : raw) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

// Digests a body while it arrives: SHA-256, MD5 when asked and a further digest when given, each
// on a thread of its own over the bytes received so far. The body's buffer must not move
// meanwhile: used only for a body whose whole declared length is reserved before it is read.
class BodyDigestsWhileReading {
 public:
  // The threads start at once and wait, since size_ is still 0. The data and the extra digest are
  // borrowed and must outlive this object.
  BodyDigestsWhileReading(const char* data, bool md5, FakeBodyDigest* extra) : data_(data) {
    threads_.emplace_back([this] { runEvp(EVP_sha256(), sha256_); });
    if (md5) threads_.emplace_back([this] { runEvp(EVP_md5(), md5_); });
    if (extra != nullptr) threads_.emplace_back([this, extra] {
      // An exception that left the thread function would end the process, so it becomes an empty
      // result.
      try {
        run([extra](const char* p, std::size_t n) { extra->update(p, n); return true; });
        extra_ = extra->finish();
      } catch (...) {
        extra_.clear();
      }
    });
  }
  // Destroying a joinable std::thread would end the process. After an explicit finish() this
  // second call finds nothing left to join.
  ~BodyDigestsWhileReading() { finish(); }
  BodyDigestsWhileReading(const BodyDigestsWhileReading&) = delete;
  BodyDigestsWhileReading& operator=(const BodyDigestsWhileReading&) = delete;

  // The first `size` bytes are received and will not change.
  void received(std::size_t size) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      // Taking the lock also publishes the body bytes: what was written before this call is
      // visible to a thread that reads size_ under mu_, so the bytes themselves are read without a
      // lock.
      size_ = size;
    }
    cv_.notify_all();
  }
  // Digests the rest of what was received and waits for the threads; false when SHA-256 or MD5
  // failed (a further digest that failed leaves its result empty).
  bool finish() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_)
      if (t.joinable()) t.join();
    return !failed_;
  }
  // This and the two results below are written by the threads, so read them only after finish().
  const std::string& sha256() const { return sha256_; }
  const std::string& md5() const { return md5_; }
  const std::string& extra() const { return extra_; }

 private:
  // Feeds `update` every byte received until finish(); stops early when it returns false.
  template <typename Update>
  void run(Update update) {
    std::size_t at = 0;
    for (;;) {
      std::size_t until = 0;
      bool done = false;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [&] { return size_ > at || done_; });
        until = size_;
        done = done_;
      }
      // Digests outside the lock, catching up in one call: if size_ went from 256 KiB to 768 KiB
      // meanwhile, the next round takes 512 KiB. New bytes are tested before done, so the tail
      // that came just before finish() is still digested.
      if (until > at) {
        if (!update(data_ + at, until - at)) return;
        at = until;
      } else if (done) {
        break;
      }
    }
  }
  void runEvp(const EVP_MD* type, std::string& out) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, type, nullptr) == 1;
    run([&](const char* p, std::size_t n) {
      ok = ok && EVP_DigestUpdate(ctx, p, n) == 1;
      return true;  // keep up with the bytes so that finish() does not wait on a failed digest
    });
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, md, &len) == 1;
    EVP_MD_CTX_free(ctx);
    if (ok) {
      out.assign(reinterpret_cast<const char*>(md), len);
    } else {
      // Atomic because the SHA-256 and MD5 threads may both set it.
      failed_ = true;
    }
  }

  const char* data_;
  std::string sha256_;
  std::string md5_;
  std::string extra_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t size_ = 0;
  bool done_ = false;
  std::atomic<bool> failed_{false};
  std::vector<std::thread> threads_;
};

}  // namespace

// Runs the connection's requests one after another: read the headers, take a fault, read the body,
// journal, dispatch, respond. Returning ends the connection, since serve() then closes it.
void FakeHttpServer::Impl::serveRequests(FdStream& stream, std::uint64_t id, SSL* ssl, int fd) {
  std::string serverName;
  if (ssl != nullptr) {
    const char* sni = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    if (sni != nullptr) serverName = sni;
  }
  // Lives across requests, because a read may bring in the start of the next one.
  beast::flat_buffer buffer;
  for (std::uint64_t index = 0;; ++index) {
    // A Beast parser handles a single message, so each round needs a new one.
    http::request_parser<UnfilledStringBody> parser;
    parser.header_limit(64 * 1024);
    parser.body_limit(options.maxBodyBytes);
    beast::error_code ec;
    http::read_header(stream, buffer, parser, ec);
    // A declared length above the limit is already refused here, before any of the body is read.
    if (ec == http::error::body_limit) {
      stream.writeAll("HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      closeGracefully(fd, ssl);
      return;
    }
    if (ec) {
      // A client that closes an idle connection between requests has sent nothing, so it gets no
      // answer; a broken or cut-off header gets a 400.
      if (buffer.size() > 0 || parser.got_some()) {
        stream.writeAll("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        closeGracefully(fd, ssl);
      }
      return;
    }
    if (isStopping()) return;
    auto& head = parser.get();
    FakeHttpRequest request;
    // A body nobody took over leaves its buffer for the next one.
    struct RecycleBody {
      FakeHttpRequest& request;
      // Runs on every way out of the round, also through continue. Being declared after request,
      // it is destroyed before it.
      ~RecycleBody() { recycleBodyBuffer(std::move(request.body)); }
    } recycleBody{request};
    request.method = std::string(head.method_string());
    request.target = std::string(head.target());
    std::size_t q = request.target.find('?');
    // With no "?" q is npos and the whole target is the path. "/a?b=1" splits into "/a" and "b=1".
    request.path = request.target.substr(0, q);
    if (q != std::string::npos) request.query = request.target.substr(q + 1);
    request.version = static_cast<int>(head.version());
    for (const auto& field : head)
      request.headers.add(std::string(field.name_string()), std::string(field.value()));
    request.tls = ssl != nullptr;
    request.serverName = serverName;
    request.connectionId = id;
    request.indexOnConnection = index;

    // Taken with only the headers read, so a fault predicate sees an empty body. A request uses up
    // one fault at most.
    FakeFault fault = takeFault(request);
    if (fault.kind == FakeFault::Kind::kStallRequestBody && !pause(fault.delay)) return;
    bool directBody = false;

    if (!parser.is_done()) {
      // Such a client holds its body back until it sees this interim answer, so without it both
      // sides would wait.
      auto expect = request.headers.get("Expect");
      if (expect && iequals(*expect, "100-continue") && request.version >= 11 &&
          !stream.writeAll("HTTP/1.1 100 Continue\r\n\r\n"))
        return;
      // A large body of a declared length is received straight into the request's own buffer
      // (no pass through the parser's buffer) and digested as it arrives.
      auto declared = parser.content_length();
      if (declared && *declared >= kDigestAside && !parser.chunked()) {
        if (!receiveBody(stream, buffer, static_cast<std::size_t>(*declared), request)) return;
        directBody = true;
      } else {
        http::read(stream, buffer, parser, ec);
        // The size of a chunked body is not known ahead, so passing the limit shows only while
        // reading.
        if (ec == http::error::body_limit) {
          stream.writeAll("HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          closeGracefully(fd, ssl);
          return;
        }
        if (ec) return;
      }
    }
    // Both answers come from the headers, so they hold even when receiveBody() read the body past
    // the parser.
    request.chunked = parser.chunked();
    bool clientKeepAlive = parser.keep_alive();
    if (!directBody) request.body = std::move(parser.get().body());

    auto entry = std::make_shared<FakeJournalEntry>();
    entry->method = request.method;
    entry->target = request.target;
    entry->headers = request.headers;
    entry->bodySize = request.body.size();
    // Does nothing for a body that was digested while it arrived.
    digestBody(request);
    entry->bodySha256 = request.bodySha256;
    entry->chunked = request.chunked;
    entry->connectionId = id;
    entry->indexOnConnection = index;
    entry->serverName = serverName;
    {
      std::lock_guard<std::mutex> lock(mu);
      // From here on others can see the entry, so respond() takes mu to add the status.
      journal.push_back(entry);
    }
    // Wakes waitForRequests() on receipt of the request: the handler has not run and the entry's
    // status is not yet filled in.
    cv.notify_all();

    if (fault.kind == FakeFault::Kind::kResetBeforeReply) {
      resetConnection(fd);
      return;
    }
    if (fault.kind == FakeFault::Kind::kDelay && !pause(fault.delay)) return;

    if (fault.kind == FakeFault::Kind::kResetAfterHandling) {
      // Run for its effects; the response is dropped.
      dispatch(request);
      resetConnection(fd);
      return;
    }
    FakeHttpResponse response;
    // A scripted status replaces the handler, which does not run, but the answer still goes
    // through respond() for its framing.
    if (fault.kind == FakeFault::Kind::kStatus) {
      response.status = fault.status;
      response.headers = fault.headers;
      response.body = fault.body;
    } else {
      response = dispatch(request);
    }
    After after = respond(stream, request, std::move(response), fault, clientKeepAlive, entry.get());
    switch (after) {
      case After::kKeepOpen:
        continue;
      case After::kClose:
        closeGracefully(fd, ssl);
        return;
      case After::kReset:
        resetConnection(fd);
        return;
      case After::kDrop:
        return;
    }
  }
}

// Receives a body of `length` bytes: first what the header's read brought along, then straight
// from the connection into the request's body, which is sized whole up front (a pooled buffer, or
// fresh memory that is not zero-filled) and read in place by the digest threads.
// False when the connection ended first.
bool FakeHttpServer::Impl::receiveBody(FdStream& stream, beast::flat_buffer& buffer, std::size_t length,
                                       FakeHttpRequest& request) const {
  std::string body = takeBodyBuffer(length);
  // Called while the body is still empty, so a digest can be chosen by the method, target or
  // headers only.
  std::unique_ptr<FakeBodyDigest> extra = options.bodyDigest ? options.bodyDigest(request) : nullptr;
  // Declared after body and extra, so its threads are joined before the memory they read is
  // released.
  BodyDigestsWhileReading digests(body.data(), options.bodyMd5, extra.get());
  // The buffer may also hold the start of a following request; those bytes stay in it for the next
  // round.
  const std::size_t early = std::min(buffer.size(), length);
  if (early > 0) std::memcpy(body.data(), buffer.data().data(), early);
  buffer.consume(early);
  std::size_t received = early;
  std::size_t told = 0;
  beast::error_code ec;
  while (received < length) {
    received += stream.read_some(asio::buffer(body.data() + received, length - received), ec);
    if (ec) break;
    // Example: for a 1 MiB body with early at 1000, the threads are first told when received
    // reaches 262144, then after each further 256 KiB or more, and at the end.
    if (received - told >= kDigestStep || received == length) {
      digests.received(received);
      told = received;
    }
  }
  digests.received(received);
  // Joined before the body is recycled or moved below, as the threads read its buffer until then.
  const bool digested = digests.finish();
  if (received < length) {
    recycleBodyBuffer(std::move(body));
    return false;
  }
  // When a digest failed, bodySha256 stays empty, and digestBody() then computes both again over
  // the whole body.
  if (digested) {
    request.bodySha256 = lowerHex(digests.sha256());
    request.bodyMd5 = digests.md5();
  }
  request.bodyDigest = digests.extra();
  request.body = std::move(body);
  return true;
}

// Fills in the digests of a body that was read through the parser, or whose digests failed on
// arrival.
void FakeHttpServer::Impl::digestBody(FakeHttpRequest& request) const {
  if (!request.bodySha256.empty()) return;  // digested while it arrived
  if (options.bodyDigest) {
    try {
      if (auto extra = options.bodyDigest(request)) {
        extra->update(request.body.data(), request.body.size());
        request.bodyDigest = extra->finish();
      }
    } catch (...) {
      // As with digests made on arrival, one that throws leaves its result empty and the request
      // goes on.
      request.bodyDigest.clear();
    }
  }
  if (!options.bodyMd5) {
    request.bodySha256 = sha256Hex(request.body);
    return;
  }
  // Left empty when the digest fails: the handler digests the body itself.
  auto md5 = [&request] {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(request.body.data(), request.body.size(), md, &len, EVP_md5(), nullptr) == 1)
      request.bodyMd5.assign(reinterpret_cast<const char*>(md), len);
  };
  // Both digests only read the body: a large one is digested by two threads at once.
  if (request.body.size() < kDigestAside) {
    md5();
    request.bodySha256 = sha256Hex(request.body);
    return;
  }
  // An exception may not leave the helper thread, so it is carried over and rethrown after the
  // join. The two threads write different members of the request and need no lock.
  std::exception_ptr failed;
  std::thread aside([&request, &failed] {
    try {
      request.bodySha256 = sha256Hex(request.body);
    } catch (...) {
      failed = std::current_exception();
    }
  });
  md5();
  aside.join();
  if (failed) std::rethrow_exception(failed);
}

// Removes and returns the next fault for this request. Predicate lists come first, in the order
// they were added; after them the longest matching path prefix decides.
FakeFault FakeHttpServer::Impl::takeFault(const FakeHttpRequest& request) {
  const std::string& method = request.method;
  const std::string& path = request.path;
  std::lock_guard<std::mutex> lock(mu);
  for (auto& list : faultLists) {
    // The predicate runs with mu held, so it must not call server methods that take the lock.
    if (!list.predicate || list.faults.empty() || !list.predicate(request)) continue;
    FakeFault f = std::move(list.faults.front());
    list.faults.pop_front();
    return f;
  }
  FaultList* best = nullptr;
  for (auto& list : faultLists) {
    if (list.predicate || list.faults.empty() || !methodMatches(list.method, method) ||
        path.compare(0, list.prefix.size(), list.prefix) != 0)
      continue;
    // The strict comparison lets the list added first win a tie. For "/a/b", a list on "/a/" is
    // used up before one on "/" gets its turn, since empty lists are passed over.
    if (best == nullptr || list.prefix.size() > best->prefix.size()) best = &list;
  }
  if (best == nullptr) return FakeFault::pass();
  FakeFault f = std::move(best->faults.front());
  best->faults.pop_front();
  return f;
}

// Finds the handler under the lock and runs it outside, turning an exception into a 500.
FakeHttpResponse FakeHttpServer::Impl::dispatch(const FakeHttpRequest& request) {
  FakeHttpHandler handler;
  {
    std::lock_guard<std::mutex> lock(mu);
    const Route* best = nullptr;
    for (const auto& r : routes) {
      if (!methodMatches(r.method, request.method)) continue;
      bool match = r.exact ? request.path == r.path
                           : request.path.compare(0, r.path.size(), r.path) == 0;
      if (!match) continue;
      // An exact route beats any prefix, then the longer path wins. The >= lets a later
      // registration replace an earlier one of the same path and kind.
      if (best == nullptr || (r.exact && !best->exact) ||
          (r.exact == best->exact && r.path.size() >= best->path.size()))
        best = &r;
    }
    if (best != nullptr)
      handler = best->handler;
    else
      handler = fallbackHandler;
  }
  if (!handler) return FakeHttpResponse::empty(404);
  try {
    // Called without mu, so a handler may add routes or faults. Connections run in parallel, so
    // handlers must guard what they share.
    return handler(request);
  } catch (const std::exception& e) {
    return FakeHttpResponse::text(500, std::string("handler failed: ") + e.what());
  } catch (...) {
    return FakeHttpResponse::text(500, "handler failed");
  }
}

// Writes the status line, headers and body, applying the faults that act on the response, and
// tells the caller how to leave the connection.
After FakeHttpServer::Impl::respond(FdStream& stream, const FakeHttpRequest& request,
                                    FakeHttpResponse response, const FakeFault& fault,
                                    bool clientKeepAlive, FakeJournalEntry* entry) {
  using Kind = FakeFault::Kind;
  const bool head = request.method == "HEAD";
  const int status = response.status;
  const bool noBody = head || status == 204 || status == 304 || (status >= 100 && status < 200);
  // The body's pieces in order (one for a plain body) and their length.
  const std::vector<std::string_view> pieces =
      noBody ? std::vector<std::string_view>() : response.bodyPieces();
  std::uint64_t bodySize = 0;
  for (std::string_view piece : pieces) bodySize += piece.size();

  // Besides an explicit wish to close, this covers responses whose length the client cannot rely
  // on: there the end of the connection marks the end of the body.
  bool close = response.close || !clientKeepAlive || fault.kind == Kind::kCloseConnection ||
               fault.kind == Kind::kWrongContentLength || fault.kind == Kind::kTruncateBody ||
               (response.omitContentLength && !response.chunked && !noBody);

  std::string out;
  out.reserve(256 + (bodySize < 65536 ? bodySize : 0));
  out += "HTTP/1.1 " + std::to_string(status) + " " +
         (response.reason.empty() ? reasonFor(status) : response.reason) + "\r\n";
  // The handler's own value goes first, so that the false one is the only Content-Length sent.
  if (fault.kind == Kind::kWrongContentLength) response.headers.remove("Content-Length");
  bool hasLength = response.headers.has("Content-Length");
  bool hasConnection = response.headers.has("Connection");
  for (const auto& h : response.headers.entries()) out += h.name + ": " + h.value + "\r\n";
  bool chunked = response.chunked && !noBody;
  if (fault.kind == Kind::kWrongContentLength) {
    out += "Content-Length: " + std::to_string(fault.contentLength) + "\r\n";
    chunked = false;
  } else if (chunked) {
    out += "Transfer-Encoding: chunked\r\n";
  } else if (!hasLength && !(status == 204 || status == 304 || status < 200) &&
             !response.omitContentLength) {
    std::uint64_t length = 0;
    // HEAD reports the length its body would have. The pieces were left empty for it, so without a
    // given length they are counted afresh here.
    if (head && response.headContentLength) {
      length = *response.headContentLength;
    } else if (head) {
      for (std::string_view piece : response.bodyPieces()) length += piece.size();
    } else {
      length = bodySize;
    }
    out += "Content-Length: " + std::to_string(length) + "\r\n";
  }
  if (close && !hasConnection) out += "Connection: close\r\n";
  out += "\r\n";
  {
    std::lock_guard<std::mutex> lock(mu);
    entry->status = status;
  }

  // How much of the body goes out before the fault acts.
  std::uint64_t cut = bodySize;
  if (fault.kind == Kind::kResetMidBody || fault.kind == Kind::kTruncateBody ||
      fault.kind == Kind::kStallResponseBody)
    cut = std::min<std::uint64_t>(fault.bytes, bodySize);

  auto sendPart = [&](std::string_view part) -> bool {
    if (!chunked) return stream.writeAll(part);
    // An empty part sends nothing, because a chunk of size zero would end the body early. Sizes
    // are in hex, so a full 256 KiB chunk is headed "40000".
    while (!part.empty()) {
      std::size_t n = std::min<std::size_t>(part.size(), 256 * 1024);
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", n);
      if (!stream.writeAll(size) || !stream.writeAll(part.substr(0, n)) || !stream.writeAll("\r\n"))
        return false;
      part.remove_prefix(n);
    }
    return true;
  };
  // The body's bytes [from, to), across its pieces.
  auto sendBody = [&](std::uint64_t from, std::uint64_t to) -> bool {
    std::uint64_t at = 0;
    for (std::string_view piece : pieces) {
      // Cuts the range to this piece. For [5, 15) over two pieces of 10, the first gives its last
      // 5 bytes and the second its first 5.
      const std::uint64_t begin = std::max(from, at), end = std::min<std::uint64_t>(to, at + piece.size());
      if (begin < end && !sendPart(piece.substr(begin - at, end - begin))) return false;
      at += piece.size();
    }
    return true;
  };

  // Recorded before the first byte goes out, so a client that has the response sees it.
  {
    std::lock_guard<std::mutex> lock(mu);
    // A stalled body is still sent whole after the wait, so its full size is recorded and not the
    // cut.
    entry->responseBodyBytes = fault.kind == Kind::kStallResponseBody ? bodySize : cut;
  }
  // A small complete body joins the headers in a single write.
  if (bodySize < 65536 && cut == bodySize && !chunked) {
    for (std::string_view piece : pieces) out.append(piece);
    if (!stream.writeAll(out)) return After::kDrop;
  } else {
    if (!stream.writeAll(out) || !sendBody(0, cut)) return After::kDrop;
    if (fault.kind == Kind::kResetMidBody) return After::kReset;
    if (fault.kind == Kind::kTruncateBody) return After::kClose;
    if (fault.kind == Kind::kStallResponseBody) {
      // False means the server is stopping, so the rest is not sent.
      if (!pause(fault.delay)) return After::kDrop;
      if (!sendBody(cut, bodySize)) return After::kDrop;
    }
  }
  // The closing chunk goes out only after a complete body; a cut one has returned above, and its
  // absence shows the client that bytes are missing.
  if (chunked && !stream.writeAll("0\r\n\r\n")) return After::kDrop;
  return close ? After::kClose : After::kKeepOpen;
}

FakeHttpServer::FakeHttpServer() : FakeHttpServer(Options{}) {}

// The server is listening when this returns. Requests that come before a route or fallback is set
// get a 404.
FakeHttpServer::FakeHttpServer(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->start();
}

// Calling stop() earlier is fine, as it acts once.
FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::stop() { impl_->stop(); }

std::uint16_t FakeHttpServer::port() const { return impl_->port; }

bool FakeHttpServer::tls() const { return impl_->options.tls; }

std::string FakeHttpServer::baseUrl(std::string_view host) const {
  return std::string(impl_->options.tls ? "https://" : "http://") + std::string(host) + ":" +
         std::to_string(impl_->port);
}

// The reference stays valid as long as the server object; a server without TLS has no certificates
// and throws.
const TestCertificates& FakeHttpServer::certificates() const {
  if (!impl_->certificates) throw std::logic_error("fake http server: not a TLS server");
  return *impl_->certificates;
}

// May be called while requests are served; dispatch() copies the handler under the lock, so a
// running one is not disturbed.
void FakeHttpServer::route(std::string method, std::string path, FakeHttpHandler handler,
                           bool exact) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->routes.push_back({std::move(method), std::move(path), exact, std::move(handler)});
}

void FakeHttpServer::fallback(FakeHttpHandler handler) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->fallbackHandler = std::move(handler);
}

void FakeHttpServer::addFaults(std::string method, std::string pathPrefix,
                               std::vector<FakeFault> faults) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (auto& list : impl_->faultLists) {
    // A second call with the same method and prefix extends the first list, so its faults follow
    // those still pending.
    if (!list.predicate && list.method == method && list.prefix == pathPrefix) {
      for (auto& f : faults) list.faults.push_back(std::move(f));
      return;
    }
  }
  FaultList list{std::move(method), std::move(pathPrefix), {}};
  for (auto& f : faults) list.faults.push_back(std::move(f));
  impl_->faultLists.push_back(std::move(list));
}

// Each call makes a list of its own, since two predicates cannot be compared for equality. The
// method and prefix given to the list are not looked at.
void FakeHttpServer::addFaults(FakeRequestPredicate predicate, std::vector<FakeFault> faults) {
  if (!predicate) throw std::invalid_argument("fake http server: empty fault predicate");
  FaultList list{"*", "", {}, std::move(predicate)};
  for (auto& f : faults) list.faults.push_back(std::move(f));
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->faultLists.push_back(std::move(list));
}

// Does not affect a fault that a request has already taken.
void FakeHttpServer::clearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->faultLists.clear();
}

std::size_t FakeHttpServer::pendingFaults() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::size_t n = 0;
  for (const auto& list : impl_->faultLists) n += list.faults.size();
  return n;
}

// Returns copies, taken under the lock because respond() may be filling in an entry. One still
// being answered has no final status yet.
std::vector<FakeJournalEntry> FakeHttpServer::journal() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<FakeJournalEntry> out;
  out.reserve(impl_->journal.size());
  for (const auto& e : impl_->journal) out.push_back(*e);
  return out;
}

void FakeHttpServer::clearJournal() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->journal.clear();
}

std::size_t FakeHttpServer::countRequests(std::string_view method,
                                          std::string_view pathPrefix) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::size_t n = 0;
  for (const auto& e : impl_->journal) {
    std::string_view path(e->target);
    // Drops the query, so the prefix is compared with the path alone; an empty prefix matches any
    // path.
    path = path.substr(0, path.find('?'));
    if (methodMatches(method, e->method) && path.substr(0, pathPrefix.size()) == pathPrefix) ++n;
  }
  return n;
}

// Counts all entries since the last clearJournal(), not just new ones. False means that the
// timeout passed first.
bool FakeHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(impl_->mu);
  return impl_->cv.wait_for(lock, timeout, [&] { return impl_->journal.size() >= count; });
}

std::uint64_t FakeHttpServer::acceptedConnections() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->accepted;
}

// A connection counts from its accept until its thread closes the descriptor, so one that is still
// draining is included.
std::uint64_t FakeHttpServer::openConnections() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->open;
}

std::uint64_t FakeHttpServer::maxOpenConnections() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->maxOpen;
}

}  // namespace qvo::testing
