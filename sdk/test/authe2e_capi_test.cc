// Permission checks end to end through the C interface: the unified store creates the
// authorization store on the first check of a path whose authorization method is "ranger" and
// asks the fake authorization service; an allowed object read reaches the fake object store with
// the credentials the check handed out, a denied one fails with 5002 and sends nothing.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/http/qvo_http_transport_settings.h"
#include "objectops_fixture.h"
#include "qvo_api.h"
#include "testing/fake_auth_service.h"
#include "testing/fake_object_store.h"

namespace {

using qvo::testing::FakeObjectStore;
using qvo::testing::ObjectDialect;

std::string authE2eMessage(qvo_handle_ctx_t ctx) {
  const char* msg = qvo_getHandleCtxErrorMsg(ctx);
  return msg == nullptr ? std::string("<null>") : std::string(msg);
}

// Options of a store of `scheme` on an object store at `endpoint` (keys "AK"/"SK") whose checks go
// to the authorization servers at `authAddresses` unless `more` says otherwise.
std::map<std::string, std::string> authE2eSettings(const std::string& scheme, const std::string& endpoint,
                                                   const std::string& authAddresses,
                                                   const std::map<std::string, std::string>& more) {
  std::map<std::string, std::string> settings = objectOpsSettings(scheme, endpoint);
  settings["tarvoauth.rpc.address"] = authAddresses;
  settings["tarvoauth.rpc.retry.count"] = "0";
  settings["tarvoauth.rpc.timeout"] = "3000";
  for (const auto& [k, v] : more) settings[k] = v;
  return settings;
}

// The paths a service was asked about since its log was last cleared.
std::vector<std::string> authE2eCheckedPaths(const qvtest::FakeAuthService& service) {
  std::vector<std::string> paths;
  for (const auto& e : service.log(0)) {
    if (e.method == qvtest::kAuthCheckPermissionId) paths.push_back(e.header.actionPath.value_or("<none>"));
  }
  return paths;
}

// A store through the C interface, initialised for user "tester".
struct AuthE2eStore {
  qvo_options_t options_ = nullptr;
  qvo_store_t store_ = nullptr;
  qvo_handle_ctx_t ctx_ = nullptr;

  void open(const std::map<std::string, std::string>& settings, const char* root) {
    options_ = qvo_createOptions();
    for (const auto& [k, v] : settings) qvo_setOption(options_, k.c_str(), v.c_str());
    store_ = qvo_createStore(options_, root);
    ctx_ = qvo_createHandleCtx1(store_);
    qvo_init(ctx_, "tester");
  }
  void close() {
    qvo_freeHandleCtx(ctx_);
    qvo_destroyStore(store_);
    qvo_freeStore(store_);
    qvo_freeOptions(options_);
  }
};

class AuthEndToEnd : public ::testing::Test, protected AuthE2eStore {
 protected:
  void SetUp() override {
    objects_ = std::make_unique<FakeObjectStore>(
        FakeObjectStore::Options{.dialect = ObjectDialect::kVos, .credentials = {{"AK", "SK", "", false}}});
    objects_->createBucket("alpha");
    objects_->putObject("alpha", "k", "guarded bytes");
    const std::string port = std::to_string(objects_->server().port());
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"alpha.localhost:" + port + ":127.0.0.1:"}));
    open(authE2eSettings("vos", "localhost:" + port, auth_.addresses(),
                         {{"fs.vos.bucket.alpha.authorization.method", "ranger"}}),
         "vos://alpha/");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << authE2eMessage(ctx_);
  }

  void TearDown() override { close(); }

  size_t objectRequests() const { return objects_->server().journal().size(); }
  size_t authChecks() const {
    size_t n = 0;
    for (const auto& e : auth_.log(0)) n += e.method == qvtest::kAuthCheckPermissionId ? 1 : 0;
    return n;
  }
  // The paths the service was asked about since the log was last cleared.
  std::vector<std::string> checkedPaths() const { return authE2eCheckedPaths(auth_); }

  qvtest::FakeAuthService auth_;
  std::unique_ptr<FakeObjectStore> objects_;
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
  EXPECT_EQ(authChecks(), 2u);
  auto log = auth_.log(0);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].header.username, "tester");
  EXPECT_EQ(objectRequests(), 0u);
}

TEST_F(AuthEndToEnd, ReadsPassThePreHookOnlyWhenAllowed) {
  std::string back(13, '\0');
  auth_.setDefaultVerdict(true, "");
  EXPECT_EQ(qvo_getObject(ctx_, "vos://alpha/k", back.data(), static_cast<int64_t>(back.size()), 0, nullptr), 13)
      << authE2eMessage(ctx_);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << authE2eMessage(ctx_);
  EXPECT_EQ(back, "guarded bytes");
  const size_t afterAllowed = objectRequests();
  EXPECT_GT(afterAllowed, 0u);
  EXPECT_GE(authChecks(), 1u);

  auth_.setDefaultVerdict(false, "no read for tester");
  const size_t checksBefore = authChecks();
  EXPECT_LT(qvo_getObject(ctx_, "vos://alpha/k", back.data(), static_cast<int64_t>(back.size()), 0, nullptr), 0);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 5002);
  EXPECT_EQ(authE2eMessage(ctx_), "no read for tester");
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
    auth_.clearLog();
    std::string back(32, '\0');
    EXPECT_LT(qvo_getObject(ctx_, spelling, back.data(), static_cast<int64_t>(back.size()), 0, nullptr), 0);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 5002) << authE2eMessage(ctx_);
    EXPECT_EQ(back.find("denied"), std::string::npos);
    qvo_io_context_t io = qvo_open(ctx_, spelling, QVO_OPEN_READ_ONLY, 0644, nullptr);
    EXPECT_EQ(io, nullptr);
    if (io != nullptr) qvo_freeIOContext(io);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 5002) << authE2eMessage(ctx_);
    EXPECT_EQ(checkedPaths(), (std::vector<std::string>{"vos://alpha/secret", "vos://alpha/secret"}));
  }
  EXPECT_EQ(objectRequests(), before);
}

TEST_F(MendCanonicalCheck, AnAllowedSpellingReadsTheObjectItWasCheckedAs) {
  auth_.setDefaultVerdict(false, "no rule");
  auth_.allow("tester", "vos://alpha/k", 17);
  std::string back(13, '\0');
  EXPECT_EQ(qvo_getObject(ctx_, "vos://tester@alpha/k", back.data(), static_cast<int64_t>(back.size()), 0, nullptr), 13)
      << authE2eMessage(ctx_);
  EXPECT_EQ(back, "guarded bytes");
  EXPECT_EQ(checkedPaths(), std::vector<std::string>{"vos://alpha/k"});
}

// A bucket whose name holds dots is checked by its whole name, under its own per-bucket method.
struct DottedCheckCase {
  const char* name;
  const char* methodKey;   // the setting that turns checks on
  const char* addressKey;  // the setting that names the authorization servers
};

void PrintTo(const DottedCheckCase& c, std::ostream* os) { *os << c.name; }

class MendDottedBucketCheck : public ::testing::TestWithParam<DottedCheckCase>, protected AuthE2eStore {
 protected:
  void SetUp() override {
    objects_ = std::make_unique<FakeObjectStore>(
        FakeObjectStore::Options{.dialect = ObjectDialect::kS3, .credentials = {{"AK", "SK", "", false}}});
    const std::string port = std::to_string(objects_->server().port());
    for (const char* b : {"my.bucket", "my"}) {
      objects_->createBucket(b);
      objects_->putObject(b, "secret", std::string(b) + " bytes");
    }
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo(
        {"my.bucket.localhost:" + port + ":127.0.0.1:", "my.localhost:" + port + ":127.0.0.1:"}));
    // The servers are named only by the case's own setting.
    open(authE2eSettings("s3", "localhost:" + port, "",
                         {{GetParam().methodKey, "ranger"}, {GetParam().addressKey, auth_.addresses()}}),
         "s3://my.bucket/");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << authE2eMessage(ctx_);
  }
  void TearDown() override { close(); }

  qvtest::FakeAuthService auth_;
  std::unique_ptr<FakeObjectStore> objects_;
};

TEST_P(MendDottedBucketCheck, ADeniedObjectOfADottedBucketIsRefusedInEverySpelling) {
  auth_.setDefaultVerdict(true, "");
  for (int type : {17, 15}) auth_.deny("tester", "s3://my.bucket/secret", type, "secret is denied");
  for (const char* spelling : {"s3://my.bucket/secret", "s3://my.bucket.s3.us-east-1.amazonaws.com/secret"}) {
    SCOPED_TRACE(spelling);
    auth_.clearLog();
    std::string back(32, '\0');
    EXPECT_LT(qvo_getObject(ctx_, spelling, back.data(), static_cast<int64_t>(back.size()), 0, nullptr), 0);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 5002) << authE2eMessage(ctx_);
    EXPECT_EQ(back.find("bytes"), std::string::npos) << back;
    qvo_io_context_t io = qvo_open(ctx_, spelling, QVO_OPEN_READ_ONLY, 0644, nullptr);
    EXPECT_EQ(io, nullptr);
    if (io != nullptr) qvo_freeIOContext(io);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 5002) << authE2eMessage(ctx_);
    EXPECT_EQ(authE2eCheckedPaths(auth_),
              (std::vector<std::string>{"s3://my.bucket/secret", "s3://my.bucket/secret"}));
  }
  EXPECT_TRUE(objects_->operations().empty());
}

INSTANTIATE_TEST_SUITE_P(Methods, MendDottedBucketCheck,
                         ::testing::Values(DottedCheckCase{"PerBucket", "fs.s3.bucket.my.bucket.authorization.method",
                                                           "fs.s3.bucket.my.bucket.tarvoauth.rpc.address"},
                                           DottedCheckCase{"PerScheme", "fs.s3.authorization.method",
                                                           "tarvoauth.rpc.address"}),
                         [](const ::testing::TestParamInfo<DottedCheckCase>& info) { return std::string(info.param.name); });

// Each bucket's checks go to the authorization servers its own settings name, whichever bucket
// was checked first; buckets without settings of their own share the scheme's.
class MendAuthStorePerBucket : public ::testing::TestWithParam<bool>, protected AuthE2eStore {
 protected:
  void SetUp() override {
    open(authE2eSettings("vos", "localhost:1", "",
                         {{"fs.vos.authorization.method", "ranger"},
                          {"fs.vos.bucket.alpha.tarvoauth.rpc.address", alphaAuth_.addresses()},
                          {"fs.vos.bucket.beta.tarvoauth.rpc.address", betaAuth_.addresses()},
                          {"fs.vos.tarvoauth.rpc.address", schemeAuth_.addresses()}}),
         "vos://alpha/");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << authE2eMessage(ctx_);
    for (auto* service : {&alphaAuth_, &betaAuth_, &schemeAuth_}) service->setDefaultVerdict(true, "");
  }
  void TearDown() override { close(); }
  void check(const char* path) {
    qvo_credentials_provider_options_t granted = qvo_checkPermission(ctx_, path, 17, nullptr);
    EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx_), 0) << path << ": " << authE2eMessage(ctx_);
    qvo_freeCredentialsProviderOptions(granted);
  }

  qvtest::FakeAuthService alphaAuth_;
  qvtest::FakeAuthService betaAuth_;
  qvtest::FakeAuthService schemeAuth_;
};

TEST_P(MendAuthStorePerBucket, ChecksGoToTheServersOfTheirBucket) {
  const std::vector<const char*> order = GetParam()
                                             ? std::vector<const char*>{"vos://beta/k", "vos://gamma/k", "vos://alpha/k"}
                                             : std::vector<const char*>{"vos://alpha/k", "vos://beta/k", "vos://gamma/k"};
  for (int round = 0; round < 2; ++round) {
    for (const char* path : order) check(path);
  }
  EXPECT_EQ(authE2eCheckedPaths(alphaAuth_), (std::vector<std::string>{"vos://alpha/k", "vos://alpha/k"}));
  EXPECT_EQ(authE2eCheckedPaths(betaAuth_), (std::vector<std::string>{"vos://beta/k", "vos://beta/k"}));
  EXPECT_EQ(authE2eCheckedPaths(schemeAuth_), (std::vector<std::string>{"vos://gamma/k", "vos://gamma/k"}));
}

INSTANTIATE_TEST_SUITE_P(FirstChecked, MendAuthStorePerBucket, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "OtherBucketFirst" : "RootBucketFirst");
                         });

}  // namespace
