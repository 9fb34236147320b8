// HTTP/1.1 as both ends of the tests read it, held against the reading of fuzz_http_reading.h.
// Input:
//   byte 0     picks (modulo 3):
//                0  the runtime client's reply reader (status line, headers, interim replies,
//                   chunked, length-framed and read-to-close bodies): a loopback peer answers the
//                   client's GET with the rest of the input and closes;
//                1  the same with the reply body going to a caller's buffer of 16 bytes;
//                2  the fake HTTP server's request reader: the rest is sent to it as a request
//                   stream;
//              for 0 and 1, (byte 0 / 3) odd runs the exchange blocking on the caller's thread
//              instead of on the connection's I/O thread;
//   bytes 1-6  three cut offsets into the rest (16-bit little-endian; 0 or past the end: none), at
//              which it is sent in pieces, a pause between them, so that a line, a length or a
//              body is split across the reader's reads;
//   the rest   the reply or the request stream.
// Aborts when the client fails a whole reply or reads it otherwise than its bytes say (another
// status, other fields or values, another body or body size, a body in the caller's buffer that
// does not fit it or one outside it that fits), reports a cut reply as a result, or reports any
// reply with a status, field or body its bytes cannot give; and when the server hands its
// handler other requests than the whole ones the stream holds, up to the first one outside the
// grammar or the one that ends the connection.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_http_reading.h"
#include "fuzz_input.h"
#include "fuzz_loopback.h"
#include "runtime/coro/sync_await.h"
#include "runtime/http/client.h"
#include "testing/fake_http_server.h"

namespace {

using namespace std::chrono_literals;
using qvo::fuzz::connectTo;
using qvo::fuzz::drain;
using qvo::fuzz::HttpReading;
using qvo::fuzz::HttpVerdict;

constexpr std::size_t kOutLen = 16;

// What every reply a reader reports must hold, whatever its bytes.
void checkPossible(const qvrt::http::Reply& reply, std::size_t sent) {
  QVO_FUZZ_CHECK(reply.status >= 0 && reply.status <= 999);
  qvo::fuzz::checkFieldText(reply.headers);
  QVO_FUZZ_CHECK(reply.bodySize <= sent);
}

void clientReads(const std::string& reply, const std::vector<std::string>& pieces, bool intoBuffer,
                 bool blocking) {
  static qvo::fuzz::Listener listener;
  const HttpReading want = qvo::fuzz::readHttpReply(reply, false);
  std::optional<qvrt::http::BlockingExchangeScope> scope;
  if (blocking) scope.emplace();
  qvo::fuzz::againstPeer(listener, pieces, [&](qvrt::http::Connection& conn) {
    char out[kOutLen];
    std::memset(out, 0x5a, sizeof(out));
    const qvrt::http::RequestSpec spec{.target = "/fuzz",
                                       .outBuf = intoBuffer ? out : nullptr,
                                       .outLen = intoBuffer ? sizeof(out) : 0,
                                       .timeout = 5s};
    const qvrt::http::Reply got = qvrt::coro::syncAwait(conn.exchange(spec));
    if (want.verdict == HttpVerdict::kCut) QVO_FUZZ_CHECK(got.error);
    if (got.error) {
      QVO_FUZZ_CHECK(want.verdict != HttpVerdict::kWhole);
      return;
    }
    checkPossible(got, reply.size());
    // An empty body may be said to be in either place.
    if (got.bodySize > 0) QVO_FUZZ_CHECK(got.bodyInOutBuf == (intoBuffer && got.bodySize <= kOutLen));
    const std::string_view body = got.bodyInOutBuf ? std::string_view(out, got.bodySize) : std::string_view(got.body);
    QVO_FUZZ_CHECK(body.size() == got.bodySize);
    if (want.verdict != HttpVerdict::kWhole) return;
    QVO_FUZZ_CHECK(got.status == want.status);
    qvo::fuzz::checkSameFields(got.headers, want);
    QVO_FUZZ_CHECK(body == want.body);
  });
}

// The requests the fake server's handler was given.
struct Seen {
  std::mutex mutex;
  std::vector<qvo::testing::FakeHttpRequest> requests;
};

void checkRequest(const qvo::testing::FakeHttpRequest& got, const HttpReading& want) {
  QVO_FUZZ_CHECK(got.method == want.method && got.target == want.target && got.version == want.version);
  const std::size_t q = want.target.find('?');
  QVO_FUZZ_CHECK(got.path == want.target.substr(0, q));
  QVO_FUZZ_CHECK(got.query == (q == std::string::npos ? std::string() : want.target.substr(q + 1)));
  qvo::fuzz::HttpFields fields;
  for (const auto& field : got.headers.entries()) fields.emplace_back(field.name, field.value);
  qvo::fuzz::checkSameFields(fields, want);
  QVO_FUZZ_CHECK(got.body == want.body && got.chunked == want.chunked);
}

void serverReads(const std::string& stream, const std::vector<std::string>& pieces) {
  static Seen* seen = new Seen();
  static auto* server = [] {
    auto* s = new qvo::testing::FakeHttpServer();
    s->fallback([](const qvo::testing::FakeHttpRequest& request) {
      std::lock_guard<std::mutex> lock(seen->mutex);
      seen->requests.push_back(request);
      return qvo::testing::FakeHttpResponse::text(200, "ok");
    });
    return s;
  }();
  {
    std::lock_guard<std::mutex> lock(seen->mutex);
    seen->requests.clear();
  }
  server->clearJournal();
  // The requests of the stream as the reading takes them: whole ones up to the first that is not,
  // or up to the one after which the server closes.
  std::vector<HttpReading> want;
  bool decided = true;  // the reading knows where the server stops
  for (std::size_t at = 0; at < stream.size();) {
    HttpReading request = qvo::fuzz::readHttpRequest(stream, at);
    if (request.verdict != HttpVerdict::kWhole) {
      decided = request.verdict == HttpVerdict::kCut;
      break;
    }
    at = request.end;
    want.push_back(std::move(request));
    if (!want.back().keepAlive) break;
  }
  const std::uint64_t accepted = server->acceptedConnections();
  int fd = connectTo(server->port());
  if (fd < 0) return;
  qvo::fuzz::sendInPieces(fd, pieces);
  shutdown(fd, SHUT_WR);
  drain(fd);
  close(fd);
  // Once the server has ended the connection, every request it read was handled.
  for (int i = 0; i < 1000 && (server->acceptedConnections() == accepted || server->openConnections() > 0); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  std::lock_guard<std::mutex> lock(seen->mutex);
  const auto& got = seen->requests;
  if (decided) QVO_FUZZ_CHECK(got.size() == want.size());
  QVO_FUZZ_CHECK(got.size() >= want.size());
  for (std::size_t i = 0; i < want.size(); ++i) checkRequest(got[i], want[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kCutBytes = 6;
  if (size < 1 + kCutBytes) return 0;
  const unsigned pick = data[0] % 3;
  const bool blocking = (data[0] / 3) % 2 == 1;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1 + kCutBytes, size - 1 - kCutBytes);
  const std::vector<std::string> pieces = qvo::fuzz::cutInPieces(data + 1, bytes);
  switch (pick) {
    case 0: clientReads(bytes, pieces, false, blocking); break;
    case 1: clientReads(bytes, pieces, true, blocking); break;
    case 2: serverReads(bytes, pieces); break;
  }
  return 0;
}
