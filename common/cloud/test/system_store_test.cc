// The object-store system: registration in the store repository, identity, creation and
// initialisation against the fake object store, operation groups that refuse every operation
// for now, capability questions and how calls are run.
#include <atomic>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_context.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "ccapi/common/qvdc_store_system.h"
#include "core/http/qvo_http_transport_settings.h"
#include "core/object/qvdc_object_http_client.h"
#include "core/object/qvdc_object_http_options.h"
#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_io_operation.h"
#include "core/qvo_store_core.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_object_operation.h"
#include "core/qvo_operation_call.h"
#include "core/qvo_store_repository.h"
#include "core/qvo_store_service.h"
#include "runtime/coro/sync_await.h"
#include "testing/fake_object_store.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
using Options = std::map<std::string, std::string>;

// The store's setters take shared strings, so literals are wrapped here.
StrPtr str(const std::string& s) { return std::make_shared<std::string>(s); }

// Gives each test its own fake store in the VOS dialect, with one credential pair and the bucket
// "alpha". config() builds settings that match it, and started() turns them into an initialised
// system.
class QvdcStoreSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = std::make_unique<qvo::testing::FakeObjectStore>(qvo::testing::FakeObjectStore::Options{
        .dialect = qvo::testing::ObjectDialect::kVos, .credentials = {{"AK", "SK", "", false}}});
    fake_->createBucket("alpha");
  }

  std::shared_ptr<QvdcStoreConfig> config(const std::string& uri, const Options& more = {}) {
    auto c = std::make_shared<QvdcStoreConfig>();
    c->setUri(str(uri));
    c->setString("fs.qvo.endpoint", fake_->endpoint());
    c->setString("fs.qvo.https.enable", "false");
    c->setString("fs.qvo.accessKeyId", "AK");
    c->setString("fs.qvo.accessKeySecret", "SK");
    c->setString("fs.qvo.tmp.data.cleaner.enable", "false");
    c->setString("fs.qvo.metrics.level", "0");
    for (const auto& [k, v] : more) c->setString(k, v);
    return c;
  }

  std::shared_ptr<QvdcStoreSystem> started(const std::string& uri, const Options& more = {}) {
    auto cfg = config(uri, more);
    auto system = std::make_shared<QvdcStoreSystem>(cfg, cfg->getUri());
    // The handle context is created before init because init reports its result through it.
    auto ctx = system->createStoreHandleCtx(nullptr);
    system->init(ctx, nullptr);
    // EXPECT is used because gtest's ASSERT macros only work in functions returning void. On
    // failure the system is still returned, without its operation groups. The message pointer can
    // be null, hence the guard.
    EXPECT_TRUE(ctx->isOk()) << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
    return system;
  }

  std::unique_ptr<qvo::testing::FakeObjectStore> fake_;
};

TEST_F(QvdcStoreSystemTest, IdentityIsTheTypeAndTheConfigurationsCacheKey) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto cfg = config("vos://alpha/");
  const std::string identity = QvdcStoreSystem::identify(ctx, cfg);
  EXPECT_EQ(identity, "TYPE:QvdcStore." + *cfg->getCacheKey());
  // rfind with position 0 can match only at the start, so this is a prefix test. The hash after it
  // is left open, since this line pins down only the readable part of the key.
  EXPECT_EQ(identity.rfind("TYPE:QvdcStore.URI:vos://alpha/;HASH:", 0), 0u) << identity;
  EXPECT_TRUE(ctx->isOk());

  class NoKey : public QvoStoreConfig {
   public:
    // With an empty cache key the separating dot must go too: the identity is "TYPE:QvdcStore" and
    // not "TYPE:QvdcStore.".
    StrPtr getCacheKey() const override { return str(""); }
  };
  EXPECT_EQ(QvdcStoreSystem::identify(ctx, std::make_shared<NoKey>()), "TYPE:QvdcStore");
  // A null configuration still yields the bare type, but it also sets error 4120 on the context.
  // That is why the isOk check on the same context stands before this call.
  EXPECT_EQ(QvdcStoreSystem::identify(ctx, nullptr), "TYPE:QvdcStore");
  EXPECT_EQ(ctx->getErrCode(), 4120);
  EXPECT_EQ(*ctx->getErrMsg(), "config is null");
}

TEST_F(QvdcStoreSystemTest, RepositoryCreatesAnInitialisedStoreOrCopiesTheFailure) {
  auto repository = QvoStoreService::getInstance()->getStoreRepository();
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto store = repository->getStore(ctx, config("vos://alpha/"));
  ASSERT_NE(store, nullptr) << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
  auto system = std::dynamic_pointer_cast<QvdcStoreSystem>(store);
  ASSERT_NE(system, nullptr);
  EXPECT_TRUE(system->isInitialized());
  auto context = std::dynamic_pointer_cast<QvdcStoreContext>(system->getStoreContext());
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(*context->getEndpoint(), fake_->endpoint());
  EXPECT_EQ(*context->getBucket(), "alpha");

  // Without an endpoint: null, and the configuration's message.
  auto noEndpoint = std::make_shared<QvdcStoreConfig>();
  noEndpoint->setUri(str("vos://alpha/"));
  noEndpoint->setString("fs.vos.accessKeyId", "AK");
  // A new context makes sure that the 1008 below was set by this create call.
  ctx = std::make_shared<QvoHandleCtx>();
  EXPECT_EQ(QvdcStoreSystem::create(ctx, noEndpoint), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1008);
  EXPECT_EQ(*ctx->getErrMsg(), "Invalid configure item: \"endpoint\", value: , expected value should be non-empty.");

  ctx = std::make_shared<QvoHandleCtx>();
  // create and identify treat a null configuration differently: create returns null and leaves the
  // context without an error, while identify reports 4120.
  EXPECT_EQ(QvdcStoreSystem::create(ctx, nullptr), nullptr);
  EXPECT_TRUE(ctx->isOk());
}

TEST_F(QvdcStoreSystemTest, GroupsExistOnlyAfterASuccessfulInit) {
  auto cfg = config("vos://alpha/");
  auto system = std::make_shared<QvdcStoreSystem>(cfg, cfg->getUri());
  // Before init every slot answers null, so a caller has to check the group it gets before using
  // it.
  for (int family = 0; family < QvdcStoreSystem::kOperationSlots; ++family) {
    EXPECT_EQ(system->getStoreOperation(family), nullptr);
  }
  auto ctx = system->createStoreHandleCtx(nullptr);
  EXPECT_FALSE(system->hasCapOf(ctx, QVO_OPERATION_CAP_MKDIR, nullptr));

  system->init(ctx, nullptr);
  ASSERT_TRUE(ctx->isOk());
  // The slot number decides the kind of group: 1 holds the metadata operations, 2 the stream
  // operations and 3 the object operations. The casts would give null if two of them were
  // exchanged.
  EXPECT_NE(std::dynamic_pointer_cast<QvoMetaOperation>(system->getStoreOperation(1)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<QvoIOOperation>(system->getStoreOperation(2)), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<QvoObjectOperation>(system->getStoreOperation(3)), nullptr);
  for (int family : {0, 4, 5, 6}) EXPECT_EQ(system->getStoreOperation(family), nullptr);
  EXPECT_EQ(system->getStoreOperation(7), nullptr);
  // A negative family must be turned away by a range check and not used as an index.
  EXPECT_EQ(system->getStoreOperation(-1), nullptr);

  // The same question was answered with false before init, because there was no group to ask.
  EXPECT_TRUE(system->hasCapOf(ctx, QVO_OPERATION_CAP_MKDIR, nullptr));
  EXPECT_TRUE(system->hasCapOf(ctx, QVO_OPERATION_CAP_GET_OBJECT, nullptr));
  EXPECT_FALSE(system->hasCapOf(ctx, QVO_OPERATION_CAP_CHECK_PERMISSION, nullptr));
  EXPECT_FALSE(system->hasCapOf(ctx, QVO_OPERATION_CAP_XENGINE_READ_CACHE, nullptr));
  // The stream group itself does offer flush, as the bare context below shows. With the store
  // context present on the handle the answer becomes no.
  EXPECT_FALSE(system->hasCapOf(ctx, QVO_OPERATION_CAP_FLUSH, nullptr));
  // Without a store context on the handle context the group decides.
  auto bare = std::make_shared<QvoStoreHandleCtx>();
  EXPECT_TRUE(system->hasCapOf(bare, QVO_OPERATION_CAP_FLUSH, nullptr));

  // A capability number packs two values: 0x30191 is 3 * 0x10000 + 0x191. The upper part, 3, is
  // the slot of the object group, and the lower part names the operation within it.
  EXPECT_EQ(QvdcStoreSystem::getStoreCap(0x30191), 3);
  EXPECT_EQ(QvdcStoreSystem::getOperationCap(0x30191), 0x191);

  // A failed init leaves the store without groups.
  auto broken = config("vos://alpha/", {{"fs.qvo.retry.count", "x"}});
  auto failed = std::make_shared<QvdcStoreSystem>(broken, broken->getUri());
  auto failedCtx = failed->createStoreHandleCtx(nullptr);
  failed->init(failedCtx, nullptr);
  EXPECT_EQ(failedCtx->getErrCode(), 1008);
  EXPECT_FALSE(failed->isInitialized());
  EXPECT_EQ(failed->getStoreOperation(1), nullptr);
  // Asking a store whose init failed is allowed and gives false, just as for one that was never
  // initialised.
  EXPECT_FALSE(failed->hasCapOf(failedCtx, QVO_OPERATION_CAP_MKDIR, nullptr));
}

// File-system operations an object store cannot do, or does not offer yet, are refused; stream,
// object and namespace-change operations make their calls.
TEST_F(QvdcStoreSystemTest, FileSystemOperationsAreRefusedObjectOperationsMakeCalls) {
  auto system = started("vos://alpha/");
  auto meta = std::dynamic_pointer_cast<QvoMetaOperation>(system->getStoreOperation(1));
  auto io = std::dynamic_pointer_cast<QvoIOOperation>(system->getStoreOperation(2));
  auto object = std::dynamic_pointer_cast<QvoObjectOperation>(system->getStoreOperation(3));
  ASSERT_TRUE(meta && io && object);

  struct Case {
    // Each row makes its call from a context passed in by the loop, so that every refusal can be
    // checked on a context of its own. The lambdas refer to the local group pointers and must not
    // outlive this test.
    std::function<std::shared_ptr<QvoOperationCall>(const std::shared_ptr<QvoStoreHandleCtx>&)> make;
    const char* message;
  } cases[] = {
      {[&](const auto& c) { return meta->setTimesCall(c, meta->setTimesOptions(c)); },
       "cloud store not support set times yet"},
      {[&](const auto& c) { return meta->concatCall(c, meta->concatOptions(c)); }, "cloud store not support concat yet"},
      {[&](const auto& c) { return meta->listDirBatchCall(c, meta->listDirBatchOptions(c)); },
       "current store not support list dir batch yet."},
      {[&](const auto& c) { return meta->setXAttrCall(c, meta->setXAttrOptions(c)); },
       "cloud store not support set xattr yet"},
  };
  for (const Case& c : cases) {
    auto ctx = system->createStoreHandleCtx(nullptr);
    // A refusal shows in two ways at once, a null call and error 4001 on the context, so a caller
    // that looks at either one notices it.
    EXPECT_EQ(c.make(ctx), nullptr);
    EXPECT_EQ(ctx->getErrCode(), 4001);
    EXPECT_EQ(*ctx->getErrMsg(), c.message);
  }
  // Making an object call checks nothing and leaves the context alone, even a failed one.
  auto ctx = system->createStoreHandleCtx(nullptr);
  // The error is planted first. A factory that checked the context would return null, and one that
  // reset or replaced the error would change the 1234 checked at the end.
  ctx->setError(1234, "earlier failure");
  // The calls are only made and never performed, so options without a bucket, object or path are
  // enough here.
  EXPECT_NE(object->getObjectCall(ctx, object->getObjectOptions(ctx)), nullptr);
  EXPECT_NE(object->listObjectsV2Call(ctx, object->listObjectsV2Options(ctx)), nullptr);
  EXPECT_NE(io->openCall(ctx, io->openOptions(ctx)), nullptr);
  EXPECT_NE(io->getFileLengthCall(ctx, io->getFileLengthOptions(ctx)), nullptr);
  EXPECT_NE(meta->getFileStatusCall(ctx, meta->getFileStatusOptions(ctx)), nullptr);
  EXPECT_NE(meta->mkdirCall(ctx, meta->mkdirOptions(ctx)), nullptr);
  EXPECT_NE(meta->renameCall(ctx, meta->renameOptions(ctx)), nullptr);
  EXPECT_NE(meta->setOwnerCall(ctx, meta->setOwnerOptions(ctx)), nullptr);
  EXPECT_EQ(ctx->getErrCode(), 1234);
  EXPECT_EQ(*ctx->getErrMsg(), "earlier failure");
}

// A call that records how it was run.
class RecordingCall : public QvoOperationCall, public std::enable_shared_from_this<RecordingCall> {
 public:
  // Counts only. The tests read this counter to see whether the body of the call ran, whichever
  // way perform took to get there.
  void execute(std::shared_ptr<QvoStoreHandleCtx>) override { ++executed; }
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx>) override {
    ++asyncRuns;
    // doTask belongs to the base class and is what leads back to execute: the tests expect both
    // counters at 1 after an asynchronous run. weak_from_this needs the call to be owned by a
    // shared_ptr, so the tests create it with make_shared.
    doTask(weak_from_this(), nullptr);
  }
  // Ends without calling execute, so a lazy run raises this counter alone. The co_return is what
  // makes the function a coroutine.
  qvrt::coro::Lazy<void> lazyExecute(std::shared_ptr<QvoStoreHandleCtx>) override {
    ++lazyRuns;
    co_return;
  }
  // The counters are atomic because an asynchronous run may raise them on a different thread from
  // the one that checks them.
  std::atomic<int> executed{0};
  std::atomic<int> asyncRuns{0};
  std::atomic<int> lazyRuns{0};
};

TEST_F(QvdcStoreSystemTest, PerformRunsAsynchronouslyWithACallbackOrAsyncEnable) {
  auto plain = started("vos://alpha/");
  auto call = std::make_shared<RecordingCall>();
  // With neither a callback nor async.enable, perform calls execute directly and asyncRuns stays
  // at 0.
  plain->perform(plain->createStoreHandleCtx(nullptr), call);
  EXPECT_EQ(call->executed, 1);
  EXPECT_EQ(call->asyncRuns, 0);

  // async.enable: through asyncExecute, and done when perform returns.
  auto async = started("vos://alpha/", {{"fs.vos.async.enable", "true"}});
  call = std::make_shared<RecordingCall>();
  async->perform(async->createStoreHandleCtx(nullptr), call);
  EXPECT_EQ(call->asyncRuns, 1);
  EXPECT_EQ(call->executed, 1);

  // A callback: through asyncExecute; the callback reports the end.
  call = std::make_shared<RecordingCall>();
  // The event is shared and captured by value, so it stays alive for as long as the callback holds
  // it, even if the test function has already moved on.
  auto done = std::make_shared<qvrt::fiber::CountdownEvent>(1);
  call->setCallback([done](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask>) { done->signal(); });
  plain->perform(plain->createStoreHandleCtx(nullptr), call);
  // With a callback, perform may return before the call has ended, so the counters may be read
  // only after this wait.
  done->wait();
  EXPECT_EQ(call->asyncRuns, 1);
  EXPECT_EQ(call->executed, 1);

  call = std::make_shared<RecordingCall>();
  auto ctx = plain->createStoreHandleCtx(nullptr);
  // lazyPerform only hands back a coroutine; syncAwait runs it and blocks until it is done, so the
  // counter can be read straight afterwards.
  qvrt::coro::syncAwait(plain->lazyPerform(ctx, call));
  EXPECT_EQ(call->lazyRuns, 1);
  EXPECT_TRUE(ctx->isOk());
}

TEST_F(QvdcStoreSystemTest, HandleContextReachesTheObjectStoreTypesWhileTheStoreLives) {
  auto system = started("s3://alpha/");
  auto ctx = std::dynamic_pointer_cast<QvdcStoreHandleCtx>(system->createStoreHandleCtx(nullptr));
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->getQvdcStoreSystem(), system);
  EXPECT_EQ(ctx->getQvdcStoreContext(), system->getStoreContext());
  EXPECT_EQ(ctx->getQvdcIOContext(), nullptr);
  // The object status is there even though no stream context was given, so callers can use it
  // without a stream.
  EXPECT_NE(ctx->getObjectStatus(), nullptr);
  // A stream of another store is not kept.
  class OtherIO : public QvoIOContext {};
  // OtherIO derives from the general stream context but not from the type this store uses, so the
  // handle context drops it and getIOContext is null, too.
  auto other = std::dynamic_pointer_cast<QvdcStoreHandleCtx>(system->createStoreHandleCtx(std::make_shared<OtherIO>()));
  EXPECT_EQ(other->getIOContext(), nullptr);
  // `system` is the test's only owning reference. After the reset the handle context answers null
  // for the system, so it does not keep the store alive, while the store context remains usable
  // through it.
  system.reset();
  EXPECT_EQ(ctx->getQvdcStoreSystem(), nullptr);
  EXPECT_NE(ctx->getQvdcStoreContext(), nullptr);
}

// The per-call settings of a started store give a client that reaches the fake object store with
// a signature it accepts, in both dialects, with the default addressing.
TEST(QvdcStoreSystemRoundTripTest, PerCallSettingsReachTheFakeObjectStore) {
  // Ties a URI scheme to the dialect the fake speaks and to the object type that the store's
  // options must report for it.
  struct Case {
    const char* scheme;
    qvo::testing::ObjectDialect dialect;
    QvdcObjectType type;
  } cases[] = {{"vos", qvo::testing::ObjectDialect::kVos, QvdcObjectType::Vos},
               {"s3", qvo::testing::ObjectDialect::kS3, QvdcObjectType::S3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    // Each dialect has its own fake, so the request count at the end starts from zero in both
    // rounds.
    qvo::testing::FakeObjectStore fake({.dialect = c.dialect, .credentials = {{"AK", "SK", "", false}}});
    fake.createBucket("alpha");
    fake.putObject("alpha", "dir/file", "object data");

    auto cfg = std::make_shared<QvdcStoreConfig>();
    cfg->setUri(str(std::string(c.scheme) + "://alpha/"));
    // The keys carry the scheme's own prefix, "fs.vos." or "fs.s3.", for the endpoint and
    // credentials, where the fixture above uses "fs.qvo.".
    const std::string prefix = std::string("fs.") + c.scheme + ".";
    // Virtual-host addressing: alpha.localhost is sent to the fake on the loopback address.
    const std::string port = std::to_string(fake.server().port());
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({"alpha.localhost:" + port + ":127.0.0.1:"}));
    cfg->setString(prefix + "endpoint", "localhost:" + port);
    cfg->setString(prefix + "https.enable", "false");
    // The keys are given for the bucket "alpha" only, with no store-wide pair, so an accepted
    // signature shows that the bucket's own credentials were found.
    cfg->setString(prefix + "bucket.alpha.accessKeyId", "AK");
    cfg->setString(prefix + "bucket.alpha.accessKeySecret", "SK");
    cfg->setString("fs.qvo.tmp.data.cleaner.enable", "false");
    cfg->setString("fs.qvo.metrics.level", "0");
    auto ctx = std::make_shared<QvoHandleCtx>();
    // create constructs and initialises in one step, unlike started(), which calls init itself.
    // The cast is needed to reach the system's store context.
    auto system = std::dynamic_pointer_cast<QvdcStoreSystem>(QvdcStoreSystem::create(ctx, cfg));
    ASSERT_NE(system, nullptr) << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");
    auto context = std::dynamic_pointer_cast<QvdcStoreContext>(system->getStoreContext());

    auto options = context->getObjectHttpOptions(nullptr, true);
    EXPECT_EQ(options->getObjectType(), c.type);
    auto client = std::dynamic_pointer_cast<QvdcObjectHttpClient>(
        QvoStoreCore::getInstance().getHttpClientService()->getHttpClient(ctx, options));
    ASSERT_NE(client, nullptr) << (ctx->getErrMsg() ? *ctx->getErrMsg() : "");

    auto request = std::make_shared<QvdcObjectHttpRequest>();
    // Object type, endpoint, HTTPS, signer version and addressing are all copied from the same
    // options that produced the client. The fake checks the signature, so a request that disagreed
    // with the client on these would be refused.
    request->setObjectType(options->getObjectType());
    request->setMethod(QvoHttpMethod::GET);
    request->setOperation(QvdcObjectOperationType::GetObject);
    request->setBucket(context->getBucket());
    request->setObject(str("dir/file"));
    request->setEndpoint(options->getEndpoint());
    request->setEnableHttps(options->getEnableHttps());
    request->setSignerVersion(options->getSignerVersion());
    request->setSecondLevelDomain(options->isSecondLevelDomain());
    auto response = std::make_shared<QvdcObjectHttpResponse>();
    client->sendRequest(request, response);
    ASSERT_TRUE(response->isOk()) << response->getStatus()->toString();
    EXPECT_EQ(*response->getBody(), "object data");
    // One GET in total means that the first attempt was accepted and nothing was probed or retried
    // before it.
    EXPECT_EQ(fake.server().countRequests("GET"), 1u);
    // The redirection is a static setting and not tied to this client, so it is emptied before the
    // next round installs one with another port and before other tests run.
    QvoHttpTransportSettings::setConnectTo({});
  }
}

}  // namespace
