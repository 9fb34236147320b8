// The catalog client end to end against the fake catalog service: the four calls, the wire form
// and its signature (checked by the fake's own verifier), the mapping of replies to status,
// retries and credential refreshes, the cache key, and what reaches the log.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/auth/qvo_corvane_meta_client.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/marsk/call/marsk_inner_calls.h"
#include "core/marsk/marsk_http_client.h"
#include "core/qvo_auth_credentials.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_store_core.h"
#include "core/signer/marsk_roa_signer_v2.h"
#include "runtime/coro/sleep.h"
#include "testing/fake_catalog_service.h"
#include "testing/log_capture.h"

namespace {

using qvo::testing::CatalogKey;
using qvo::testing::CatalogReply;
using qvo::testing::CatalogSignatureVerifier;
using qvo::testing::FakeCatalogService;
using StrPtr = std::shared_ptr<std::string>;

StrPtr cs(const std::string& s) { return std::make_shared<std::string>(s); }

// Records every back-off wait of the coroutine layer, then waits it on the default clock.
class RecordingSleepClock : public qvrt::coro::SleepClock {
 public:
  explicit RecordingSleepClock(std::shared_ptr<qvrt::coro::SleepClock> inner) : inner_(std::move(inner)) {}
  // The lock covers only the push. It is released before the inner clock runs, so a `fire` that is
  // called at once could start another wait without a deadlock.
  void after(Duration d, qvrt::coro::Executor* ex, std::function<void()> fire) override {
    {
      std::lock_guard<std::mutex> lock(m_);
      waits_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }
    inner_->after(d, ex, std::move(fire));
  }
  // Returns a copy taken under the lock, since waits may be recorded on another thread than the
  // test's.
  std::vector<int64_t> waits() {
    std::lock_guard<std::mutex> lock(m_);
    return waits_;
  }

 private:
  std::shared_ptr<qvrt::coro::SleepClock> inner_;
  std::mutex m_;
  std::vector<int64_t> waits_;
};

// The refreshing provider's source: "provider://TEST_STS". Answers are scripted; calls and their
// force flags are recorded.
struct StsScript {
  // Guards both members below: the plugin and the test body may touch them from different threads.
  std::mutex m;
  // A non-zero code makes the plugin fail with that code and the credentials are ignored; with
  // code 0 the credentials are handed out. Answers are used up front to back, one for each call.
  std::deque<std::pair<int32_t, std::shared_ptr<QvoAuthCredentials>>> answers;
  std::vector<bool> forces;
};

// One script for the whole process, built at first use so that it does not depend on the order of
// static initialisation. SetUp empties it between tests.
StsScript& stsScript() {
  static StsScript s;
  return s;
}

// Registers the plugin during static initialisation, before a test can ask for the provider; SetUp
// checks the result.
const bool stsRegistered = QvoCorvaneMetaClient::registerPlugin(
    "TEST_STS", [](auto ctx, auto, auto, bool force) -> std::shared_ptr<QvoAuthCredentials> {
      auto& sc = stsScript();
      std::lock_guard<std::mutex> lock(sc.m);
      // Recorded before the answer is chosen, so that failed loads are counted too.
      sc.forces.push_back(force);
      // A load the test did not script fails with its own code and message instead of giving some
      // default key.
      if (sc.answers.empty()) {
        ctx->setError(23005, "no scripted credentials");
        return nullptr;
      }
      // Copied, because pop_front would destroy the element a reference points to.
      auto answer = sc.answers.front();
      sc.answers.pop_front();
      if (answer.first != 0) {
        ctx->setError(answer.first, "scripted credential failure");
        return nullptr;
      }
      return answer.second;
    });

// A reply and the status it gives: code, message and request id.
struct StatusRow {
  const char* name;
  CatalogReply reply;
  // The code the caller sees, not the HTTP status: 0 is success.
  int32_t code;
  std::string message;
  std::string requestId;
};

// Each test gets a fresh fake service and a recording clock. The public domain, time source, sleep
// clock and provider script are process-wide, so SetUp puts them into a known state and TearDown
// gives back the clock and the time source. Call start() before options() or fileInfo(), which
// both use the fake's endpoint or content.
class CatalogClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(stsRegistered);
    {
      std::lock_guard<std::mutex> lock(stsScript().m);
      stsScript().answers.clear();
      stsScript().forces.clear();
    }
    // A suffix the fake's endpoint does not carry, so requests are signed with the derived key
    // unless a test sets another one.
    MarskROASignerV2::setPublicDomain(".public.catalog.invalid");
    MarskHttpRequest::setTimeSource(nullptr);
    // The recorder wraps the clock that is current now, and the setter returns that clock for
    // TearDown to restore. Without the restore each test's recorder would wrap the one before.
    clock_ = std::make_shared<RecordingSleepClock>(qvrt::coro::getSleepClock());
    previousClock_ = qvrt::coro::setSleepClock(clock_);
  }

  void TearDown() override {
    qvrt::coro::setSleepClock(previousClock_);
    MarskHttpRequest::setTimeSource(nullptr);
  }

  // Fills in the keys only when the test gave none, so start({.pageSize = 2}) still knows all
  // four. The volume has to exist before files are put into it.
  void start(FakeCatalogService::Options o = {}) {
    if (o.keys.empty()) {
      o.keys = {{"AK", "SECRET", ""}, {"AKT", "SECRET-T", "TOKEN-T"}, {"STS1", "S1", "T1"}, {"STS2", "S2", "T2"}};
    }
    // Overwrites whatever the test passed. It must equal the region in options(), because the
    // region goes into the derived signing key.
    o.region = "cn-test";
    fake_ = std::make_unique<FakeCatalogService>(o);
    fake_->addVolume("cat", {.volumeId = "v1", .storageLocation = "vos://bucket/home"});
    fake_->putFile("cat", "v1", "/dir/a b.txt", {.length = 11});
    // Names with a space, an equals sign and non-ASCII bytes make encoding mistakes show up as
    // signature or lookup failures.
    fake_->putFile("cat", "v1", "/dir/x=y", {.length = 2});
    // UTF-8 for an accented name. Each hex escape ends where it should because "t" is not a hex
    // digit; a following letter from a to f would be swallowed.
    fake_->putFile("cat", "v1", "/dir/\xc3\xa9t\xc3\xa9", {.length = 3});
    fake_->mkdir("cat", "v1", "/dir/sub");
  }

  // Without a provider the static key AK is used, which the default key list of start() contains.
  std::shared_ptr<MarskHttpOptions> options(std::shared_ptr<QvoAuthCredentialsProviderOptions> provider = nullptr) {
    if (!provider) provider = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(cs("AK"), cs("SECRET"));
    auto o = std::make_shared<MarskHttpOptions>(cs(fake_->endpoint()), provider);
    o->setRegion(cs("cn-test"));
    // The first back-off wait in milliseconds; the retry test's 10, 20, 40, 80 are built on it.
    o->setRetryInterval(10);
    o->setTimeout(5000 + nextTimeout_++);  // a client of its own per test
    return o;
  }

  // The tag makes the provider URL differ from case to case, which keeps one case's provider apart
  // from another's.
  std::shared_ptr<QvoAuthCredentialsProviderOptions> sts(const std::string& tag) {
    return std::make_shared<QvoAuthStsCredentialsProviderOptions>(cs("provider://TEST_STS?case=" + tag), cs("JSON"));
  }

  // A non-zero code stores null credentials, and the other arguments are then ignored. Push
  // answers in the order in which the loads are expected.
  void pushSts(int32_t code, const std::string& ak = "", const std::string& sk = "", const std::string& token = "") {
    std::lock_guard<std::mutex> lock(stsScript().m);
    stsScript().answers.emplace_back(code, code ? nullptr : std::make_shared<QvoAuthCredentials>(cs(ak), cs(sk), cs(token)));
  }

  std::vector<bool> stsForces() {
    std::lock_guard<std::mutex> lock(stsScript().m);
    return stsScript().forces;
  }

  // Runs one GetVolumeFileInfo against the seeded volume with a new call and a new context, so no
  // status leaks from an earlier use. The reply is shared, so it outlives the local call object.
  std::shared_ptr<QvoHandleCtx> fileInfo(const std::shared_ptr<MarskHttpOptions>& o, const std::string& path,
                                         std::shared_ptr<MarskGetVolumeFileInfoInnerResponse>* reply = nullptr) {
    MarskGetVolumeFileInfoInnerCall call(o);
    call.setCatalogId(cs("cat"));
    call.setVolumeId(cs("v1"));
    call.setFilePath(cs(path));
    auto ctx = std::make_shared<QvoHandleCtx>();
    call.execute(ctx);
    if (reply) *reply = call.getResponse();
    return ctx;
  }

  // The reply with the request id in its "x-zcs-request-id" header.
  static CatalogReply withHeader(CatalogReply r) {
    // The rows below tell the two sources of the id apart: "from-header" is expected only where
    // the body gave none, and an id in the body wins over this one.
    r.headers.set("x-zcs-request-id", "from-header");
    return r;
  }

  std::unique_ptr<FakeCatalogService> fake_;
  std::shared_ptr<RecordingSleepClock> clock_;
  std::shared_ptr<qvrt::coro::SleepClock> previousClock_;
  // The time-out is part of the client's cache key, so every options() call within a test leads to
  // a different key: 5000, 5001 and so on. The count starts again at 0 with each fixture.
  int nextTimeout_ = 0;
};

TEST_F(CatalogClientTest, FourCallsEndToEnd) {
  // Two entries to a page, so the four entries of /dir need two pages in the batch listing below.
  start({.pageSize = 2});
  auto o = options();
  {
    MarskInitVolumeInnerCall call(o);
    call.setCatalogId(cs("cat"));
    call.setVolumeId(cs("v1"));
    auto ctx = std::make_shared<QvoHandleCtx>();
    // A leftover failure in the context must be replaced by the call's own success.
    ctx->setError(99, "earlier status");
    call.execute(ctx);
    ASSERT_TRUE(ctx->isOk()) << ctx->getStatus()->toString();
    EXPECT_EQ(call.getResponse()->getVolumeInfo().StorageLocation, "vos://bucket/home");
    auto status = std::dynamic_pointer_cast<MarskVolumeStatus>(ctx->getStatus());
    ASSERT_TRUE(status);
    // Compares pointers: context and response share one status object, not two equal ones.
    EXPECT_EQ(status, call.getResponse()->getStatus());
    EXPECT_EQ(*status->getEndPoint(), fake_->endpoint());
    // rfind with position 0 tests for a prefix without searching the rest of the text.
    EXPECT_EQ(status->getRequestId()->rfind("fake-catalog-", 0), 0u);
  }
  std::shared_ptr<MarskGetVolumeFileInfoInnerResponse> info;
  auto ctx = fileInfo(o, "/dir/a b.txt", &info);
  ASSERT_TRUE(ctx->isOk()) << ctx->getStatus()->toString();
  EXPECT_EQ(info->getFileStatus().Length, 11);
  EXPECT_EQ(info->getFileStatus().Name, "a b.txt");
  {
    MarskListVolumeFilesInnerCall call(o);
    call.setCatalogId(cs("cat"));
    call.setVolumeId(cs("v1"));
    call.setFilePath(cs("/dir"));
    auto lctx = std::make_shared<QvoHandleCtx>();
    call.execute(lctx);
    ASSERT_TRUE(lctx->isOk());
    std::vector<std::string> names;
    for (const auto& f : call.getResponse()->getFileStatuses()) names.emplace_back(f.Name);
    // The entries come in byte order, so the name starting with 0xC3 follows all the ASCII ones.
    // One call brings all four although the page size is 2.
    EXPECT_EQ(names, (std::vector<std::string>{"a b.txt", "sub", "x=y", "\xc3\xa9t\xc3\xa9"}));
  }
  // Pages of two, resumed from the token.
  std::vector<std::string> names;
  StrPtr token;
  // A null token asks for the first page. The first round should bring two names, a remainder
  // above 0 and a token, the second the other two and a remainder of 0, which ends the loop. The
  // bound of 4 stops a service that never finishes.
  for (int page = 0; page < 4; ++page) {
    MarskListVolumeFilesBatchInnerCall call(o);
    call.setCatalogId(cs("cat"));
    call.setVolumeId(cs("v1"));
    call.setFilePath(cs("/dir"));
    call.setContinuationToken(token);
    auto pctx = std::make_shared<QvoHandleCtx>();
    call.execute(pctx);
    ASSERT_TRUE(pctx->isOk());
    for (const auto& f : call.getResponse()->getFileStatuses()) names.emplace_back(f.Name);
    token = call.getResponse()->getNextContinuationToken();
    if (call.getResponse()->getRemainingEntries() <= 0) break;
    EXPECT_FALSE(token->empty());
  }
  // The names of all pages together: a page sent twice or skipped would change the sum.
  EXPECT_EQ(names.size(), 4u);
  // A missing path: 404 "File Not Found", never retried.
  fake_->clearLog();
  auto missing = fileInfo(o, "/nope");
  // A failed exchange reports 6000 plus the HTTP status, hence 6404 for a 404.
  EXPECT_EQ(missing->getStatus()->code(), 6404);
  EXPECT_EQ(fake_->count("GetVolumeFileInfo"), 1u);
  // The verdict is about the signature, so even the request for a missing path must show OK.
  for (const auto& e : fake_->log()) EXPECT_EQ(e.verdict, "OK");
}

// Only prepares requests and sends none, so there is no start() and the endpoint can be the bare
// letter E. Each row changes options or call, then compares the URL and selected headers.
TEST_F(CatalogClientTest, WireFormTable) {
  // Fixes the clock so that the date header can be compared as text.
  MarskHttpRequest::setTimeSource([] { return int64_t{784111777}; });
  struct Row {
    const char* name;
    // Runs before the call is built, `setCall` before the request is taken from the call, and
    // `check` after the request has been prepared and signed.
    std::function<void(MarskHttpOptions&)> setOptions;
    std::function<void(MarskListVolumeFilesBatchInnerCall&)> setCall;
    std::string url;
    std::function<void(MarskHttpRequest&)> check;
  };
  const std::vector<Row> rows = {
      {"https with parameters", [](auto& o) { o.setEnableHttps(true); },
       [](auto& c) {
         c.setCatalogId(cs("c"));
         c.setVolumeId(cs("v"));
       },
       "https://E/marsk/api/posix/listVolumeFilesBatch?CatalogId=c&VolumeId=v", [](auto&) {}},
      {"plain, no parameters", [](auto&) {}, [](auto&) {}, "http://E/marsk/api/posix/listVolumeFilesBatch",
       [](auto& r) { EXPECT_EQ(*r.getHost(), "E"); }},
      {"encoded values", [](auto&) {},
       [](auto& c) {
         c.setCatalogId(cs("c"));
         // Every byte outside the unreserved set is expected as %XX, the slash included: the space
         // becomes %20 rather than "+", "=" becomes %3D, and the two bytes of the last letter
         // become %C3%A9.
         c.setFilePath(cs("/a b/x=y/\xc3\xa9"));
       },
       "http://E/marsk/api/posix/listVolumeFilesBatch?CatalogId=c&FilePath=%2Fa%20b%2Fx%3Dy%2F%C3%A9", [](auto&) {}},
      {"empty path, start-after and token not sent; empty catalog id sent bare", [](auto&) {},
       [](auto& c) {
         c.setCatalogId(cs(""));
         c.setFilePath(cs("/keep"));
         // An empty path does not clear the earlier one, so "/keep" is what goes out. The catalog
         // id above behaves differently: its empty text is kept and sent as a bare name.
         c.setFilePath(cs(""));
         c.setStartAfter(nullptr);
         c.setContinuationToken(cs(""));
       },
       "http://E/marsk/api/posix/listVolumeFilesBatch?CatalogId&FilePath=%2Fkeep", [](auto&) {}},
      {"endpoint ending in a slash", [](auto& o) { o.setEndpoint(cs("E/")); }, [](auto&) {},
       "http://E//marsk/api/posix/listVolumeFilesBatch", [](auto&) {}},
      {"header overrides", [](auto& o) {
         auto h = std::make_shared<MarskHttpOptions::HeaderMap>();
         (*h)["accept"] = cs("text/x");
         (*h)["content-type"] = cs("bad");
         (*h)["date"] = cs("bad");
         (*h)["user-agent-module"] = cs("m");
         // The caller's accept and user-agent-module pass through, while content-type and date are
         // replaced by the client's own values.
         o.setRequestHeaders(h);
       },
       [](auto&) {}, "http://E/marsk/api/posix/listVolumeFilesBatch",
       [](auto& r) {
         EXPECT_EQ(*r.getHeader("accept"), "text/x");
         EXPECT_EQ(*r.getHeader("content-type"), "application/x-www-form-urlencoded");
         EXPECT_EQ(*r.getHeader("date"), "Sun, 06 Nov 1994 08:49:37 GMT");
         EXPECT_EQ(*r.getHeader("user-agent-module"), "m");
       }},
      {"service defaults to marsk; signer 4 is signed V2", [](auto& o) { o.setSignerVersion(4); }, [](auto&) {},
       "http://E/marsk/api/posix/listVolumeFilesBatch",
       [](auto& r) {
         EXPECT_EQ(*r.getService(), "marsk");
         // Version 4 still yields the "zcs id:signature" form.
         EXPECT_EQ(r.getHeader("authorization")->rfind("zcs AK:", 0), 0u);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    qvo::testing::LogCapture capture;
    // No provider is needed, because the credentials are put on the request directly below.
    auto o = std::make_shared<MarskHttpOptions>(cs("E"), nullptr);
    row.setOptions(*o);
    MarskListVolumeFilesBatchInnerCall call(o);
    row.setCall(call);
    auto request = call.getRequest();
    request->setAuthCredentials(std::make_shared<QvoAuthCredentials>(cs("AK"), cs("SECRET"), cs("")));
    request->internalPrepareRequest();
    EXPECT_EQ(*request->getUrl(), row.url);
    EXPECT_EQ(*request->getAction(), "ListVolumeFilesBatch");
    // An empty token must leave the header out altogether; a header with an empty value would add
    // a line to the signed text.
    EXPECT_EQ(request->getHeaders().count("x-zcs-security-token"), 0u);
    EXPECT_EQ(*request->getHeader("x-zcs-version"), "2024-07-05");
    EXPECT_EQ(*request->getHeader("x-sdk-client"), "Java/2.0.0");
    // An equality of two booleans: the warning must appear in the signer 4 row and must be absent
    // from every other row.
    EXPECT_EQ(capture.contains("unsupported signer version 4 for roa!!! using signer v2 instead."),
              o->getSignerVersion() == 4);
    row.check(*request);
  }
  // A token enters as a header; a later preparation without one keeps it.
  MarskGetVolumeFileInfoInnerCall call(std::make_shared<MarskHttpOptions>(cs("E"), nullptr));
  auto r = call.getRequest();
  r->setAuthCredentials(std::make_shared<QvoAuthCredentials>(cs("AK"), cs("S"), cs("TOK")));
  r->internalPrepareRequest();
  EXPECT_EQ(*r->getHeader("x-zcs-security-token"), "TOK");
}

// Requests with awkward values, with and without token, in both key modes, signed a second before
// and a second after UTC midnight: the fake accepts each, and refuses each with one signed byte
// changed.
TEST_F(CatalogClientTest, FakeVerifierAcceptsSignedRequestsAndRefusesAnyChange) {
  start();
  // The start of 2027 in UTC. One second before it the signing day is the last of 2026, one second
  // after it the first of 2027, so a key derived from the local day would be refused in many time
  // zones.
  const int64_t midnight = 1798761600;
  for (bool publicDomain : {false, true}) {
    for (bool token : {false, true}) {
      for (int64_t t : {midnight - 1, midnight + 1}) {
        SCOPED_TRACE(::testing::Message() << "public " << publicDomain << " token " << token << " t " << t);
        // Fake and signer have to switch together. The whole endpoint serves as the suffix, since
        // a text always ends with itself, and that selects the plain secret as key.
        fake_->setPublicDomain(publicDomain ? fake_->endpoint() : ".public.catalog.invalid");
        MarskROASignerV2::setPublicDomain(publicDomain ? fake_->endpoint() : ".public.catalog.invalid");
        MarskHttpRequest::setTimeSource([t] { return t; });
        auto provider = token ? std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(cs("AKT"), cs("SECRET-T"), cs("TOKEN-T"))
                              : std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(cs("AK"), cs("SECRET"));
        auto o = options(provider);
        // Leaves only this combination's three requests for the checks below.
        fake_->server().clearJournal();
        for (const char* path : {"/dir/a b.txt", "/dir/x=y", "/dir/\xc3\xa9t\xc3\xa9"}) {
          auto ctx = fileInfo(o, path);
          EXPECT_TRUE(ctx->isOk()) << path << ": " << ctx->getStatus()->toString();
        }
        CatalogSignatureVerifier::Options verifierOptions;
        verifierOptions.keys = {{"AK", "SECRET", ""}, {"AKT", "SECRET-T", "TOKEN-T"}};
        verifierOptions.publicDomain = publicDomain ? fake_->endpoint() : "";
        verifierOptions.region = "cn-test";
        // A second verifier, run on the recorded requests without any network, so that altered
        // copies can be judged as well.
        CatalogSignatureVerifier verifier(verifierOptions);
        for (const auto& j : fake_->server().journal()) {
          qvo::testing::FakeHttpRequest base;
          base.method = j.method;
          base.target = j.target;
          // Splits the target at the first "?": "/p?a=1" gives path "/p" and query "a=1".
          size_t q = j.target.find('?');
          base.path = j.target.substr(0, q);
          // Without the test for npos, q + 1 would wrap to 0 and the whole target would be taken
          // as the query.
          base.query = q == std::string::npos ? "" : j.target.substr(q + 1);
          base.headers = j.headers;
          // The unchanged request must pass first; otherwise the refusals below would prove
          // nothing. The text after it is built only when the check fails.
          ASSERT_EQ(verifier.verify(base), CatalogSignatureVerifier::Verdict::kOk)
              << CatalogSignatureVerifier::stringToSign(base) << "\n---\n" << [&] {
                   std::string all;
                   for (const auto& h : base.headers.entries()) all += h.name + ": " + h.value + "\n";
                   return all;
                 }();
          std::vector<std::function<void(qvo::testing::FakeHttpRequest&)>> changes;
          for (const auto& h : j.headers.entries()) {
            std::string n = h.name;
            for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The headers whose change must be noticed: three of the fixed ones, the x-zcs- block
            // and the signature itself. Others, such as user-agent, are not part of the signed
            // text, so altering them would rightly go unnoticed.
            if (n == "accept" || n == "content-type" || n == "date" || n.rfind("x-zcs-", 0) == 0 || n == "authorization") {
              // Captures the header by value, because the change runs after this loop has ended.
              changes.push_back([h](auto& r) {
                std::string v = h.value;
                // Flips the lowest bit of the last character, so "7" becomes "6": the length stays
                // and exactly one byte differs.
                v.back() = static_cast<char>(v.back() ^ 1);
                r.headers.set(h.name, v);
              });
            }
          }
          changes.push_back([](auto& r) { r.method = "PUT"; });
          changes.push_back([](auto& r) { r.path.back() = static_cast<char>(r.path.back() ^ 1); });
          // Needs a non-empty query, which fileInfo ensures by always sending the catalog id,
          // volume id and path.
          changes.push_back([](auto& r) { r.query.back() = static_cast<char>(r.query.back() ^ 1); });
          for (size_t i = 0; i < changes.size(); ++i) {
            // A fresh copy each time, so that every change is judged alone.
            auto changed = base;
            changes[i](changed);
            EXPECT_NE(verifier.verify(changed), CatalogSignatureVerifier::Verdict::kOk) << "change " << i;
          }
        }
      }
    }
  }
}

// The rows fix how the status is chosen. On a successful exchange a numeric Code decides: 200
// means success, 404 stays 404, and 0x1F4 is read as hex, 256 + 240 + 4 = 500. On a failed
// exchange the HTTP status decides, so 500 gives 6500 even with Code 0. Message and request id
// still come from the body, and the Success field does not matter.
TEST_F(CatalogClientTest, ReplyToStatusTable) {
  start();
  const std::vector<StatusRow> rows = {
      {"200 Code 200", CatalogReply::raw(200, R"({"Code":"200","Message":"fine","RequestId":"r1","Success":false})"), 0,
       "fine", "r1"},
      {"200 Code 404", CatalogReply::raw(200, R"({"Code":"404","Message":"nf"})"), 404, "nf", ""},
      {"404 NoPermission", withHeader(CatalogReply::error(404, "NoPermission", "denied")), 6404, "denied", "scripted"},
      {"502 HTML", withHeader(CatalogReply::raw(502, "<html>bad gateway</html>", "text/html")), 6502, "", "from-header"},
      {"Code 0x1F4", CatalogReply::raw(200, R"({"Code":"0x1F4","RequestId":""})"), 500, "", ""},
      {"Code 0 on 500 stays a failure", CatalogReply::raw(500, R"({"Code":"0","Message":"zero"})"), 6500, "zero", ""},
      {"Code InvalidApi on 400", CatalogReply::error(400, "InvalidApi", "api"), 6400, "api", "scripted"},
      {"control characters escaped", CatalogReply::raw(200, R"({"Code":"7","Message":"a\nforged line\u0007"})"), 7,
       "a\\x0Aforged line\\x07", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake_->script("GetVolumeFileInfo", {row.reply});
    auto o = options();
    // A count of 1 allows a single attempt. With more, the 5xx rows would be tried again and meet
    // the fake's normal answer instead of the scripted one.
    o->setRetryCount(1);
    auto ctx = fileInfo(o, "/dir/x=y");
    EXPECT_EQ(ctx->getStatus()->code(), row.code);
    EXPECT_EQ(ctx->getStatus()->toString(), row.message.empty() ? "" : row.message);
    // Failures carry the catalog's own status type too, which is where the request id is kept.
    auto status = std::dynamic_pointer_cast<MarskVolumeStatus>(ctx->getStatus());
    ASSERT_TRUE(status);
    EXPECT_EQ(*status->getRequestId(), row.requestId);
  }
  // A reset connection and a time-out: the transport's codes.
  auto o = options();
  o->setRetryCount(1);
  // (A reset on a kept connection is replayed once by the transport itself.)
  fake_->server().addFaults("GET", "/marsk/api/posix/getVolumeFileInfo",
                            {qvo::testing::FakeFault::resetBeforeReply(), qvo::testing::FakeFault::resetBeforeReply()});
  // Two resets are queued so that the transport's own replay fails as well and the reset reaches
  // the caller.
  auto reset = fileInfo(o, "/dir/x=y");
  EXPECT_EQ(reset->getStatus()->code(), 2001);
  EXPECT_EQ(reset->getStatus()->toString(), "");
  // Removes a reset that was not used up, which would otherwise hit the next request.
  fake_->server().clearFaults();
  auto slow = options();
  slow->setRetryCount(1);
  // 300 ms against a reply held back for 1500 ms, so the time-out comes first with a wide margin.
  slow->setTimeout(300);
  fake_->script("GetVolumeFileInfo", {CatalogReply::delayed(std::chrono::milliseconds(1500))});
  EXPECT_EQ(fileInfo(slow, "/dir/x=y")->getStatus()->code(), 2002);
}

// A successful exchange whose body the reader cannot read whole is a failure of the call: 3005
// with the reply's head (control characters escaped), whatever Code was read before the fault.
// A failed exchange keeps the transport's code.
class MendCatalogClientTest : public CatalogClientTest {};

// Shows that a Code read before the fault is not used: neither the 200 nor the 404 in the cut
// replies becomes the status. The request id then comes from the header. The 502 row is the
// contrast, where the HTTP failure takes precedence over the unreadable body.
TEST_F(MendCatalogClientTest, UnreadableReplyOfASuccessfulExchangeFails) {
  start();
  const std::vector<StatusRow> rows = {
      {"HTML", withHeader(CatalogReply::raw(200, "<html>\n<b>oops</b></html>", "text/html")), 3005,
       "catalog reply cannot be read: <html>\\x0A<b>oops</b></html>", "from-header"},
      {"cut after a Code", withHeader(CatalogReply::raw(200, R"({"Code":"200","Volume":{"StorageLocation":"vos://b/p")")),
       3005, R"(catalog reply cannot be read: {"Code":"200","Volume":{"StorageLocation":"vos://b/p")", "from-header"},
      {"a numeric Code, then garbage", withHeader(CatalogReply::raw(200, R"({"Code":"404","Volume":[})")), 3005,
       R"(catalog reply cannot be read: {"Code":"404","Volume":[})", "from-header"},
      {"empty", withHeader(CatalogReply::raw(200, "")), 3005, "catalog reply cannot be read: ", "from-header"},
      {"HTML on 502", withHeader(CatalogReply::raw(502, "<html>bad gateway</html>", "text/html")), 6502, "",
       "from-header"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake_->script("InitVolume", {row.reply});
    auto o = options();
    // One attempt, so the scripted reply is the one that is judged.
    o->setRetryCount(1);
    MarskInitVolumeInnerCall call(o);
    call.setCatalogId(cs("cat"));
    call.setVolumeId(cs("v1"));
    auto ctx = std::make_shared<QvoHandleCtx>();
    call.execute(ctx);
    EXPECT_EQ(ctx->getStatus()->code(), row.code);
    EXPECT_EQ(ctx->getStatus()->toString(), row.message);
    auto status = std::dynamic_pointer_cast<MarskVolumeStatus>(ctx->getStatus());
    ASSERT_TRUE(status);
    EXPECT_EQ(*status->getRequestId(), row.requestId);
    EXPECT_EQ(*status->getEndPoint(), fake_->endpoint());
  }
  // The head is bounded.
  fake_->script("GetVolumeFileInfo", {CatalogReply::raw(200, std::string(100000, '<'), "text/html")});
  auto o = options();
  o->setRetryCount(1);
  auto ctx = fileInfo(o, "/dir/x=y");
  EXPECT_EQ(ctx->getStatus()->code(), 3005);
  // The limit covers the fixed words in front as well, against a body of 100000 characters.
  EXPECT_LT(ctx->getStatus()->toString().size(), 200u);
}

// The missing endpoint is found before anything is sent: the status and the log carry the same
// text, and the fake's journal stays empty.
TEST_F(CatalogClientTest, EmptyEndpointSendsNothing) {
  start();
  auto o = options();
  o->setEndpoint(cs(""));
  qvo::testing::LogCapture capture;
  auto ctx = fileInfo(o, "/dir/x=y");
  EXPECT_EQ(ctx->getStatus()->code(), 23005);
  EXPECT_EQ(ctx->getStatus()->toString(), "Failed to get object endpoint, please check your configuration.");
  EXPECT_EQ(fake_->server().journal().size(), 0u);
  EXPECT_TRUE(capture.contains("Failed to get object endpoint, please check your configuration."));
}

TEST_F(CatalogClientTest, RetriesWithBackoffFromTheCoroutineClock) {
  start();
  auto busy = [] { return CatalogReply::error(503, "ServiceUnavailable", "busy"); };
  // Four failures are scripted; the fifth attempt finds the script used up and gets the fake's
  // normal answer.
  fake_->script("GetVolumeFileInfo", {busy(), busy(), busy(), busy()});
  auto ctx = fileInfo(options(), "/dir/x=y");
  EXPECT_TRUE(ctx->isOk()) << ctx->getStatus()->toString();
  EXPECT_EQ(fake_->count("GetVolumeFileInfo"), 5u);
  // The wait doubles from the interval of 10. This has to be checked before the next exchange,
  // because the clock goes on collecting and is not emptied within a test.
  EXPECT_EQ(clock_->waits(), (std::vector<int64_t>{10, 20, 40, 80}));

  // Five failures: five attempts, four waits, the last failure's status.
  fake_->clearLog();
  fake_->script("GetVolumeFileInfo", {busy(), busy(), busy(), busy(), busy()});
  EXPECT_EQ(fileInfo(options(), "/dir/x=y")->getStatus()->code(), 6503);
  // The default retry count is thus the total number of attempts, not the number of repeats after
  // the first.
  EXPECT_EQ(fake_->count("GetVolumeFileInfo"), 5u);

  // 0 and 1 mean the same: one attempt and no repeat.
  for (int32_t n : {0, 1}) {
    fake_->clearLog();
    fake_->script("GetVolumeFileInfo", {busy()});
    auto o = options();
    o->setRetryCount(n);
    EXPECT_EQ(fileInfo(o, "/dir/x=y")->getStatus()->code(), 6503) << n;
    EXPECT_EQ(fake_->count("GetVolumeFileInfo"), 1u) << n;
  }
  // A numeric Code on a successful exchange is never retried.
  fake_->clearLog();
  fake_->script("GetVolumeFileInfo", {CatalogReply::raw(200, R"({"Code":"503"})")});
  // 503 and not 6503, because the exchange itself succeeded with HTTP 200.
  EXPECT_EQ(fileInfo(options(), "/dir/x=y")->getStatus()->code(), 503);
  EXPECT_EQ(fake_->count("GetVolumeFileInfo"), 1u);
  // Names are matched case-sensitively: a lower-case credential error is retried.
  fake_->clearLog();
  fake_->script("GetVolumeFileInfo", {CatalogReply::error(403, "invalidaccesskeyid", "x")});
  auto o = options();
  o->setRetryCount(2);
  EXPECT_TRUE(fileInfo(o, "/dir/x=y")->isOk());
  // One refused attempt and one normal one. With the exact spelling, static keys would have ended
  // the exchange after the first.
  EXPECT_EQ(fake_->count("GetVolumeFileInfo"), 2u);
}

// The retry count is left at its default, which would allow more attempts, so the single request
// is due to the error name alone. Static and refreshing providers must behave alike here.
TEST_F(CatalogClientTest, NeverRetriedNames) {
  start();
  int round = 0;
  for (const char* name : {"PermissionDenied", "AccountInDebt", "File Not Found", "NoPermission", "InvalidApi"}) {
    for (bool refreshing : {false, true}) {
      SCOPED_TRACE(std::string(name) + (refreshing ? " sts" : " static"));
      fake_->clearLog();
      fake_->script("GetVolumeFileInfo", {CatalogReply::error(403, name, "no")});
      // The one answer serves the first load; a forced reload would find the script empty.
      if (refreshing) pushSts(0, "STS1", "S1", "T1");
      // The running number gives every round its own provider URL.
      auto o = options(refreshing ? sts("never" + std::to_string(round++)) : nullptr);
      // The HTTP status decides the code: even "File Not Found" gives 6403 when it is sent with a
      // 403.
      EXPECT_EQ(fileInfo(o, "/dir/x=y")->getStatus()->code(), 6403);
      EXPECT_EQ(fake_->count("GetVolumeFileInfo"), 1u);
    }
  }
}

TEST_F(CatalogClientTest, CredentialErrorsEndStaticKeysAndRefreshAProvider) {
  start();
  // Static keys: a refusal of the key ends the exchange at once.
  auto badKey = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(cs("UNKNOWN"), cs("X"));
  auto ctx = fileInfo(options(badKey), "/dir/x=y");
  EXPECT_EQ(ctx->getStatus()->code(), 6403);
  EXPECT_EQ(fake_->count("GetVolumeFileInfo"), 1u);
  EXPECT_EQ(fake_->log().back().verdict, "InvalidAccessKeyId");

  // A refreshing provider: the first key is refused, a forced reload brings one that works, and
  // the request is signed again with it.
  fake_->clearLog();
  // The first load brings a key the fake does not know, the second one it does; both are queued
  // before the call because the reload happens inside it.
  pushSts(0, "STALE", "S0", "T0");
  pushSts(0, "STS2", "S2", "T2");
  ctx = fileInfo(options(sts("refresh")), "/dir/x=y");
  EXPECT_TRUE(ctx->isOk()) << ctx->getStatus()->toString();
  auto log = fake_->log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].verdict, "InvalidAccessKeyId");
  EXPECT_EQ(log[1].keyId, "STS2");
  EXPECT_EQ(log[1].securityToken, "T2");
  // The first load is not forced; the one after the refusal is, since a plain load could return
  // the refused key again.
  EXPECT_EQ(stsForces(), (std::vector<bool>{false, true}));

  // A refresh that fails still lets the next attempt go, with the earlier signature and date.
  fake_->clearLog();
  {
    std::lock_guard<std::mutex> lock(stsScript().m);
    // Only the record of the first part is cleared; its two answers have been used up already.
    stsScript().forces.clear();
  }
  pushSts(0, "STS1", "S1", "T1");
  // The answer for the forced reload: it fails with 5002.
  pushSts(5002, "");
  // A single refusal of a key that is in fact good, so the second attempt can succeed with the old
  // signature.
  fake_->script("GetVolumeFileInfo", {CatalogReply::error(403, "InvalidSecurityToken", "expired")});
  auto o = options(sts("failing-refresh"));
  o->setRetryCount(2);
  ctx = fileInfo(o, "/dir/x=y");
  EXPECT_TRUE(ctx->isOk()) << ctx->getStatus()->toString();
  log = fake_->log();
  ASSERT_EQ(log.size(), 2u);
  // Equal signature and date show that the request was sent again as it stood and not signed anew.
  EXPECT_EQ(log[1].authorization, log[0].authorization);
  EXPECT_EQ(log[1].date, log[0].date);
  EXPECT_EQ(stsForces(), (std::vector<bool>{false, true}));
}

// Two sets of options with the same key share one client, so whatever shapes a client has to be in
// the key and secrets must not appear in it. Each row changes one setting and checks the key text
// and the client the repository returns.
TEST_F(CatalogClientTest, CacheKeyTable) {
  auto provider = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(cs("AK"), cs("SECRET"), cs("TOKEN"));
  std::string k = *provider->getCacheKey();
  // Builds new options on every call, so a row's change cannot reach the next row or the
  // reference.
  auto base = [&] {
    auto o = std::make_shared<MarskHttpOptions>(cs("E"), provider);
    o->setEnableHttps(true);
    o->setSignerVersion(2);
    return o;
  };
  EXPECT_EQ(*base()->getCacheKey(), "ENDPOINT:E;TIMEOUT:30000;HTTPS;MARSK:V2;" + k);
  EXPECT_EQ(base()->getCacheKey()->find("SECRET"), std::string::npos);
  EXPECT_EQ(base()->getCacheKey()->find("TOKEN"), std::string::npos);
  struct Row {
    const char* name;
    std::function<void(MarskHttpOptions&)> change;
    // True for settings that may differ between users of one client, such as the retry count.
    // Signers 0 and 3 count as 2 here, while 4 gets a key of its own.
    bool sameClient;
  };
  const std::vector<Row> rows = {
      {"retry count", [](auto& o) { o.setRetryCount(1); }, true},
      {"retry interval", [](auto& o) { o.setRetryInterval(1); }, true},
      {"connections", [](auto& o) { o.setMaxConnsPerHost(1); }, true},
      {"region", [](auto& o) { o.setRegion(cs("r")); }, true},
      {"signer 0", [](auto& o) { o.setSignerVersion(0); }, true},
      {"signer 3", [](auto& o) { o.setSignerVersion(3); }, true},
      {"signer 4", [](auto& o) { o.setSignerVersion(4); }, false},
      {"endpoint", [](auto& o) { o.setEndpoint(cs("F")); }, false},
      {"time-out", [](auto& o) { o.setTimeout(1); }, false},
      {"https", [](auto& o) { o.setEnableHttps(false); }, false},
      {"md5", [](auto& o) { o.setEnableMd5(true); }, false},
      {"service", [](auto& o) { o.setService(cs("svc")); }, false},
      {"tenant", [](auto& o) { o.setTenant(cs("t")); }, false},
      {"option map", [](auto& o) { o.getAll()["k"] = "v"; }, false},
      {"credentials", [](auto& o) {
         // The id stays the same while secret and token differ, and the client must differ: the
         // provider's key has to reflect them without showing them.
         o.setCredentialProviderOptions(std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(cs("AK"), cs("OTHER")));
       }, false},
  };
  auto repository = QvoStoreCore::getInstance().getHttpClientService();
  auto ctx = std::make_shared<QvoHandleCtx>();
  // Held for the whole test, so its address cannot be reused by a later client and make the
  // pointer comparison pass by chance.
  auto first = repository->getHttpClient(ctx, base());
  ASSERT_TRUE(first) << ctx->getStatus()->toString();
  EXPECT_TRUE(std::dynamic_pointer_cast<MarskHttpClient>(first));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto o = base();
    row.change(*o);
    EXPECT_EQ(*o->getCacheKey() == *base()->getCacheKey(), row.sameClient);
    EXPECT_EQ(repository->getHttpClient(ctx, o) == first, row.sameClient);
  }
  auto sig4 = base();
  sig4->setSignerVersion(4);
  // The key says V3 although the wire form test shows such requests signed in the V2 form.
  EXPECT_NE(sig4->getCacheKey()->find("MARSK:V3;"), std::string::npos);
  auto svc = base();
  svc->setService(cs("svc"));
  svc->setTenant(cs("t"));
  // A service name takes the place of MARSK in the key, and the tenant comes between it and the
  // credentials.
  EXPECT_EQ(*svc->getCacheKey(), "ENDPOINT:E;TIMEOUT:30000;HTTPS;svc:V2;TENANT:t;" + k);
  auto none = std::make_shared<MarskHttpOptions>();
  // A missing endpoint and missing credentials have their own marks in the key, and no HTTPS part
  // appears unless it is enabled.
  EXPECT_EQ(*none->getCacheKey(), "ENDPOINT:<null>;TIMEOUT:30000;MARSK:V2;EMPTY_CREDENTIAL");
  EXPECT_EQ(MarskHttpClient::identify(ctx, none), "TYPE:MARSK;ENDPOINT:<null>;TIMEOUT:30000;MARSK:V2;EMPTY_CREDENTIAL");
  auto failed = std::make_shared<QvoHandleCtx>();
  // A key can be formed without a provider, but a client cannot be made: null comes back and the
  // context holds 1001.
  EXPECT_FALSE(repository->getHttpClient(failed, none));
  EXPECT_EQ(failed->getStatus()->code(), 1001);
  EXPECT_EQ(failed->getStatus()->toString(), "credential provider options is null");
  auto nullCtx = std::make_shared<QvoHandleCtx>();
  // Null options still give the bare type, and the error goes into the context.
  EXPECT_EQ(MarskHttpClient::identify(nullCtx, nullptr), "TYPE:MARSK");
  EXPECT_EQ(nullCtx->getStatus()->code(), 4120);
}

// Uses a key with a token and forces one retry, so the captured lines cover a failed attempt, a
// repeat and the signed text of both.
TEST_F(CatalogClientTest, NoSecretTokenOrSignatureInTheLog) {
  start();
  qvo::testing::LogCapture capture;
  auto provider = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(cs("AKT"), cs("SECRET-T"), cs("TOKEN-T"));
  fake_->script("GetVolumeFileInfo", {CatalogReply::error(503, "ServiceUnavailable", "busy")});
  auto ctx = fileInfo(options(provider), "/dir/x=y");
  ASSERT_TRUE(ctx->isOk());
  ASSERT_FALSE(fake_->log().empty());
  std::string authorization = fake_->log().back().authorization;
  // The header has the form "zcs id:signature" and the id holds no colon, so the first colon is
  // the divider.
  std::string signature = authorization.substr(authorization.find(':') + 1);
  // Makes sure the signed text was logged at all; without that line the check below would pass
  // without showing anything.
  EXPECT_TRUE(capture.contains("Signed Str "));
  EXPECT_EQ(capture.linesWithAny({"SECRET-T", "TOKEN-T", signature, authorization}), std::vector<std::string>{});
}

TEST_F(CatalogClientTest, HttpsVerifiesTheTestCa) {
  start({.tls = true});
  // The setting is static and outlives the fixture, so the last line of the test resets it.
  QvoHttpTransportSettings::setTrustedCaFile(fake_->server().certificates().caCertFile());
  auto o = options();
  o->setEnableHttps(true);
  // One attempt, which keeps retries out of the result.
  o->setRetryCount(1);
  auto ctx = fileInfo(o, "/dir/x=y");
  EXPECT_TRUE(ctx->isOk()) << ctx->getStatus()->toString();
  // A service whose certificate comes from another CA is refused.
  FakeCatalogService other({.tls = true, .keys = {{"AK", "SECRET", ""}}, .region = "cn-test"});
  other.addVolume("cat", {.volumeId = "v1", .storageLocation = "vos://bucket/home"});
  auto untrusted = options();
  untrusted->setEndpoint(cs(other.endpoint()));
  untrusted->setEnableHttps(true);
  untrusted->setRetryCount(1);
  auto refused = fileInfo(untrusted, "/");
  EXPECT_FALSE(refused->isOk());
  // The refusal comes during the handshake, so no request, and with it no signature, reaches the
  // other service.
  EXPECT_EQ(other.log().size(), 0u);
  // A certificate of the trusted CA for another host name is refused as well.
  FakeCatalogService misnamed({.tls = true,
                               .certificates = fake_->server().certificates().issue({"elsewhere.example"}),
                               .keys = {{"AK", "SECRET", ""}},
                               .region = "cn-test"});
  misnamed.addVolume("cat", {.volumeId = "v1", .storageLocation = "vos://bucket/home"});
  auto wrongName = options();
  wrongName->setEndpoint(cs(misnamed.endpoint()));
  wrongName->setEnableHttps(true);
  wrongName->setRetryCount(1);
  EXPECT_FALSE(fileInfo(wrongName, "/")->isOk());
  EXPECT_EQ(misnamed.log().size(), 0u);
  QvoHttpTransportSettings::setTrustedCaFile("");
}

// Without a provider no client can be made, so execute must end with the 1001 of getHttpClient,
// log the failure and send nothing.
TEST_F(CatalogClientTest, CallWithoutServiceAndWithoutClient) {
  start();
  auto o = options();
  o->setCredentialProviderOptions(nullptr);
  MarskGetVolumeFileInfoInnerCall call(o);
  auto ctx = std::make_shared<QvoHandleCtx>();
  qvo::testing::LogCapture capture;
  call.execute(ctx);
  EXPECT_EQ(ctx->getStatus()->code(), 1001);
  EXPECT_TRUE(capture.contains("getHttpClient failed"));
  EXPECT_EQ(fake_->server().journal().size(), 0u);
}

}  // namespace
