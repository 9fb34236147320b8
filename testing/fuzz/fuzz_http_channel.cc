// HTTP replies the readers of fuzz_http do not reach, held against the reading of
// fuzz_http_reading.h. A loopback peer answers with the input and closes. The first byte picks
// (modulo 3):
//   0  the runtime client's reply to a HEAD request (no body whatever the headers announce), then
//      a GET on the same connection when the client kept it, reading what the peer sent after
//      the first reply;
//   1  the RPC layer's HTTP channel (short connection): a GET whose status, headers and body land
//      in the controller as the store's HTTP client reads them;
//   2  the same channel with a HEAD request.
// (byte 0 / 3) odd runs the exchanges blocking on the caller's thread (the client's exchange, or
// the channel's call made by a waiting caller).
// Aborts when a whole reply fails or is read otherwise than its bytes say (another status, other
// fields or values, another body; a HEAD reply with a body), a cut reply is reported as a result,
// a reply is reported with a status, field or body its bytes cannot give, the channel fails a
// call with EHTTP other than for a status outside 2xx (or with another text) or succeeds with
// one, or a call that failed otherwise leaves a status, fields or a body in the controller.
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "fuzz_http_reading.h"
#include "fuzz_input.h"
#include "fuzz_loopback.h"
#include "runtime/coro/sync_await.h"
#include "runtime/http/client.h"
#include "runtime/net/controller.h"
#include "runtime/net/errno.h"
#include "runtime/net/http_channel.h"

namespace {

using namespace std::chrono_literals;
using qvo::fuzz::HttpReading;
using qvo::fuzz::HttpVerdict;

qvo::fuzz::Listener& channelListener() {
  static qvo::fuzz::Listener listener;
  return listener;
}

// An exchange of the runtime client against what the reading made of its reply.
void checkExchange(const qvrt::http::Reply& got, const HttpReading& want, std::size_t sent, bool head) {
  if (want.verdict == HttpVerdict::kCut) QVO_FUZZ_CHECK(got.error);
  if (got.error) {
    QVO_FUZZ_CHECK(want.verdict != HttpVerdict::kWhole);
    return;
  }
  QVO_FUZZ_CHECK(got.status >= 0 && got.status <= 999);
  qvo::fuzz::checkFieldText(got.headers);
  QVO_FUZZ_CHECK(!got.bodyInOutBuf && got.body.size() == got.bodySize && got.bodySize <= sent);
  if (head) QVO_FUZZ_CHECK(got.bodySize == 0);
  if (want.verdict != HttpVerdict::kWhole) return;
  QVO_FUZZ_CHECK(got.status == want.status);
  qvo::fuzz::checkSameFields(got.headers, want);
  QVO_FUZZ_CHECK(got.body == want.body);
}

void clientReadsHead(const std::string& reply) {
  const HttpReading want = qvo::fuzz::readHttpReply(reply, true);
  qvo::fuzz::againstPeer(channelListener(), reply, [&](qvrt::http::Connection& conn) {
    qvrt::http::RequestSpec spec{.method = qvrt::http::Method::kHead, .target = "/fuzz", .timeout = 5s};
    const auto first = qvrt::coro::syncAwait(conn.exchange(spec));
    checkExchange(first, want, reply.size(), true);
    if (!first.error && conn.isOpen() && conn.usableWhenIdle()) {
      // Kept with nothing after the reply come yet: what the peer sent after it is the next reply.
      spec.method = qvrt::http::Method::kGet;
      const auto second = qvrt::coro::syncAwait(conn.exchange(spec));
      if (want.verdict == HttpVerdict::kWhole) {
        const std::string rest = reply.substr(want.end);
        checkExchange(second, qvo::fuzz::readHttpReply(rest, false), rest.size(), false);
      }
    }
  });
}

void channelReads(const std::string& reply, qvrt::net::HttpMethod method) {
  auto& listener = channelListener();
  static qvrt::net::HttpChannel* channel = [&listener] {
    qvrt::net::ChannelOptions options;
    options.connection_type = "short";
    options.connect_timeout_ms = 2000;
    options.timeout_ms = 5000;
    auto* c = new qvrt::net::HttpChannel();
    c->Init("http://127.0.0.1:" + std::to_string(listener.port), &options);
    return c;
  }();
  const bool head = method == qvrt::net::HttpMethod::kHead;
  const HttpReading want = qvo::fuzz::readHttpReply(reply, head);
  std::thread peer(qvo::fuzz::answer, listener.fd, reply);
  qvrt::net::Controller cntl;
  cntl.http_request().method = method;
  cntl.http_request().uri = "/fuzz?x=1";
  cntl.http_request().headers.Add("x-vos-request-id", "fuzz");
  channel->CallMethod(nullptr, &cntl, nullptr, nullptr, nullptr);
  peer.join();

  const auto& response = cntl.http_response();
  const std::string_view body = cntl.response_attachment().view();
  if (want.verdict == HttpVerdict::kCut) QVO_FUZZ_CHECK(cntl.Failed() && cntl.ErrorCode() != qvrt::net::EHTTP);
  if (cntl.Failed() && cntl.ErrorCode() != qvrt::net::EHTTP) {
    // No reply: nothing of one is left behind.
    QVO_FUZZ_CHECK(want.verdict != HttpVerdict::kWhole);
    QVO_FUZZ_CHECK(response.status_code == 0 && response.headers.empty() && body.empty());
    return;
  }
  const int status = response.status_code;
  QVO_FUZZ_CHECK(status >= 0 && status <= 999);
  QVO_FUZZ_CHECK(cntl.Failed() == (status < 200 || status > 299));
  if (cntl.Failed()) {
    QVO_FUZZ_CHECK(cntl.ErrorText() == "[E" + std::to_string(qvrt::net::EHTTP) + "]HTTP/1.1 " +
                                           std::to_string(status) + " " + response.reason + "\n" + std::string(body));
  }
  qvo::fuzz::checkFieldText(response.headers.entries());
  QVO_FUZZ_CHECK(body.size() <= reply.size());
  if (head) QVO_FUZZ_CHECK(body.empty());
  if (want.verdict != HttpVerdict::kWhole) return;
  QVO_FUZZ_CHECK(status == want.status);
  qvo::fuzz::checkSameFields(response.headers.entries(), want);
  QVO_FUZZ_CHECK(body == want.body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = qvo::fuzz::split(data, size, 3);
  std::optional<qvrt::http::BlockingExchangeScope> blocking;
  if (size > 0 && (data[0] / 3) % 2 == 1) blocking.emplace();
  switch (in.pick) {
    case 0: clientReadsHead(in.body); break;
    case 1: channelReads(in.body, qvrt::net::HttpMethod::kGet); break;
    case 2: channelReads(in.body, qvrt::net::HttpMethod::kHead); break;
  }
  return 0;
}
