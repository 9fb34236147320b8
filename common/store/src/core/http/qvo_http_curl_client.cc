/*
 * Sends one HTTP request at a time on the calling thread, through libcurl easy handles borrowed
 * from a process-wide pool, and records the outcome in the response object. sendRequest builds the
 * header list, acquires a handle, points it at a TransferState on its own stack and runs the
 * transfer; from inside easy_perform libcurl calls recvHeaders, recvBody and sendBody with that
 * state. The curl result and the HTTP status are then turned into a status code and message, and
 * the handle goes back to the pool. Pool limits are shared by the whole process, so the client
 * last constructed with options sets them.
 */
#include "core/http/qvo_http_curl_client.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>

#include "core/http/qvo_http_common.h"
#include "core/http/qvo_http_curl_pool.h"
#include "core/qvcom_file_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "runtime/http/client.h"

namespace {

void LogAndSwallowHandler(int) { VLOG(1) << "Received a SIGPIPE error"; }

// Installed only where the host program left the default (which would end the process).
void installSigpipeHandler() {
  struct sigaction current {};
  if (sigaction(SIGPIPE, nullptr, &current) != 0) return;
  // With SA_SIGINFO set the handler is held in sa_sigaction, which may share storage with
  // sa_handler, so the flag is tested first. SIG_IGN also counts as the host's choice and stays.
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
  struct sigaction action {};
  action.sa_handler = LogAndSwallowHandler;
  sigemptyset(&action.sa_mask);
  if (sigaction(SIGPIPE, &action, nullptr) == 0) LOG(INFO) << "Installed a SIGPIPE handler that logs and ignores the signal";
}

struct TransferState {
  QvoHttpCurlClient* client = nullptr;
  CURL* handle = nullptr;
  std::shared_ptr<QvoHttpRequest> request;
  std::shared_ptr<QvoHttpResponse> response;
  int64_t transferred = 0;
  // Stays -1 when the request has no body; sendRequest then declares a length of 0 and sendBody
  // skips its clamp.
  int64_t bodySize = -1;
  // Lets recvBody attach the body object to the response once, on the first chunk, and not again
  // for later ones.
  bool firstBodyChunk = true;
  std::shared_ptr<std::string> body;  // the request body string, taken once
};

// libcurl hands over one complete header line per call. Returning anything but the full byte count
// would make it abort the transfer, so lines that are not stored still return n.
size_t recvHeaders(char* data, size_t size, size_t count, void* userdata) {
  auto* state = static_cast<TransferState*>(userdata);
  size_t n = size * count;
  std::string_view line(data, n);
  size_t c = line.find(':');
  // The status line "HTTP/1.1 200 OK" and the blank line that ends the headers hold no colon and
  // are passed over here.
  if (c == std::string_view::npos || state == nullptr || !state->response) return n;
  std::string_view name = line.substr(0, c);
  size_t end = line.rfind('\r');
  if (end == std::string_view::npos) end = line.size();
  // For "ETag: abc" plus CR LF, c is 4 and end is 9, so the value is the 3 characters from
  // position 6. For "X-A:" plus CR LF, end (4) is not above c + 2 (5), so the value is empty and
  // substr is never given a start past the end.
  std::string_view value = end > c + 2 ? line.substr(c + 2, end - (c + 2)) : std::string_view();
  state->response->setHeader(name, value);
  VLOG(99) << "Response header " << name;
  return n;
}

size_t recvBody(char* data, size_t size, size_t count, void* userdata) {
  auto* state = static_cast<TransferState*>(userdata);
  size_t n = size * count;
  if (state == nullptr || !state->response || n == 0) return static_cast<size_t>(-1);
  std::span<char> target = state->request->getRespBodyView();
  // The first chunk decides where the body lives: the caller's own string, a new growing string
  // when no region was given, or the caller's raw region.
  if (state->firstBodyChunk) {
    if (auto respBody = state->request->getRespBody()) {
      state->response->setBody(respBody);
    } else if (target.empty()) {
      state->response->setBody(std::make_shared<std::string>());
    } else {
      state->response->setBodyView(target);
    }
    state->firstBodyChunk = false;
  }
  if (!target.empty()) {
    // The bound is checked before the copy, as the region cannot grow: with 90 bytes counted in a
    // region of 100, a chunk of 20 makes 110 and is refused. A return value other than n makes
    // easy_perform fail with a write error.
    if (state->transferred + static_cast<int64_t>(n) > static_cast<int64_t>(target.size())) {
      VLOG(99) << "http response body is larger than reserve memory, request failed. reserve size=" << target.size()
               << ", response size >=" << (state->transferred + static_cast<int64_t>(n));
      return static_cast<size_t>(-2);
    }
    std::memcpy(target.data() + state->transferred, data, n);
  } else {
    state->response->getBody()->append(data, n);
  }
  state->transferred += static_cast<int64_t>(n);
  return n;
}

// Supplies the next piece of the request body, from the local file or from the string. Returning 0
// tells libcurl that the body has ended, so failures use CURL_READFUNC_ABORT instead.
size_t sendBody(char* buffer, size_t size, size_t count, void* userdata) {
  auto* state = static_cast<TransferState*>(userdata);
  size_t chunk = size * count;
  if (state == nullptr || !state->request || chunk == 0) return 0;
  // With a bodySize of 1000 and 900 bytes sent, a 65536-byte buffer is cut to 100. Without this a
  // file range would run on into the bytes after it, and a string body would fail the length test
  // below and lose its tail.
  if (state->bodySize > 0 && state->bodySize - state->transferred < static_cast<int64_t>(chunk)) {
    chunk = static_cast<size_t>(state->bodySize - state->transferred);
  }
  QvoHttpRequest& request = *state->request;
  if (request.isBodyWithLocalFile() && (!state->body || state->body->empty())) {
    const std::string& path = *request.getBodyWithLocalFile();
    // The file is opened and closed for each chunk, so no descriptor is kept in the state and an
    // aborted transfer leaves nothing to close.
    int fd = QvcomFileUtil::openFile(path.c_str(), false, false);
    if (fd < 0) {
      LOG(WARNING) << "sendBody" << " cannot find file on local disk";
      return CURL_READFUNC_ABORT;
    }
    // The position in the file is the start of the range plus what has gone out: a range from 4096
    // with 1000 bytes sent reads on at 5096.
    uint64_t offset = request.getOffsetWithLocalFile() + static_cast<uint64_t>(state->transferred);
    int64_t got = QvcomFileUtil::readFile(fd, buffer, static_cast<int64_t>(offset), chunk);
    QvcomFileUtil::closeFile(fd);
    if (got < 0) {
      LOG(WARNING) << "Error read " << chunk << " bytes start at " << offset << " from file " << path;
      return CURL_READFUNC_ABORT;
    }
    // A short read is fine: the count grows by what was really read, and libcurl asks again for
    // the rest.
    state->transferred += got;
    return static_cast<size_t>(got);
  }
  const std::string& body = *state->body;
  if (static_cast<int64_t>(body.size()) < state->transferred + static_cast<int64_t>(chunk)) return 0;
  std::memcpy(buffer, body.data() + state->transferred, chunk);
  state->transferred += static_cast<int64_t>(chunk);
  return chunk;
}

// Results where libcurl never wrote a request byte.
bool failedBeforeSending(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return true;
    // A time-out or a connection broken midway lands here, since part of the request may already
    // have left.
    default:
      return false;
  }
}

// Scans all headers because HTTP header names do not depend on case: a caller's "content-type"
// must count as "Content-Type".
bool hasHeader(const QvoHttpRequest& request, const char* name) {
  for (const auto& [key, value] : request.getHeaders()) {
    if (qvo_http::equalsIgnoreCase(key, name)) return true;
  }
  return false;
}

// Owns a curl_slist. libcurl keeps only the pointer to a list given to a handle, so the guard must
// outlive both the transfer and the reset of that handle.
struct SlistGuard {
  const CurlApi& curl;
  curl_slist* list = nullptr;
  explicit SlistGuard(const CurlApi& api) : curl(api) {}
  ~SlistGuard() {
    if (list != nullptr) curl.slist_free_all(list);
  }
  bool append(const std::string& line) {
    // On failure slist_append returns null and leaves the old list intact; keeping the result
    // apart means the old list is still owned and freed.
    curl_slist* next = curl.slist_append(list, line.c_str());
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

bool validHeaderText(const std::string& text) {
  // The length 3 is spelled out because a plain C string would end at the NUL and leave it out of
  // the set. A CR or LF would end the header line early and begin another, and a NUL would cut the
  // text at c_str().
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CurlHttpPool

CurlHttpPool& CurlHttpPool::getInstance() {
  static CurlHttpPool pool;
  return pool;
}

CurlHttpPool::CurlHttpPool() {
  // If loading fails, api stays null and loadError keeps the reason. The pool object still exists,
  // and its methods test api before they use it.
  api = curlApi(&loadError);
  if (api == nullptr) {
    LOG(ERROR) << loadError;
    return;
  }
  installSigpipeHandler();
}

CurlHttpPool::~CurlHttpPool() {
  if (api == nullptr) return;
  // Handles still out in running transfers at exit are left alone rather than waited for.
  auto collected = handles.ShutdownAndWait(static_cast<size_t>(createdCount.load()), std::chrono::seconds(5));
  // Cleans up the handles that came back within the five seconds. With 4 created and 3 returned,
  // those three are freed but global_cleanup is skipped, because the fourth may still be using
  // libcurl's global state.
  for (CURL* h : collected) api->easy_cleanup(h);
  if (collected.size() == static_cast<size_t>(createdCount.load())) api->global_cleanup();
}

// Only stores the numbers. A running transfer keeps the options it started with, and a lower
// maximum stops further growth but does not remove handles that already exist.
void CurlHttpPool::Init(int32_t max, int32_t timeout, int32_t connectTimeout, int32_t idleTimeout) {
  maxConnections.store(max);
  timeoutMs.store(timeout);
  connectTimeoutMs.store(connectTimeout);
  idleTimeoutMs.store(idleTimeout);
}

bool CurlHttpPool::growPool() {
  if (api == nullptr) return false;
  // Held for the whole growth, so that two threads cannot both work from the same count and
  // together exceed the maximum.
  std::lock_guard<std::mutex> lk(growLock);
  auto created = static_cast<uint32_t>(createdCount.load());
  auto max = static_cast<uint32_t>(maxConnections.load());
  // Must come before the subtraction below, which is unsigned and would wrap if created were above
  // max.
  if (created >= max) return false;
  uint32_t n = created == 0 ? 1 : created;
  // Each step adds up to twice the current count. With a maximum of 16 the pool goes from 0 to 2,
  // then to 6, and then by the remaining 10 to 16.
  uint32_t k = std::min(2 * n, max - created);
  uint32_t made = 0;
  for (; made < k; ++made) {
    CURL* h = api->easy_init();
    if (h == nullptr) break;
    setDefaultOptions(h);
    createdCount.fetch_add(1);
    handles.Release(h);
  }
  return made > 0;
}

CURL* CurlHttpPool::Acquire(std::chrono::milliseconds limit, bool* timedOut) {
  if (api == nullptr) {
    if (timedOut != nullptr) *timedOut = false;
    return nullptr;
  }
  // Another thread may take the new handles before the next line runs, and growth may add none at
  // the maximum. Both cases end in waiting for a release, so growPool's result is not needed.
  if (!handles.HasResourcesAvailable()) growPool();
  CURL* handle = handles.Acquire(limit);
  // A null handle has two causes, the limit passing or the pool shutting down; only the first is
  // reported as a time-out.
  if (timedOut != nullptr) *timedOut = handle == nullptr && !handles.ShuttingDown();
  // The limits of the latest Init apply to every transfer from now on.
  if (handle != nullptr) setDefaultOptions(handle);
  return handle;
}

void CurlHttpPool::Release(CURL* handle, bool hadError) {
  if (handle == nullptr || api == nullptr) return;
  // Drops the pointers to the sender's stack (transfer state, error buffer, lists) before another
  // thread can get the handle. The reset keeps open connections, so the next transfer can reuse
  // them.
  api->easy_reset(handle);
  if (hadError) {
    // After an error the handle is swapped for a new one, which drops its cached connections with
    // it. If easy_init fails the old handle goes back instead; either way one handle returns for
    // one taken, so createdCount stays right.
    if (CURL* fresh = api->easy_init()) {
      api->easy_cleanup(handle);
      handle = fresh;
    }
  }
  setDefaultOptions(handle);
  // Comes last: from here on another thread may own the handle.
  handles.Release(handle);
}

void CurlHttpPool::setDefaultOptions(CURL* h) {
  // Signals belong to the whole process, so libcurl must not use them for its time-outs in a
  // threaded program. With this option it does not ignore SIGPIPE by itself either, which the
  // handler installed by the pool's constructor covers.
  api->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  api->easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
  api->easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  // Covers the whole transfer, connecting included; sendRequest lifts it for file uploads.
  api->easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs.load()));
  api->easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeoutMs.load()));
  // A transfer slower than 1 byte per second for the time set next is aborted. An idle limit of
  // 30000 ms gives 30 seconds; 500 ms would divide to 0 and is raised to 1.
  api->easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // At least one second: 0 would switch the stall check off.
  api->easy_setopt(h, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(idleTimeoutMs.load() / 1000)));
  api->easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  api->easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Larger transfer buffers: fewer callbacks on large bodies.
  api->easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
  api->easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
}

// ---------------------------------------------------------------------------------------------
// QvoHttpCurlClient

QvoHttpCurlClient::QvoHttpCurlClient(const std::shared_ptr<QvoHttpClientOptions>& options) {
  // Without options the pool keeps the limits it has, its starting values or those of an earlier
  // client.
  if (!options) return;
  CurlHttpPool::getInstance().Init(options->getMaxConnsPerHost(), static_cast<int32_t>(options->getTimeout()),
                                   static_cast<int32_t>(options->getConnectionTimeout()),
                                   static_cast<int32_t>(options->getIdleTimeout()));
}

QvoHttpCurlClient::~QvoHttpCurlClient() = default;

QvoHttpCurlClient::StrPtr QvoHttpCurlClient::getUserAgent(const StrPtr& module, const StrPtr& features,
                                                          const StrPtr& extended) {
  // The module string is copied because the code below appends to it, and the original still
  // belongs to the request's headers. Module "app" with features "a b" and extended "x" gives
  // "app(curl;a;b) x".
  auto ua = QvoStrUtil::isEmpty(module) ? QvoHttpRequest::getDefaultUserAgent() : std::make_shared<std::string>(*module);
  if (!QvoStrUtil::isEmpty(features)) {
    auto pieces = QvoStrUtil::splitString(*features, " ");
    if (pieces && !pieces->empty()) {
      ua->append("(curl");
      for (const auto& p : *pieces) ua->append(";").append(*p);
      ua->append(")");
    }
  } else {
    ua->append("(curl)");
  }
  if (!QvoStrUtil::isEmpty(extended)) ua->append(" ").append(*extended);
  return ua;
}

qvrt::coro::Lazy<void> QvoHttpCurlClient::asyncSendRequest(std::shared_ptr<QvoHttpRequest> request,
                                                           std::shared_ptr<QvoHttpResponse> response) {
  // The transfer blocks whichever thread runs the coroutine until it is over; there is no
  // suspension point in between.
  sendRequest(std::move(request), std::move(response));
  co_return;
}

// Failures are reported through the response's status: 1001 for a missing library or a bad header,
// 4001 when no handle could be had, 3009 for a reply of the wrong size, 6000 plus the HTTP code
// for known HTTP errors, and 2000 for the rest. Once a handle is acquired, each way out must
// release it, or the pool loses it for good.
void QvoHttpCurlClient::sendRequest(std::shared_ptr<QvoHttpRequest> request, std::shared_ptr<QvoHttpResponse> response) {
  response->reset();
  CurlHttpPool& pool = CurlHttpPool::getInstance();
  std::string loadError;
  const CurlApi* curlp = pool.getApi(&loadError);
  if (curlp == nullptr) {
    response->setStatus(1001, std::make_shared<std::string>(loadError));
    return;
  }
  const CurlApi& curl = *curlp;
  // Written into the request's own header map, so the loop below sends it like any other header
  // and it replaces an earlier "Host" entry.
  request->setHeader(std::string("Host"), request->getHost());
  const std::string url = QvoStrUtil::toCStr(request->getUrl());
  const std::string printUrl = qvo_http::printableUrl(url);

  SlistGuard headers(curl);
  StrPtr module, features, extended;
  for (const auto& [name, value] : request->getHeaders()) {
    VLOG(99) << "Request header " << name;
    // These three headers never go out under their own names; their values are merged into the one
    // User-Agent string.
    if (qvo_http::equalsIgnoreCase(name, qvo_http::kUserAgentModule)) {
      module = value;
    } else if (qvo_http::equalsIgnoreCase(name, qvo_http::kUserAgentFeatures)) {
      features = value;
    } else if (qvo_http::equalsIgnoreCase(name, qvo_http::kUserAgentExtended)) {
      extended = value;
    } else {
      const std::string v = QvoStrUtil::toCStr(value);
      // A colon inside the name would move the point where the receiver splits name from value. No
      // handle has been taken yet, so returning here needs no release.
      if (!validHeaderText(name) || !validHeaderText(v) || name.find(':') != std::string::npos) {
        response->setStatus(1001, std::make_shared<std::string>("invalid character in request header"));
        return;
      }
      // "name:" alone would remove a header, so an empty value goes as "name;".
      headers.append(v.empty() ? name + ";" : name + ": " + v);
    }
  }
  auto userAgent = getUserAgent(module, features, extended);
  // A name with nothing after the colon removes the header. Otherwise libcurl may add "Expect:
  // 100-continue" to larger uploads and hold the body back while it waits for the server's
  // go-ahead.
  headers.append("Expect:");
  // libcurl adds these on its own; only the caller's go out.
  if (!hasHeader(*request, "Accept")) headers.append("Accept:");
  if (!hasHeader(*request, "Content-Type")) headers.append("Content-Type:");

  // Every handle may be held by long transfers (a file upload has no total limit): the wait for one
  // counts against the request's own time limit and ends with the time-out status.
  const auto limit = std::chrono::milliseconds(std::max(0, pool.getTimeoutMs()));
  bool timedOut = false;
  // A configured time-out of 0 gives a limit of 0, which Acquire takes as waiting without end.
  CURL* handle = pool.Acquire(limit, &timedOut);
  if (handle == nullptr && timedOut) {
    VLOG(99) << "Failed to send request to " << printUrl << ", no transfer handle free within " << limit.count()
             << " ms";
    response->setStatus(2000, std::make_shared<std::string>(
                                  std::string(curl.easy_strerror(CURLE_OPERATION_TIMEDOUT)) +
                                  ". no transfer handle free within " + std::to_string(limit.count()) +
                                  " ms ERROR_CODE : 0"));
    return;
  }
  if (handle == nullptr) {
    response->setStatus(4001, std::make_shared<std::string>("Failed to connect Http service: " + printUrl));
    return;
  }

  // The callbacks get a pointer to this local. That holds because easy_perform returns only when
  // the transfer is over, and Release resets the handle before the function ends.
  TransferState state;
  state.client = this;
  state.handle = handle;
  state.request = request;
  state.response = response;
  state.body = request->getBody();
  // A non-empty string body wins over a local file.
  bool fileBody = state.body->empty() && request->isBodyWithLocalFile();
  if (fileBody) {
    state.bodySize = request->getBodySizeWithLocalFile();
    uint64_t total = 0;
    QvcomFileUtil::getFileSize(request->getBodyWithLocalFile()->c_str(), total);
    uint64_t offset = request->getOffsetWithLocalFile();
    // No size means the rest of the file: 1000 bytes with offset 200 gives 800, and an offset of
    // 1200 gives 0. With a size of 900 at offset 200 the request is refused, as only 800 remain.
    // The offset is compared with the total first because the unsigned difference would wrap.
    if (state.bodySize <= 0) {
      state.bodySize = total > offset ? static_cast<int64_t>(total - offset) : 0;
    } else if (offset > total || static_cast<uint64_t>(state.bodySize) > total - offset) {
      // The announced length could never be sent: the server would wait for it.
      response->setStatus(2000, std::make_shared<std::string>(
                                    "the request body range lies beyond the end of the file ERROR_CODE : 0"));
      // The handle was never used for a transfer, so it goes back as error-free and keeps its
      // connections.
      pool.Release(handle, false);
      return;
    }
    // No whole-transfer limit for a file upload; the connect and stall limits stay.
    curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, 0L);
  } else if (!state.body->empty()) {
    state.bodySize = static_cast<int64_t>(state.body->size());
  }
  // The size is always given: without it libcurl uploads chunked, and a caller's Content-Length
  // (a signer's) beside "Transfer-Encoding: chunked" is a malformed request.
  curl_off_t length = state.bodySize < 0 ? 0 : static_cast<curl_off_t>(state.bodySize);

  curl.easy_setopt(handle, CURLOPT_URL, url.c_str());
  // Object keys may hold "/../" and "/./": they name keys, not directories to squash.
  curl.easy_setopt(handle, CURLOPT_PATH_AS_IS, 1L);
  // libcurl sends a request again by itself when a kept connection dies before the reply; a
  // request that is not idempotent goes on a connection of its own so that it never is.
  curl.easy_setopt(handle, CURLOPT_FRESH_CONNECT, request->isIdempotent() ? 0L : 1L);
  // GET needs no case: it is what a handle does after easy_reset.
  switch (request->getMethod()) {
    case QvoHttpMethod::HEAD:
      // Tells libcurl not to wait for a body, although the reply to a HEAD may announce a
      // Content-Length.
      curl.easy_setopt(handle, CURLOPT_NOBODY, 1L);
      break;
    case QvoHttpMethod::PUT:
      curl.easy_setopt(handle, CURLOPT_UPLOAD, 1L);
      curl.easy_setopt(handle, CURLOPT_INFILESIZE_LARGE, length);
      break;
    case QvoHttpMethod::POST:
      curl.easy_setopt(handle, CURLOPT_POST, 1L);
      // No POSTFIELDS is set, so libcurl fetches the body through sendBody, up to this length.
      curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, length);
      break;
    case QvoHttpMethod::DELETE:
      // Changes only the method word of what is otherwise a GET, so a body set on the request is
      // not sent.
      curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
    default:
      break;
  }
  curl.easy_setopt(handle, CURLOPT_USERAGENT, userAgent->c_str());
  curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers.list);
  curl.easy_setopt(handle, CURLOPT_HEADERDATA, &state);
  curl.easy_setopt(handle, CURLOPT_WRITEDATA, &state);
  curl.easy_setopt(handle, CURLOPT_READDATA, &state);
  curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, recvHeaders);
  curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, recvBody);
  curl.easy_setopt(handle, CURLOPT_READFUNCTION, sendBody);
  char errorBuffer[CURL_ERROR_SIZE];
  // libcurl does not fill the buffer for every failure; the empty string keeps the message built
  // below well defined.
  errorBuffer[0] = '\0';
  curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);

  SlistGuard connectTo(curl);
  // Each rule becomes "host:port:tohost:toport", with port 0 written as nothing: host "store",
  // port 0, target "proxy", port 8080 gives "store::proxy:8080". Only the connection is
  // redirected; the Host header and the certificate check still use the URL's host.
  for (const auto& rule : qvrt::http::connectTo()) {
    std::string line = rule.host + ":" + (rule.port != 0 ? std::to_string(rule.port) : std::string()) + ":" +
                       rule.toHost + ":" + (rule.toPort != 0 ? std::to_string(rule.toPort) : std::string());
    connectTo.append(line);
  }
  if (connectTo.list != nullptr) curl.easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo.list);
  const std::string caFile = qvrt::http::trustedCaFile();
  if (!caFile.empty()) curl.easy_setopt(handle, CURLOPT_CAINFO, caFile.c_str());

  VLOG(99) << "Send request to " << printUrl << " method " << qvoHttpMethodToString(request->getMethod());
  CURLcode rc = curl.easy_perform(handle);
  long code = 0;
  // Stays 0 when no reply arrived, which leads to the branch below that takes its text from
  // libcurl.
  curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
  response->setRequestSent(rc == CURLE_OK || !failedBeforeSending(rc));
  response->setHttpStatus(static_cast<int32_t>(code));

  std::span<char> target = request->getRespBodyView();
  bool fixedRegion = !target.empty();
  // Both parts are needed: a 200 whose body broke off midway has a good code but a failed rc.
  bool success = rc == CURLE_OK && code / 100 == 2;
  // A body that went into the caller's region stays there; a string copy is made only when the
  // caller asks for the body as a string.
  if (!fixedRegion && (success || code == 203 || (code >= 300 && code <= 599))) response->getBody();

  const bool shortTaken = success && fixedRegion && request->isShortRespBodyAllowed() &&
                          state.transferred < static_cast<int64_t>(target.size());
  if (shortTaken) {
    // The view is cut to the bytes received, so the caller sees the real length: 1000 bytes in a
    // region of 4096 give a view of 1000.
    response->setBodyView(target.first(static_cast<size_t>(state.transferred)));
    VLOG(99) << "Successful send request to " << printUrl << ", body of " << state.transferred << " bytes";
  } else if (success && fixedRegion && state.transferred != static_cast<int64_t>(target.size())) {
    // A reply shorter than the caller's region is not a success: the region is not filled.
    auto got = std::make_shared<std::string>(target.data(), static_cast<size_t>(state.transferred));
    // The body becomes a string of just the received bytes, so its length is not mistaken for that
    // of the region.
    response->setBody(got);
    response->setStatus(3009, std::make_shared<std::string>(" ERROR_CODE : 3009. client expected size:" +
                                                            std::to_string(target.size()) +
                                                            ", got size:" + std::to_string(state.transferred)));
    VLOG(99) << "Failed to send request to " << printUrl << ", Error 3009";
  } else if (success) {
    VLOG(99) << "Successful send request to " << printUrl;
  } else {
    int32_t status = 2000;
    std::string message;
    const char* known = code == 203 || (code >= 300 && code <= 599) ? qvo_http::knownStatusText(static_cast<int>(code)) : nullptr;
    // 203 gets here only when the transfer itself failed, since a complete one already counts as
    // success.
    if (code == 203 || (code >= 300 && code <= 599)) {
      if (known != nullptr) {
        // A 404 that has a known text becomes 6404; a code without one stays at 2000. The server's
        // own body is appended to the message in both cases.
        status = 6000 + static_cast<int32_t>(code);
        message = known;
      }
      std::string_view body;
      if (fixedRegion) {
        body = std::string_view(target.data(), static_cast<size_t>(state.transferred));
      } else if (auto b = response->getBody()) {
        body = *b;
      }
      message.append(body);
    } else {
      // Reached without a usable error reply, for instance when no connection was made or a 200
      // was cut off; the text then comes from libcurl.
      message = curl.easy_strerror(rc);
      if (rc != CURLE_OK) message.append(".").append(errorBuffer);
    }
    message.append(" ERROR_CODE : ").append(std::to_string(code));
    VLOG(99) << "Failed to send request to " << printUrl << ", Error " << status;
    response->setStatus(status, std::make_shared<std::string>(std::move(message)));
  }
  // Only a failed transfer costs the handle its connections; an HTTP 500 that arrived complete
  // keeps them for reuse.
  pool.Release(handle, rc != CURLE_OK);
}
