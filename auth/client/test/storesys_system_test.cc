// The authorization store as the unified store uses it: initialisation steps and their failures,
// capabilities and operation families, synchronous and asynchronous runs, identities, creation
// through the repository and teardown.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <thread>

#include "auth/client/qvauth_check_permission_call.h"
#include "auth/client/qvauth_client_server_connector.h"
#include "authclient_system.h"
#include "core/qvo_cloud_auth_service.h"
#include "core/qvo_store_core.h"
#include "testing/fake_auth_service.h"
#include "testing/log_capture.h"

namespace {

using authsys::makeSystem;
using qvtest::FakeAuthService;

std::shared_ptr<std::string> sysText(const char* s) { return std::make_shared<std::string>(s); }

// Each row builds its own store from its options and uri, so a failure in one row leaves nothing
// behind for the next.
TEST(AuthStoreSystem, InitialisationStepsAndTheirFailures) {
  FakeAuthService fake;
  // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char dirTemplate[] = "/tmp/authsys-XXXXXX";
  ASSERT_NE(::mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  const std::string file = dir + "/plain-file";
  // The temporary stream is closed at the end of this statement, so the file exists before any row
  // names it as a plugin directory.
  std::ofstream(file) << "x";
  struct Row {
    const char* name;
    std::map<std::string, std::string> options;
    const char* uri;
    int code;
    // The exact text is compared, including the escaping of a quoted path: a quote and an
    // ampersand each get an "&" in front, so no"such&dir is reported as no&"such&&dir.
    std::string message;
  } rows[] = {
      {"ready", {{"tarvoauth.rpc.address", fake.addresses()}}, "vos://bucket/", 0, ""},
      {"no server address", {}, "vos://bucket/", 4120, "failed to find tarvoauth rpc server address."},
      {"plugin dir is a file",
       {{"tarvoauth.rpc.address", fake.addresses()}, {"fs.qvo.plugin.dir", file}},
       "vos://bucket/",
       4120,
       "The client plugin lib dir isn't found as: \"" + file + "\""},
      {"plugin dir missing, quoted",
       {{"tarvoauth.rpc.address", fake.addresses()}, {"fs.qvo.plugin.dir", dir + "/no\"such&dir"}},
       "vos://bucket/",
       4120,
       "The client plugin lib dir isn't found as: \"" + dir + "/no&\"such&&dir\""},
      {"empty uri", {{"tarvoauth.rpc.address", fake.addresses()}}, "", 1001, "url is NULL"},
      {"no bucket", {{"tarvoauth.rpc.address", fake.addresses()}}, "vos:///", 1001, "url is not valid"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto s = makeSystem(row.options, row.uri);
    EXPECT_EQ(s.ctx->getErrCode(), row.code);
    if (row.code != 0) {
      EXPECT_EQ(*s.ctx->getErrMsg(), row.message);
      // Operation family 4 and capability 0x40001 are what a ready store offers, as the next test
      // shows, so null and false here come from the failed initialisation.
      EXPECT_FALSE(s.store->isInitialized());
      EXPECT_EQ(s.store->getStoreOperation(4), nullptr);
      EXPECT_FALSE(s.store->hasCapOf(s.ctx, 0x40001, nullptr));
      // The store context outlives the failure and can still be asked; it must hold no connector,
      // so no half-started transport is left.
      auto context = std::dynamic_pointer_cast<QvauthStoreContext>(s.store->getStoreContext());
      EXPECT_EQ(context->getServerConnector(), nullptr);
    } else {
      EXPECT_TRUE(s.store->isInitialized());
    }
  }
  ::unlink(file.c_str());
  ::rmdir(dir.c_str());
}

TEST(AuthStoreSystem, CapabilitiesAndFamilies) {
  FakeAuthService fake;
  auto s = makeSystem({{"tarvoauth.rpc.address", fake.addresses()}});
  ASSERT_TRUE(s.ctx->isOk());
  auto ctx = s.store->createStoreHandleCtx(nullptr);
  EXPECT_TRUE(s.store->hasCapOf(ctx, 0x40001, nullptr));
  // 0x40002 differs from the supported 0x40001 in the low part and 0x10001 in the high part, so
  // both parts have to match.
  EXPECT_FALSE(s.store->hasCapOf(ctx, 0x40002, nullptr));
  EXPECT_FALSE(s.store->hasCapOf(ctx, 0x10001, nullptr));
  EXPECT_NE(std::dynamic_pointer_cast<QvauthOperation>(s.store->getStoreOperation(4)), nullptr);
  // Runs through the neighbours of family 4 on both sides, including 0, to show that the lookup
  // does not fall back to the one operation there is.
  for (int family : {0, 1, 2, 3, 5, 6}) EXPECT_EQ(s.store->getStoreOperation(family), nullptr) << family;
  // Refused even though the operation is of the store's own kind.
  EXPECT_FALSE(s.store->registerStoreOperation(std::make_shared<QvauthOperation>()));
  EXPECT_NE(std::dynamic_pointer_cast<QvauthStoreHandleCtx>(ctx), nullptr);
}

// Records how the store ran it.
class RecordingCall : public QvoOperationCall {
 public:
  void execute(std::shared_ptr<QvoStoreHandleCtx>) override { executed = true; }
  // Ends in execute, so `executed` is set on both paths and `viaAsync` alone tells which entry
  // point the store chose.
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    viaAsync = true;
    execute(ctx);
  }
  bool executed = false;
  bool viaAsync = false;
};

TEST(AuthStoreSystem, SynchronousAndAsynchronousRuns) {
  FakeAuthService fake;
  fake.allow("root", "vos://bucket/a", 1);
  struct Row {
    bool asyncEnable;
    bool callback;
    // The expected value is asyncEnable || callback: just the row with neither goes through
    // execute directly.
    bool viaAsync;
  } rows[] = {{false, false, false}, {false, true, true}, {true, false, true}, {true, true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.asyncEnable) + "/" + std::to_string(row.callback));
    auto s = makeSystem({{"tarvoauth.rpc.address", fake.addresses()},
                         {"tarvoauth.async.enable", row.asyncEnable ? "true" : "false"}});
    ASSERT_TRUE(s.ctx->isOk());
    auto call = std::make_shared<RecordingCall>();
    // The callback does nothing, and RecordingCall does not invoke it; its presence is what should
    // push the store to the asynchronous path.
    if (row.callback) call->setCallback([](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask>) {});
    // The flags are plain bools read as soon as perform returns, so on either path the call must
    // have run by then.
    s.store->perform(s.store->createStoreHandleCtx(nullptr), call);
    EXPECT_TRUE(call->executed);
    EXPECT_EQ(call->viaAsync, row.viaAsync);
  }
}

TEST(AuthStoreSystem, AsynchronousCheckWithoutCallbackIsDoneWhenPerformReturns) {
  FakeAuthService fake;
  // The rule is set before the store is made; its text must come back unchanged as the message of
  // the refusal.
  fake.deny("dan", "vos://bucket/a", 1, "not dan");
  auto s = makeSystem({{"tarvoauth.rpc.address", fake.addresses()}, {"tarvoauth.async.enable", "true"}},
                      "vos://bucket/", authsys::user("dan"));
  ASSERT_TRUE(s.ctx->isOk());
  // Repeated because a result read before the asynchronous run has finished might be right by luck
  // once; each round makes a new check and must see both the code and the text.
  for (int i = 0; i < 5; ++i) {
    auto v = authsys::check(s.store, "vos://bucket/a", 1);
    EXPECT_EQ(v.code(), 5002);
    EXPECT_EQ(v.message(), "not dan");
  }
}

TEST(AuthStoreSystem, IdentityCreationAndDestroy) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  // A null config still yields the type prefix as the identity, with the error reported through
  // the context beside it.
  EXPECT_EQ(QvauthStoreSystem::identify(ctx, nullptr), "TYPE:QvauthStore");
  EXPECT_EQ(ctx->getErrCode(), 4120);
  EXPECT_EQ(*ctx->getErrMsg(), "config is null");

  FakeAuthService fake;
  auto config = std::make_shared<QvoStoreConfig>();
  config->setString("tarvoauth.rpc.address", fake.addresses());
  config->setUri(sysText("vos://bucket/"));
  auto created = QvauthStoreSystem::create(std::make_shared<QvoHandleCtx>(), config);
  ASSERT_NE(created, nullptr);

  // A store whose init fails is not handed out; the caller's context says why.
  auto bad = std::make_shared<QvoStoreConfig>();
  // Has a uri but no server address, so creation stops at the same step as the "no server address"
  // row above.
  bad->setUri(sysText("vos://bucket/"));
  auto failed = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(QvauthStoreSystem::create(failed, bad), nullptr);
  EXPECT_EQ(failed->getErrCode(), 4120);
  EXPECT_EQ(*failed->getErrMsg(), "failed to find tarvoauth rpc server address.");
  // `failed` still carries the error of the previous call, so the returned pointer is the one
  // thing worth checking here.
  EXPECT_EQ(QvauthStoreSystem::create(failed, nullptr), nullptr);

  // Destroy stops the connector once; a second destroy changes nothing.
  auto context = std::dynamic_pointer_cast<QvauthStoreContext>(created->getStoreContext());
  // The test holds its own pointer to the context, which lets it look at the connector and the
  // backend service after the store has dropped them.
  ASSERT_NE(context->getServerConnector(), nullptr);
  created->destroy(created->createStoreHandleCtx(nullptr));
  EXPECT_EQ(context->getServerConnector(), nullptr);
  EXPECT_EQ(context->getBackendService(), nullptr);
  // Also shows that a destroyed store can still make the handle context that destroy is given.
  created->destroy(created->createStoreHandleCtx(nullptr));
  EXPECT_EQ(context->getServerConnector(), nullptr);
}

TEST(AuthStoreSystem, InitLeavesTheProcessDefaultCredentialProviderAlone) {
  auto service = QvoStoreCore::getInstance().getCloudAuthService();
  // Set before the store is made, so that an init which installed its own provider would overwrite
  // it and be noticed below.
  service->setDefaultProvider(sysText("secrets:///etc/other-store"), nullptr);
  FakeAuthService fake;
  auto s = makeSystem({{"tarvoauth.rpc.address", fake.addresses()}});
  ASSERT_TRUE(s.ctx->isOk());
  EXPECT_EQ(service->getDefaultProvider(), "secrets:///etc/other-store");
  // The service is shared by the whole process, so the provider is replaced again to keep it from
  // reaching later tests.
  service->setDefaultProvider(sysText(""), nullptr);
}

}  // namespace

namespace {

TEST(AuthStoreSystem, LaterStoresWithOtherServersOrUsersAreWarnedOnce) {
  FakeAuthService first;
  // Both fakes stay alive together, which gives them different addresses.
  FakeAuthService second;
  // Whichever store registered first keeps serving; make sure one has.
  auto anchor = makeSystem({{"tarvoauth.rpc.address", first.addresses()}}, "vos://bucket/", authsys::user("anchor-user"));
  ASSERT_TRUE(anchor.ctx->isOk());
  // Starts after the anchor store is made: if an earlier test already registered a store, the
  // anchor may be warned about itself, and that text must not be captured.
  qvo::testing::LogCapture capture;
  auto other = makeSystem({{"tarvoauth.rpc.address", second.addresses()}}, "vos://bucket/", authsys::user("warned-user"));
  // Same servers and user as `other`, so this store must add no second warning.
  auto again = makeSystem({{"tarvoauth.rpc.address", second.addresses()}}, "vos://bucket/", authsys::user("warned-user"));
  ASSERT_TRUE(other.ctx->isOk());
  ASSERT_TRUE(again.ctx->isOk());
  const std::string text = capture.text();
  const std::string marker = "this store (servers " + second.addresses() + ", user warned-user)";
  const size_t at = text.find(marker);
  ASSERT_NE(at, std::string::npos) << text;
  // The search resumes one character after the first hit, so finding nothing means the marker
  // occurs exactly once.
  EXPECT_EQ(text.find(marker, at + 1), std::string::npos);
  EXPECT_NE(text.find("keeps serving through the first authorization store"), std::string::npos);
}

}  // namespace
