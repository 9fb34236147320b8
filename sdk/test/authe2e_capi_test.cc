// Permission checks end to end through the C interface: the unified store creates the
// authorization store on the first check of a path whose authorization method is "ranger" and
// asks the fake authorization service; an allowed object read reaches the fake object store with
// the credentials the check handed out, a denied one fails with 5002 and sends nothing.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/http/qvo_http_transport_settings.h"
#include "qvo_api.h"
#include "testing/fake_auth_service.h"
#include "testing/fake_object_store.h"

namespace {

using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

// Building a std::string from a null pointer is undefined, so a missing message becomes a visible
// marker.
std::string authE2eMessage(qvo_handle_ctx_t ctx) {
  const char* msg = qvo_getHandleCtxErrorMsg(ctx);
  return msg == nullptr ? std::string("<null>") : std::string(msg);
}

class AuthEndToEnd : public ::testing::Test {
 protected:
  // The fake object store comes first because its port goes into both the connect mapping and the
  // endpoint setting.
  void SetUp() override {
    objects_ = std::make_unique<FakeObjectStore>(
        FakeObjectStore::Options{.dialect = ObjectDialect::kVos, .credentials = {{"AK", "SK", "", false}}});
    objects_->createBucket("alpha");
    objects_->putObject("alpha", "k", "guarded bytes");
    const std::string port = std::to_string(objects_->server().port());
    // Pairs the bucket's host name with the loopback address, so requests to alpha.localhost reach
    // the fake without a name lookup.
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"alpha.localhost:" + port + ":127.0.0.1:"}));
    options_ = qvo_createOptions();
    // Both retry counts are 0, so a failed request is not repeated and the exact counts the tests
    // compare stay meaningful.
    const std::map<std::string, std::string> settings = {
        {"fs.vos.endpoint", "localhost:" + port},
        {"fs.vos.accessKeyId", "AK"},
        {"fs.vos.accessKeySecret", "SK"},
        {"fs.qvo.https.enable", "false"},
        {"fs.qvo.retry.count", "0"},
        {"fs.qvo.tmp.data.cleaner.enable", "false"},
        {"fs.qvo.metrics.level", "0"},
        {"fs.vos.bucket.alpha.authorization.method", "ranger"},
        {"tarvoauth.rpc.address", auth_.addresses()},
        {"tarvoauth.rpc.retry.count", "0"},
        {"tarvoauth.rpc.timeout", "3000"},
    };
    for (const auto& [k, v] : settings) qvo_setOption(options_, k.c_str(), v.c_str());
    store_ = qvo_createStore(options_, "vos://alpha/");
    ctx_ = qvo_createHandleCtx1(store_);
    // The user name given here is the one the authorization rules are keyed by and the service
    // finds in the request header.
    qvo_init(ctx_, "tester");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << authE2eMessage(ctx_);
  }

  // Runs before the fixture's members are destroyed, so both fakes are still alive while the store
  // shuts down.
  void TearDown() override {
    qvo_freeHandleCtx(ctx_);
    qvo_destroyStore(store_);
    qvo_freeStore(store_);
    qvo_freeOptions(options_);
  }

  // Counts from the start of the fixture; tests compare it with an earlier value.
  size_t objectRequests() const { return objects_->server().journal().size(); }
  size_t authChecks() const {
    size_t n = 0;
    // Counts permission checks alone, whatever other methods the log holds.
    for (const auto& e : auth_.log(0)) n += e.method == qvtest::kAuthCheckPermissionId ? 1 : 0;
    return n;
  }
  // The paths the service was asked about since the log was last cleared.
  std::vector<std::string> checkedPaths() const {
    std::vector<std::string> paths;
    for (const auto& e : auth_.log(0)) {
      // A check without a path still takes a place in the list, so it breaks a comparison instead
      // of vanishing.
      if (e.method == qvtest::kAuthCheckPermissionId) paths.push_back(e.header.actionPath.value_or("<none>"));
    }
    return paths;
  }

  qvtest::FakeAuthService auth_;
  std::unique_ptr<FakeObjectStore> objects_;
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
  qvo_handle_ctx_t ctx_ = nullptr;
};

TEST_F(AuthEndToEnd, CheckPermissionExport) {
  auth_.allow("tester", "vos://alpha/k", 3);
  qvo_credentials_provider_options_t granted = qvo_checkPermission(ctx_, "vos://alpha/k", 3, nullptr);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << authE2eMessage(ctx_);
  EXPECT_NE(granted, nullptr);
  qvo_freeCredentialsProviderOptions(granted);

  auth_.deny("tester", "vos://alpha/k", 2, "tester may not write k");
  EXPECT_EQ(qvo_checkPermission(ctx_, "vos://alpha/k", 2, nullptr), nullptr);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 5002);
  EXPECT_EQ(authE2eMessage(ctx_), "tester may not write k");
  // One check per call: the verdict for type 3 is not reused for type 2.
  EXPECT_EQ(authChecks(), 2u);
  auto log = auth_.log(0);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].header.username, "tester");
  // Checking a permission sends nothing to the object store, and the object placed by SetUp leaves
  // no journal entry either.
  EXPECT_EQ(objectRequests(), 0u);
}

TEST_F(AuthEndToEnd, ReadsPassThePreHookOnlyWhenAllowed) {
  // 13 is the length of "guarded bytes", so a full read fills the buffer exactly.
  std::string back(13, '\0');
  auth_.setDefaultVerdict(true, "");
  EXPECT_EQ(qvo_getObject(ctx_, "vos://alpha/k", back.data(), static_cast<int64_t>(back.size()), 0, nullptr), 13)
      << authE2eMessage(ctx_);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << authE2eMessage(ctx_);
  EXPECT_EQ(back, "guarded bytes");
  const size_t afterAllowed = objectRequests();
  // Shows that an allowed read is journaled; without this the unchanged count after the denied
  // read would prove nothing.
  EXPECT_GT(afterAllowed, 0u);
  EXPECT_GE(authChecks(), 1u);

  auth_.setDefaultVerdict(false, "no read for tester");
  const size_t checksBefore = authChecks();
  EXPECT_LT(qvo_getObject(ctx_, "vos://alpha/k", back.data(), static_cast<int64_t>(back.size()), 0, nullptr), 0);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 5002);
  EXPECT_EQ(authE2eMessage(ctx_), "no read for tester");
  // The denied read asks the service again, so the earlier allowed verdict does not carry over to
  // it.
  EXPECT_EQ(authChecks(), checksBefore + 1);
  EXPECT_EQ(objectRequests(), afterAllowed);
}

// A call is checked on the object it acts on: user information and port are no part of the
// name the service is asked about.
class MendCanonicalCheck : public AuthEndToEnd {};

TEST_F(MendCanonicalCheck, EverySpellingOfADeniedObjectIsRefused) {
  objects_->putObject("alpha", "secret", "denied bytes");
  auth_.setDefaultVerdict(true, "");
  for (int type : {17, 15}) auth_.deny("tester", "vos://alpha/secret", type, "secret is denied");
  const size_t before = objectRequests();
  for (const char* spelling :
       {"vos://alpha/secret", "vos://tester@alpha/secret", "vos://alpha:80/secret", "vos://x:pw@alpha:8080/secret"}) {
    SCOPED_TRACE(spelling);
    // Limits checkedPaths to the checks made for this spelling.
    auth_.clearLog();
    std::string back(32, '\0');
    EXPECT_LT(qvo_getObject(ctx_, spelling, back.data(), static_cast<int64_t>(back.size()), 0, nullptr), 0);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 5002) << authE2eMessage(ctx_);
    // The buffer is longer than the object, so denied content copied despite the error would show
    // up here.
    EXPECT_EQ(back.find("denied"), std::string::npos);
    qvo_io_context_t io = qvo_open(ctx_, spelling, QVO_OPEN_READ_ONLY, 0644, nullptr);
    EXPECT_EQ(io, nullptr);
    // Releases the context should the expectation above fail, so the remaining spellings still run
    // without a leak.
    if (io != nullptr) qvo_freeIOContext(io);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 5002) << authE2eMessage(ctx_);
    // Two entries, one from qvo_getObject and one from qvo_open, both with the plain path whatever
    // the spelling was.
    EXPECT_EQ(checkedPaths(), (std::vector<std::string>{"vos://alpha/secret", "vos://alpha/secret"}));
  }
  // Four spellings with two attempts each make eight refusals, and none reached the object store.
  EXPECT_EQ(objectRequests(), before);
}

// The reverse of the test above: everything is denied except the plain path, so the read succeeds
// only if "tester@" is dropped before the service is asked.
TEST_F(MendCanonicalCheck, AnAllowedSpellingReadsTheObjectItWasCheckedAs) {
  auth_.setDefaultVerdict(false, "no rule");
  auth_.allow("tester", "vos://alpha/k", 17);
  std::string back(13, '\0');
  EXPECT_EQ(qvo_getObject(ctx_, "vos://tester@alpha/k", back.data(), static_cast<int64_t>(back.size()), 0, nullptr), 13)
      << authE2eMessage(ctx_);
  EXPECT_EQ(back, "guarded bytes");
  EXPECT_EQ(checkedPaths(), std::vector<std::string>{"vos://alpha/k"});
}

}  // namespace
