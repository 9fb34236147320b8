#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <exception>
#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <tuple>
#include <cstring>
#include <limits>
#include <optional>

#include "http_internal.h"
#include "runtime/coro/io_context_pool.h"

namespace qvrt::http {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace bhttp = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::size_t kFileChunk = 1u << 20;
constexpr std::size_t kStallSlice = 8u << 20;
constexpr std::size_t kGrowStep = 256u << 10;
// The most body bytes a blocking read waits for before it wakes (the kernel also wakes it when
// the socket's receive buffer fills). A few wake-ups per megabyte: each copies what came while the
// rest is still coming, where a wait for the whole body would copy all of it after its last byte.
constexpr std::size_t kLowWaterCap = 256u << 10;

bool isTokenChar(unsigned char c) {
  if (c <= 32 || c >= 127) return false;
  return std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
}

bool validName(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

bool validValue(std::string_view value) {
  for (unsigned char c : value) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// "/path?query" of an absolute URL, or the target itself when it is already in origin form.
bool originForm(std::string_view target, std::string* out) {
  for (unsigned char c : target) {
    if (c <= 32 || c == 127) return false;
  }
  std::size_t scheme = target.find("://");
  if (scheme == std::string_view::npos || target.substr(0, scheme).find('/') != std::string_view::npos) {
    *out = target.empty() ? std::string("/") : std::string(target);
    return (*out)[0] == '/' || *out == "*";
  }
  std::size_t start = target.find_first_of("/?", scheme + 3);
  if (start == std::string_view::npos) {
    *out = "/";
  } else if (target[start] == '?') {
    *out = "/" + std::string(target.substr(start));
  } else {
    *out = std::string(target.substr(start));
  }
  return true;
}

// Completion condition of whole transfers: each system call may move everything that is left
// (Asio's transfer_all caps every call at 64 KiB).
struct WholeRest {
  std::size_t operator()(const error_code& ec, std::size_t) const { return ec ? 0 : std::size_t(1) << 30; }
};
constexpr WholeRest wholeRest{};

Reply failed(Reply r, Errc e, std::string text) {
  r.error = makeError(e);
  r.errorText = std::move(text);
  return r;
}

thread_local bool tlBlockingExchange = false;

struct FileCloser {
  int fd = -1;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

struct Connection::Impl : std::enable_shared_from_this<Connection::Impl> {
  explicit Impl(asio::io_context& ctx) : ioc(ctx), timer(ctx) {}
  ~Impl() {
    const int fd = detachedFd.exchange(-1);
    if (fd >= 0) ::close(fd);
  }

  asio::io_context& ioc;
  coro::IoExecutor* ex = nullptr;  // ioc's; its thread may not run yet (see running())
  std::string entry;
  detail::Endpoint ep;
  std::shared_ptr<ssl::context> tlsCtx;  // keeps the context alive as long as the stream
  std::optional<tcp::socket> plain;
  std::unique_ptr<ssl::stream<tcp::socket>> tls;
  std::optional<tcp::resolver> resolver;
  boost::beast::flat_buffer buf;
  asio::steady_timer timer;
  std::uint64_t timerGen = 0;
  bool timedOut = false;
  std::atomic<bool> open{false};
  bool reused = false;
  // The current exchange runs on the calling thread with blocking calls, timed by `deadline`
  // instead of `timer` (which only the I/O thread touches).
  bool blocking = false;
  bool awaitingReply = false;  // blocking mode: the request went out, nothing was read since
  int lowWater = 1;            // the socket's receive low-water mark (SO_RCVLOWAT)
  // A plain socket that blocking exchanges use is taken out of the I/O thread's reactor, which
  // would otherwise wake for every reply it has no operation for. `plain` then holds no socket
  // until an asynchronous exchange hands the descriptor back to it.
  std::atomic<int> detachedFd{-1};
  tcp protocol = tcp::v4();
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

  tcp::socket& lowest() { return tls ? tls->next_layer() : *plain; }

  // The context, its thread started: a connection that a waiting caller opened starts it only
  // when something must run there.
  asio::io_context& running() {
    if (ex != nullptr) coro::globalIoContextPool().start(ex);
    return ioc;
  }

  // Blocking mode: connects to the first of `endpoints` that takes the connection, on the calling
  // thread, within the deadline. The socket stays out of the reactor (detached) until an
  // asynchronous exchange hands it over.
  error_code connectBlocking(const tcp::resolver::results_type& endpoints) {
    error_code last = asio::error::host_not_found;
    for (const auto& entry : endpoints) {
      const tcp::endpoint to = entry.endpoint();
      const int fd = ::socket(to.protocol().family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      if (fd < 0) {
        last = error_code(errno, asio::error::get_system_category());
        continue;
      }
      protocol = to.protocol();
      detachedFd.store(fd, std::memory_order_release);
      if (::connect(fd, to.data(), static_cast<socklen_t>(to.size())) == 0) return {};
      if (errno != EINPROGRESS && errno != EINTR) {
        last = error_code(errno, asio::error::get_system_category());
      } else if ((last = waitReady(POLLOUT))) {
        if (timedOut) return last;  // waitReady closed the socket
      } else {
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err == 0) return {};
        last = error_code(err, asio::error::get_system_category());
      }
      if (detachedFd.exchange(-1, std::memory_order_acq_rel) >= 0) ::close(fd);
    }
    return last;
  }

  int nativeFd() {
    const int fd = detachedFd.load(std::memory_order_acquire);
    return fd >= 0 ? fd : lowest().native_handle();
  }

  // Blocking mode only: takes the plain socket out of the reactor (once; it stays out while
  // blocking exchanges follow each other).
  error_code detach() {
    if (detachedFd.load(std::memory_order_relaxed) >= 0) return {};
    error_code ec;
    protocol = plain->local_endpoint(ec).protocol();
    if (ec) return ec;
    const int fd = plain->release(ec);
    if (ec) return ec;
    detachedFd.store(fd, std::memory_order_release);
    return {};
  }

  // On the I/O thread, before an asynchronous exchange: gives a detached descriptor back to the
  // reactor.
  error_code attach() {
    const int fd = detachedFd.load(std::memory_order_acquire);
    if (fd < 0) return {};
    setLowWater(1);  // the reactor reports every byte
    error_code ec;
    plain->assign(protocol, fd, ec);
    if (ec) return ec;
    detachedFd.store(-1, std::memory_order_release);
    return {};
  }

  void closeNow() {
    open.store(false, std::memory_order_release);
    error_code ignored;
    if (resolver) resolver->cancel();
    const int fd = detachedFd.exchange(-1, std::memory_order_acq_rel);
    if (fd >= 0) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
    tcp::socket& s = lowest();
    if (s.is_open()) {
      s.shutdown(tcp::socket::shutdown_both, ignored);
      s.close(ignored);
    }
  }

  // Closes the socket when `d` passes before disarm(); pending operations then fail.
  void arm(std::chrono::milliseconds d) {
    if (blocking) {
      deadline = d.count() > 0 ? std::chrono::steady_clock::now() + d : std::chrono::steady_clock::time_point::max();
      return;
    }
    ++timerGen;
    if (d.count() <= 0) {
      timer.cancel();
      return;
    }
    timer.expires_after(d);
    std::weak_ptr<Impl> weak = weak_from_this();
    timer.async_wait([weak, gen = timerGen](const error_code& ec) {
      auto self = weak.lock();
      if (ec || !self || gen != self->timerGen) return;
      self->timedOut = true;
      self->closeNow();
    });
  }
  void disarm() {
    if (blocking) {
      deadline = std::chrono::steady_clock::time_point::max();
      return;
    }
    ++timerGen;
    timer.cancel();
  }

  // Blocking mode: waits until the socket is ready for `events`; past the deadline it closes the
  // socket as the timer would.
  error_code waitReady(short events) {
    for (;;) {
      int ms = -1;
      if (deadline != std::chrono::steady_clock::time_point::max()) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
          timedOut = true;
          closeNow();
          return asio::error::timed_out;
        }
        ms = static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max()));
      }
      pollfd p{nativeFd(), events, 0};
      int n = ::poll(&p, 1, ms);
      if (n > 0 || (n < 0 && errno != EINTR)) {
        return n > 0 ? error_code() : error_code(errno, asio::error::get_system_category());
      }
    }
  }

  // The socket wakes a waiting reader once `bytes` have arrived (or its buffer fills, or the peer
  // closes): a body then comes in a few large reads, not one wake-up per segment. Never more than
  // the bytes sure to come, which would wait for bytes that are not sent.
  void setLowWater(std::size_t bytes) {
    const int want = static_cast<int>(std::clamp<std::size_t>(bytes, 1, kLowWaterCap));
    if (want == lowWater) return;
    if (::setsockopt(nativeFd(), SOL_SOCKET, SO_RCVLOWAT, &want, sizeof want) == 0) lowWater = want;
  }

  // Blocking mode: reads what is there, else waits for it. `coming` is how many bytes are sure to
  // arrive (the rest of a body of known length, 0 when unknown): a wait for them wakes once they,
  // or kLowWaterCap of them, are there.
  std::size_t recvSome(void* dst, std::size_t n, error_code& ec, std::size_t coming = 0) {
    ec = {};
    if (n == 0) return 0;
    // A wait wakes at the first byte unless a body's rest is sure to come; a mark set by an
    // earlier wait for the same body stands while it asks for no more than is still to come.
    auto wait = [&] {
      const std::size_t mark = std::clamp<std::size_t>(coming, 1, kLowWaterCap);
      if (lowWater == 1 || static_cast<std::size_t>(lowWater) > mark) setLowWater(mark);
      return waitReady(POLLIN);
    };
    if (awaitingReply) {
      // Just sent: the reply is not there yet, wait before the first read.
      awaitingReply = false;
      coming = 0;
      if ((ec = wait())) return 0;
    }
    for (;;) {
      ssize_t got = ::recv(nativeFd(), dst, n, MSG_DONTWAIT);
      if (got > 0) return static_cast<std::size_t>(got);
      if (got == 0) {
        ec = asio::error::eof;
        return 0;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        ec = error_code(errno, asio::error::get_system_category());
        return 0;
      }
      if ((ec = wait())) return 0;
    }
  }

  template <typename Buffers>
  std::pair<error_code, std::size_t> sendAll(const Buffers& bufs) {
    std::array<iovec, 16> iov{};
    std::size_t count = 0;
    std::size_t total = 0;
    for (auto it = asio::buffer_sequence_begin(bufs); it != asio::buffer_sequence_end(bufs); ++it) {
      asio::const_buffer b = *it;
      if (b.size() == 0) continue;
      if (count == iov.size()) return {asio::error::no_buffer_space, 0};
      iov[count++] = iovec{const_cast<void*>(b.data()), b.size()};
      total += b.size();
    }
    std::size_t done = 0;
    std::size_t first = 0;
    while (done < total) {
      msghdr msg{};
      msg.msg_iov = iov.data() + first;
      msg.msg_iovlen = count - first;
      ssize_t n = ::sendmsg(nativeFd(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return {error_code(errno, asio::error::get_system_category()), done};
        if (error_code ec = waitReady(POLLOUT)) return {ec, done};
        continue;
      }
      done += static_cast<std::size_t>(n);
      for (auto left = static_cast<std::size_t>(n); left > 0 && first < count;) {
        std::size_t step = std::min(left, iov[first].iov_len);
        iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + step;
        iov[first].iov_len -= step;
        left -= step;
        if (iov[first].iov_len == 0) ++first;
      }
    }
    awaitingReply = true;
    return {error_code(), done};
  }

  // A synchronous stream over the plain socket for Beast's blocking reads.
  struct BlockingStream {
    Impl* impl;
    template <typename MutableBuffers>
    std::size_t read_some(const MutableBuffers& bufs, error_code& ec) {
      for (auto it = asio::buffer_sequence_begin(bufs); it != asio::buffer_sequence_end(bufs); ++it) {
        asio::mutable_buffer b = *it;
        if (b.size() > 0) return impl->recvSome(b.data(), b.size(), ec);
      }
      ec = {};
      return 0;
    }
    template <typename MutableBuffers>
    std::size_t read_some(const MutableBuffers& bufs) {
      error_code ec;
      std::size_t n = read_some(bufs, ec);
      if (ec) throw boost::system::system_error(ec);
      return n;
    }
  };

  template <typename Buffers>
  coro::Lazy<std::pair<error_code, std::size_t>> write(const Buffers& bufs) {
    if (blocking) co_return sendAll(bufs);
    if (tls) {
      co_return co_await coro::asyncAwait<std::pair<error_code, std::size_t>>(
          nullptr, [&](auto h) { asio::async_write(*tls, bufs, wholeRest, std::move(h)); });
    }
    co_return co_await coro::asyncAwait<std::pair<error_code, std::size_t>>(
        nullptr, [&](auto h) { asio::async_write(*plain, bufs, wholeRest, std::move(h)); });
  }

  coro::Lazy<std::pair<error_code, std::size_t>> readExactly(char* dst, std::size_t n) {
    if (blocking) {
      error_code ec;
      std::size_t have = 0;
      while (have < n && !ec) have += recvSome(dst + have, n - have, ec, n - have);
      co_return std::make_pair(ec, have);
    }
    if (tls) {
      co_return co_await coro::asyncAwait<std::pair<error_code, std::size_t>>(
          nullptr, [&](auto h) { asio::async_read(*tls, asio::buffer(dst, n), wholeRest, std::move(h)); });
    }
    co_return co_await coro::asyncAwait<std::pair<error_code, std::size_t>>(
        nullptr, [&](auto h) { asio::async_read(*plain, asio::buffer(dst, n), wholeRest, std::move(h)); });
  }

  template <typename Parser>
  coro::Lazy<std::pair<error_code, std::size_t>> readHeader(Parser& p) {
    if (blocking) {
      BlockingStream s{this};
      error_code ec;
      std::size_t n = bhttp::read_header(s, buf, p, ec);
      co_return std::make_pair(ec, n);
    }
    if (tls) {
      co_return co_await coro::asyncAwait<std::pair<error_code, std::size_t>>(
          nullptr, [&](auto h) { bhttp::async_read_header(*tls, buf, p, std::move(h)); });
    }
    co_return co_await coro::asyncAwait<std::pair<error_code, std::size_t>>(
        nullptr, [&](auto h) { bhttp::async_read_header(*plain, buf, p, std::move(h)); });
  }

  template <typename Parser>
  coro::Lazy<std::pair<error_code, std::size_t>> readSome(Parser& p) {
    if (blocking) {
      BlockingStream s{this};
      error_code ec;
      std::size_t n = bhttp::read(s, buf, p, ec);
      co_return std::make_pair(ec, n);
    }
    if (tls) {
      co_return co_await coro::asyncAwait<std::pair<error_code, std::size_t>>(
          nullptr, [&](auto h) { bhttp::async_read(*tls, buf, p, std::move(h)); });
    }
    co_return co_await coro::asyncAwait<std::pair<error_code, std::size_t>>(
        nullptr, [&](auto h) { bhttp::async_read(*plain, buf, p, std::move(h)); });
  }

  // Fills the reply's error from `ec` (or a time-out) and closes the connection.
  void fail(Reply& r, const error_code& ec) {
    if (timedOut) {
      r.error = std::error_code(ETIMEDOUT, std::system_category());
      r.errorText = r.error.message();
    } else {
      r.error = detail::toStdError(ec, &r.errorText);
    }
    closeNow();
  }
  Reply failedWith(const error_code& ec) {
    Reply r;
    fail(r, ec);
    return r;
  }

  coro::Lazy<Reply> exchange(const RequestSpec& spec);
  coro::Lazy<bool> sendFile(const RequestSpec& spec, Reply& r, int fd, std::uint64_t offset, std::uint64_t size);
  coro::Lazy<void> readReply(const RequestSpec& spec, Reply& r);
};

Connection::Connection(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Connection::~Connection() { close(); }

bool Connection::isOpen() const noexcept { return impl_->open.load(std::memory_order_acquire); }
bool Connection::reused() const noexcept { return impl_->reused; }
const std::string& Connection::entry() const noexcept { return impl_->entry; }

void Connection::close() {
  if (!impl_->open.exchange(false, std::memory_order_acq_rel)) return;
  // Nothing of a context whose thread never ran touches the connection there.
  if (impl_->ex != nullptr && !impl_->ex->running()) return impl_->closeNow();
  asio::post(impl_->ioc, [impl = impl_] { impl->closeNow(); });
}

BlockingExchangeScope::BlockingExchangeScope() noexcept : previous_(tlBlockingExchange) { tlBlockingExchange = true; }
BlockingExchangeScope::~BlockingExchangeScope() { tlBlockingExchange = previous_; }

WaitingCallerScope::WaitingCallerScope() noexcept : previous_(tlBlockingExchange) {
  if (coro::globalIoContextPool().currentExecutor() == nullptr) tlBlockingExchange = true;
}
WaitingCallerScope::~WaitingCallerScope() { tlBlockingExchange = previous_; }

coro::Lazy<Reply> Connection::exchange(const RequestSpec& spec) {
  std::shared_ptr<Impl> impl = impl_;
  if (!impl->tls && tlBlockingExchange) {
    struct Mode {
      Impl& impl;
      ~Mode() { impl.blocking = false; }
    } mode{*impl};
    impl->blocking = true;
    impl->awaitingReply = false;
    if (impl->open.load(std::memory_order_acquire)) {
      if (error_code ec = impl->detach()) co_return impl->failedWith(ec);
    }
    Reply r = co_await impl->exchange(spec);
    co_return r;
  }
  co_await detail::switchTo(impl->running());
  if (!impl->tls && impl->open.load(std::memory_order_acquire)) {
    if (error_code ec = impl->attach()) co_return impl->failedWith(ec);
  }
  Reply r = co_await impl->exchange(spec);
  co_return r;
}

coro::Lazy<Reply> Connection::Impl::exchange(const RequestSpec& spec) {
  Reply r;
  if (!open.load(std::memory_order_acquire)) {
    r.error = makeError(Errc::kEof);
    r.errorText = "connection is closed";
    co_return r;
  }
  std::string target;
  if (!originForm(spec.target, &target)) co_return failed(std::move(r), Errc::kBadRequest, "invalid request target");
  const char* method = methodName(spec.method);

  // The body and its size.
  FileCloser file;
  std::uint64_t bodySize = spec.body.size();
  bool hasFile = !spec.filePath.empty();
  if (hasFile) {
    file.fd = ::open(spec.filePath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0) {
      co_return failed(std::move(r), Errc::kFile, "cannot open the request body file: " + std::string(std::strerror(errno)));
    }
    auto total = static_cast<std::uint64_t>(st.st_size);
    if (spec.fileSize <= 0) {
      bodySize = spec.fileOffset < total ? total - spec.fileOffset : 0;
    } else {
      bodySize = static_cast<std::uint64_t>(spec.fileSize);
      if (spec.fileOffset > total || bodySize > total - spec.fileOffset) {
        co_return failed(std::move(r), Errc::kFile, "the request body range lies beyond the end of the file");
      }
    }
  }
  bool framesBody = hasFile || !spec.body.empty() || spec.method == Method::kPut || spec.method == Method::kPost;

  std::string head;
  head.reserve(256);
  head.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
  bool haveLength = false;
  // The refusal of a header, or empty when it may go.
  auto addHeader = [&](std::string_view name, std::string_view value) -> std::string {
    if (!validName(name) || !validValue(value)) {
      return "invalid character in request header " + std::string(validName(name) ? name : "name");
    }
    if (iequals(name, "Content-Length")) {
      if (spec.chunked || value != std::to_string(bodySize)) return "Content-Length does not match the request body";
      haveLength = true;
    } else if (iequals(name, "Transfer-Encoding")) {
      return "Transfer-Encoding is set by the client";
    }
    head.append(name).append(": ").append(value).append("\r\n");
    return {};
  };
  if (spec.headers != nullptr) {
    for (const auto& [name, value] : *spec.headers) {
      if (std::string refused = addHeader(name, value); !refused.empty()) {
        co_return failed(std::move(r), Errc::kBadRequest, std::move(refused));
      }
    }
  }
  if (spec.headerViews != nullptr) {
    for (const auto& [name, value] : *spec.headerViews) {
      if (std::string refused = addHeader(name, value); !refused.empty()) {
        co_return failed(std::move(r), Errc::kBadRequest, std::move(refused));
      }
    }
  }
  if (hasFile && spec.chunked) {
    head.append("Transfer-Encoding: chunked\r\n");
  } else if (framesBody && !haveLength) {
    head.append("Content-Length: ").append(std::to_string(bodySize)).append("\r\n");
  }
  head.append("\r\n");

  timedOut = false;
  arm(spec.timeout);
  r.requestSent = true;
  bool ok = true;
  if (hasFile) {
    auto [ec, n] = co_await write(asio::buffer(head));
    if (ec) {
      fail(r, ec);
      co_return r;
    }
    ok = co_await sendFile(spec, r, file.fd, spec.fileOffset, bodySize);
  } else if (!spec.stallTimeout || spec.body.size() <= kStallSlice) {
    std::array<asio::const_buffer, 2> bufs{asio::buffer(head), asio::buffer(spec.body.data(), spec.body.size())};
    auto [ec, n] = co_await write(bufs);
    if (ec) {
      fail(r, ec);
      co_return r;
    }
  } else {
    auto [ec, n] = co_await write(asio::buffer(head));
    for (std::size_t off = 0; !ec && off < spec.body.size(); off += kStallSlice) {
      arm(spec.timeout);
      std::size_t len = std::min(kStallSlice, spec.body.size() - off);
      std::tie(ec, n) = co_await write(asio::buffer(spec.body.data() + off, len));
    }
    if (ec) {
      fail(r, ec);
      co_return r;
    }
  }
  if (!ok) co_return r;
  if (spec.stallTimeout) arm(spec.timeout);
  co_await readReply(spec, r);
  disarm();
  if (!r.error) reused = true;
  co_return r;
}

coro::Lazy<bool> Connection::Impl::sendFile(const RequestSpec& spec, Reply& r, int fd, std::uint64_t offset,
                                            std::uint64_t size) {
  std::unique_ptr<char[]> chunk(new char[kFileChunk + 32]);
  std::uint64_t done = 0;
  while (done < size || (spec.chunked && done == size)) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kFileChunk, size - done));
    std::size_t got = 0;
    char* data = chunk.get() + 16;
    while (got < want) {
      ssize_t n = ::pread(fd, data + got, want - got, static_cast<off_t>(offset + done + got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        r.error = makeError(Errc::kFile);
        r.errorText = n == 0 ? "the request body file ended early" : std::string(std::strerror(errno));
        closeNow();
        co_return false;
      }
      got += static_cast<std::size_t>(n);
    }
    error_code ec;
    std::size_t n = 0;
    if (spec.chunked) {
      if (got == 0) {
        std::tie(ec, n) = co_await write(asio::buffer("0\r\n\r\n", 5));
        if (ec) {
          fail(r, ec);
          co_return false;
        }
        break;
      }
      char prefix[20];
      int plen = std::snprintf(prefix, sizeof(prefix), "%zx\r\n", got);
      char* start = data - plen;
      std::memcpy(start, prefix, static_cast<std::size_t>(plen));
      std::memcpy(data + got, "\r\n", 2);
      std::tie(ec, n) = co_await write(asio::buffer(start, got + static_cast<std::size_t>(plen) + 2));
    } else {
      std::tie(ec, n) = co_await write(asio::buffer(data, got));
    }
    if (ec) {
      fail(r, ec);
      co_return false;
    }
    done += got;
    if (spec.stallTimeout) arm(spec.timeout);
  }
  co_return true;
}

coro::Lazy<void> Connection::Impl::readReply(const RequestSpec& spec, Reply& r) {
  std::optional<bhttp::response_parser<bhttp::buffer_body>> parser;
  for (;;) {
    parser.emplace();
    parser->header_limit(64 * 1024);
    parser->body_limit(std::numeric_limits<std::uint64_t>::max());
    if (spec.method == Method::kHead) parser->skip(true);
    std::size_t before = buf.size();
    auto [ec, n] = co_await readHeader(*parser);
    if (n > 0 || buf.size() > before) r.replyStarted = true;
    if (ec) {
      fail(r, ec);
      co_return;
    }
    r.replyStarted = true;
    int status = parser->get().result_int();
    if (status >= 100 && status < 200 && status != 101) continue;  // interim reply
    break;
  }
  auto& msg = parser->get();
  r.status = msg.result_int();
  for (const auto& field : msg) r.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  bool keepAlive = msg.keep_alive();

  if (parser->is_done()) {
    if (!keepAlive) closeNow();
    co_return;
  }

  if (!parser->chunked() && parser->content_length()) {
    // Known length: straight from the socket into the destination.
    const std::uint64_t announced = *parser->content_length();
    std::string& s = r.body;
    if (announced > s.max_size()) {
      fail(r, bhttp::error::body_limit);
      co_return;
    }
    const auto len = static_cast<std::size_t>(announced);
    const bool intoOut = spec.outBuf != nullptr && len <= spec.outLen;
    r.bodyInOutBuf = intoOut;
    // Room for up to `want` bytes at `have`: the caller's buffer, or a string that grows with the
    // bytes that arrived (at most doubling), never to the announced length ahead of them, so a
    // server cannot make the client allocate what it does not send. 0 when memory runs out.
    std::size_t have = 0;
    auto room = [&](std::size_t want) -> std::size_t {
      if (intoOut) return want;
      if (s.size() == have) {
        try {
          s.resize(have + std::min(len - have, std::max(have, kGrowStep)));
        } catch (const std::exception&) {
          return 0;
        }
      }
      return std::min(want, s.size() - have);
    };
    while (have < len) {
      const bool buffered = buf.size() > 0;
      std::size_t want = buffered ? std::min(buf.size(), len - have)
                                  : spec.stallTimeout ? std::min(kStallSlice, len - have) : len - have;
      std::size_t n = room(want);
      if (n == 0) {
        s.resize(have);
        r.bodySize = have;
        fail(r, bhttp::error::body_limit);
        co_return;
      }
      char* at = (intoOut ? spec.outBuf : s.data()) + have;
      if (buffered) {
        std::memcpy(at, buf.data().data(), n);
        buf.consume(n);
        have += n;
        continue;
      }
      auto [ec, got] = co_await readExactly(at, n);
      have += got;
      if (ec) {
        if (!intoOut) s.resize(have);
        r.bodySize = have;
        fail(r, ec);
        co_return;
      }
      if (spec.stallTimeout) arm(spec.timeout);
    }
    if (!intoOut) s.resize(len);
    r.bodySize = len;
    // Bytes beyond the announced length would be read as the next reply: never reuse then.
    if (!keepAlive || buf.size() > 0) closeNow();
    co_return;
  }

  // Chunked, or up to the end of the stream: grow a string.
  std::string& s = r.body;
  std::size_t used = 0;
  for (;;) {
    if (s.size() - used < kGrowStep / 4) s.resize(std::max(s.size() * 2, used + kGrowStep));
    parser->get().body().data = s.data() + used;
    parser->get().body().size = s.size() - used;
    parser->get().body().more = true;
    auto [ec, n] = co_await readSome(*parser);
    used = s.size() - parser->get().body().size;
    if (ec == bhttp::error::need_buffer) {
      if (spec.stallTimeout) arm(spec.timeout);
      continue;
    }
    if (ec) {
      s.resize(used);
      r.bodySize = used;
      fail(r, ec);
      co_return;
    }
    if (parser->is_done()) break;
  }
  s.resize(used);
  r.bodySize = used;
  if (spec.outBuf != nullptr && used <= spec.outLen) {
    if (used > 0) std::memcpy(spec.outBuf, s.data(), used);
    r.bodyInOutBuf = true;
    std::string().swap(s);
  }
  if (!parser->get().keep_alive() || buf.size() > 0) closeNow();
}

coro::Lazy<std::shared_ptr<Connection>> Connection::open(std::string entry, ConnSettings settings,
                                                         std::error_code* error, std::string* errorText) {
  detail::Endpoint ep;
  if (!detail::parseEntry(entry, settings.tls, &ep)) {
    *error = makeError(Errc::kBadRequest);
    *errorText = "invalid host entry \"" + entry + "\"";
    co_return nullptr;
  }
  std::shared_ptr<ssl::context> ctx;
  if (ep.tls) {
    ctx = detail::tlsContext(error, errorText);
    if (!ctx) co_return nullptr;
  }
  // A caller that waits for the reply in any case opens a plain connection on its own thread:
  // the context's thread then starts only when the connection is first used asynchronously.
  const bool waiting = tlBlockingExchange && coro::globalIoContextPool().currentExecutor() == nullptr;
  const bool connectHere = waiting && !ep.tls;
  coro::IoExecutor* ex =
      connectHere ? coro::globalIoContextPool().nextExecutor() : coro::globalIoContextPool().getExecutor();
  // A numeric host needs no look-up; a name looked up lately is taken as it was found.
  std::optional<tcp::resolver::results_type> endpoints;
  error_code ec;
  if (asio::ip::address addr = asio::ip::make_address(ep.dialHost, ec); !ec) {
    endpoints = tcp::resolver::results_type::create(tcp::endpoint(addr, ep.dialPort), ep.dialHost,
                                                    std::to_string(ep.dialPort));
  } else {
    endpoints = detail::resolvedNames().find(ep.dialHost, ep.dialPort, detail::ResolvedNames::Clock::now());
  }
  if (!endpoints && waiting) {
    // The caller looks the name up itself, where the I/O context's resolver would start a thread
    // of its own for the look-up.
    tcp::resolver resolver(ex->context());
    error_code rec;
    auto found = resolver.resolve(ep.dialHost, std::to_string(ep.dialPort), rec);
    if (rec) {
      *error = detail::toStdError(rec, errorText);
      co_return nullptr;
    }
    detail::resolvedNames().keep(ep.dialHost, ep.dialPort, found, detail::ResolvedNames::Clock::now());
    endpoints = std::move(found);
  }
  auto impl = std::make_shared<Impl>(ex->context());
  impl->entry = entry;
  impl->ep = ep;
  impl->tlsCtx = ctx;
  if (ep.tls) {
    impl->tls = std::make_unique<ssl::stream<tcp::socket>>(impl->ioc, *ctx);
  } else {
    impl->plain.emplace(impl->ioc);
  }
  impl->ex = ex;
  if (connectHere) {
    impl->blocking = true;
    impl->arm(settings.connectTimeout);
    const error_code cec = impl->connectBlocking(*endpoints);
    impl->disarm();
    impl->blocking = false;
    if (cec) {
      // Addresses kept for the name that took no connection are looked up afresh next time.
      detail::resolvedNames().forget(ep.dialHost, ep.dialPort);
      if (impl->timedOut) {
        *error = std::error_code(ETIMEDOUT, std::system_category());
        *errorText = "Connection timed out";
      } else {
        *error = detail::toStdError(cec, errorText);
      }
      impl->closeNow();
      co_return nullptr;
    }
    if (settings.tcpNoDelay) {
      const int one = 1;
      ::setsockopt(impl->nativeFd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    impl->open.store(true, std::memory_order_release);
    co_return std::make_shared<Connection>(impl);
  }
  co_await detail::switchTo(impl->ioc);
  impl->arm(settings.connectTimeout);

  auto fail = [&](const error_code& ec) {
    if (impl->timedOut) {
      *error = std::error_code(ETIMEDOUT, std::system_category());
      *errorText = "Connection timed out";
    } else {
      *error = detail::toStdError(ec, errorText);
    }
    impl->disarm();
    impl->closeNow();
  };

  if (!endpoints) {
    impl->resolver.emplace(impl->ioc);
    auto [rec, results] = co_await coro::asyncAwait<std::pair<error_code, tcp::resolver::results_type>>(
        nullptr, [&](auto h) { impl->resolver->async_resolve(ep.dialHost, std::to_string(ep.dialPort), std::move(h)); });
    if (rec || impl->timedOut) {
      fail(rec ? rec : asio::error::timed_out);
      co_return nullptr;
    }
    detail::resolvedNames().keep(ep.dialHost, ep.dialPort, results, detail::ResolvedNames::Clock::now());
    endpoints = std::move(results);
  }
  impl->open.store(true, std::memory_order_release);
  auto [cec, endpoint] = co_await coro::asyncAwait<std::pair<error_code, tcp::endpoint>>(
      nullptr, [&](auto h) { asio::async_connect(impl->lowest(), *endpoints, std::move(h)); });
  if (cec || impl->timedOut) {
    // Addresses kept for the name that took no connection are looked up afresh next time.
    detail::resolvedNames().forget(ep.dialHost, ep.dialPort);
    fail(cec ? cec : asio::error::timed_out);
    co_return nullptr;
  }
  if (settings.tcpNoDelay) impl->lowest().set_option(tcp::no_delay(true), ec);

  if (impl->tls) {
    SSL* ssl = impl->tls->native_handle();
    error_code aec;
    asio::ip::make_address(ep.host, aec);
    if (aec && !SSL_set_tlsext_host_name(ssl, ep.host.c_str())) {
      fail(error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()));
      co_return nullptr;
    }
    impl->tls->set_verify_mode(ssl::verify_peer);
    impl->tls->set_verify_callback(ssl::host_name_verification(ep.host));
    auto hec = co_await coro::asyncAwait<error_code>(
        nullptr, [&](auto h) { impl->tls->async_handshake(ssl::stream_base::client, std::move(h)); });
    if (hec || impl->timedOut) {
      fail(hec ? hec : asio::error::timed_out);
      co_return nullptr;
    }
  }
  impl->disarm();
  if (!impl->open.load(std::memory_order_acquire)) {
    fail(asio::error::timed_out);
    co_return nullptr;
  }
  co_return std::make_shared<Connection>(impl);
}

bool Connection::usableWhenIdle() {
  if (!isOpen()) return false;
  int fd = impl_->nativeFd();
  if (fd < 0 || impl_->buf.size() > 0) return false;
  char c;
  for (;;) {
    ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

}  // namespace qvrt::http
