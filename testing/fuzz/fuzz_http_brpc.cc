// Replies read by the store's HTTP backend over the RPC layer's HTTP channels (QvoHttpBrpcClient),
// as the object and namespace clients use it. A loopback peer answers with the reply in up to four
// pieces, each sent on its own after a pause, so that a status line, a header, a chunk-size line
// or a body can be split across the client's reads. Input:
//   byte 0     picks the request: 0 a GET whose body grows into a string, 1 a GET into a caller's
//              buffer of 16 bytes, 2 a HEAD;
//   bytes 1-6  three cut offsets into the reply (16-bit little-endian; 0 or past the end: none);
//   the rest   the reply.
// Aborts when the backend reports success for a reply it could not have read that way: a status
// outside 2xx, a body longer than the bytes sent, a body in a caller's buffer of another size, or
// a body answering a HEAD.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/http/qvo_http_brpc_client.h"
#include "core/http/qvo_http_client_options.h"
#include "core/http/qvo_http_request.h"
#include "core/http/qvo_http_response.h"
#include "fuzz_loopback.h"

namespace {

constexpr std::size_t kCuts = 3;
constexpr std::size_t kOutLen = 16;

void expect(bool ok, const char* what, const std::shared_ptr<QvoHttpResponse>& response) {
  if (ok) return;
  std::fprintf(stderr, "http_brpc: %s (HTTP status %d, body %zu bytes)\n", what, response->getHttpStatus(),
               response->getBodyView().size());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + 2 * kCuts) return 0;
  const unsigned pick = data[0] % 3;
  const std::string_view reply(reinterpret_cast<const char*>(data) + 1 + 2 * kCuts, size - 1 - 2 * kCuts);

  static qvo::fuzz::Listener listener;
  static QvoHttpBrpcClient* client = [] {
    auto options = std::make_shared<QvoHttpClientOptions>();
    options->setHttpLib(QVO_HTTP_LIB_BRPC);
    options->setRetryCount(1);
    options->setRetryInterval(1);
    options->setTimeout(5000);
    options->setConnectionTimeout(2000);
    options->setIdleTimeout(600000);
    // No kept connections: every request meets the peer of its own input.
    options->setMaxConnsPerHost(0);
    return new QvoHttpBrpcClient(options);
  }();
  const std::string root = "http://127.0.0.1:" + std::to_string(listener.port);

  auto request = std::make_shared<QvoHttpRequest>();
  request->setMethod(pick == 2 ? QvoHttpMethod::HEAD : QvoHttpMethod::GET);
  request->setRootUrl(std::make_shared<std::string>(root));
  request->setUrl(std::make_shared<std::string>(root + "/b/fuzz?x=1"));
  request->setHost(std::make_shared<std::string>("127.0.0.1:" + std::to_string(listener.port)));
  request->setHeader(std::string("x-vos-request-id"), std::make_shared<std::string>("fuzz"));
  char out[kOutLen];
  if (pick == 1) request->setRespBodyView(std::span<char>(out, kOutLen));
  auto response = std::make_shared<QvoHttpResponse>();

  std::thread peer(qvo::fuzz::answerInPieces, listener.fd, qvo::fuzz::cutInPieces(data + 1, reply));
  client->sendRequest(request, response);
  peer.join();

  if (response->isOk()) {
    const int status = response->getHttpStatus();
    const std::size_t body = response->getBodyView().size();
    expect(status >= 200 && status <= 299, "success for a status outside 2xx", response);
    expect(body <= reply.size(), "a body longer than the reply", response);
    if (pick == 1) expect(body == kOutLen, "a body of another size in the caller's buffer", response);
    if (pick == 2) expect(body == 0, "a body answering a HEAD", response);
  }
  return 0;
}
