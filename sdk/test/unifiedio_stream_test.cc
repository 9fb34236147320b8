#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/io/unified_io_operation.h"
#include "core/io/unified_call_support.h"
#include "core/io/unified_open_call.h"
#include "core/qvo_io_calls.h"
#include "core/qvo_path.h"
#include "testing/log_capture.h"
#include "helpers/t_unified_fixture.h"

namespace {

constexpr int32_t kStreamRead = 0x10000;

class UnifiedStreamTest : public TUnifiedTest {
 protected:
  template <typename Options>
  std::shared_ptr<Options> opts(std::shared_ptr<Options> o) { return o; }

  int64_t write(const std::shared_ptr<UnifiedIOContext>& s, const std::string& data, Ctx* out = nullptr) {
    auto ctx = newCtx(s);
    auto o = ioGroup()->writeOptions(ctx);
    o->setBuf(data.data());
    o->setLength(static_cast<int64_t>(data.size()));
    auto call = ioGroup()->writeCall(ctx, o);
    store->store->perform(ctx, call);
    if (out) *out = ctx;
    return call->getResult();
  }
  bool close(const std::shared_ptr<UnifiedIOContext>& s, Ctx* out = nullptr) {
    auto ctx = newCtx(s);
    auto call = ioGroup()->closeCall(ctx, ioGroup()->closeOptions(ctx));
    store->store->perform(ctx, call);
    if (out) *out = ctx;
    return call->getResult();
  }
};

TEST_F(UnifiedStreamTest, OpenRecordsTheBackendStreamAndEveryCallReachesIt) {
  start();
  Ctx status;
  auto stream = open("vos://bkt/d/f", 0, &status);
  ASSERT_TRUE(status->isOk()) << UnifiedStoreContext::ctxToString(status);
  ASSERT_NE(stream, nullptr);
  EXPECT_TRUE(stream->isCreate());
  EXPECT_EQ(*stream->getRealPath(), "vos://bkt/d/f");
  EXPECT_EQ(stream->getRealStore(), fakes.created(UnifiedBackendFactory::kObjectStore).at(0));
  ASSERT_NE(stream->getRealIOContext(), nullptr);

  EXPECT_EQ(write(stream, "hello world"), 11);
  auto ctx = newCtx(stream);
  auto seek = ioGroup()->seekOptions(ctx);
  seek->setPosition(6);
  auto seekCall = ioGroup()->seekCall(ctx, seek);
  store->store->perform(ctx, seekCall);
  EXPECT_EQ(seekCall->getResult(), 6);

  char buf[16] = {};
  auto read = ioGroup()->readOptions(ctx);
  read->setBuf(buf);
  read->setLength(16);
  auto readCall = ioGroup()->readCall(ctx, read);
  store->store->perform(ctx, readCall);
  EXPECT_EQ(readCall->getResult(), 5);
  EXPECT_EQ(std::string(buf, 5), "world");

  auto tellCall = ioGroup()->tellCall(ctx, ioGroup()->tellOptions(ctx));
  store->store->perform(ctx, tellCall);
  EXPECT_EQ(tellCall->getResult(), 11);
  auto lengthCall = ioGroup()->getFileLengthCall(ctx, ioGroup()->getFileLengthOptions(ctx));
  store->store->perform(ctx, lengthCall);
  EXPECT_EQ(lengthCall->getResult(), 11);
  auto flushCall = ioGroup()->flushCall(ctx, ioGroup()->flushOptions(ctx));
  store->store->perform(ctx, flushCall);
  EXPECT_TRUE(flushCall->getResult());
  EXPECT_TRUE(close(stream));
  EXPECT_TRUE(ctx->isOk());

  EXPECT_EQ(state->ops(), (std::vector<std::string>{"open", "write", "seek", "read", "tell", "get file length",
                                                    "flush", "close"}));
  // The caller's record reaches the back end itself, not a copy.
  EXPECT_EQ(state->calls()[3].options, read.get());
  EXPECT_EQ(state->files["vos://bkt/d/f"], "hello world");
}

TEST_F(UnifiedStreamTest, OpenHandsTheBackendAWorkingCopyWithResolvedPathAndPreHookCredentials) {
  start({{"fs.vos.authorization.method", "ranger"}});
  auto resolved = [this](const char* uri) {
    return *store->context()->resolveUri(newCtx(), std::make_shared<std::string>(uri))->toString();
  };
  state->files[resolved("vos://bkt//d//f")] = "x";
  auto ctx = newCtx();
  auto options = ioGroup()->openOptions(ctx);
  options->setPath(std::make_shared<std::string>("vos://bkt//d//f"));
  options->setFlags(kStreamRead);
  options->setString(UnifiedOpenCall::kMagicRealPathKey, "vos://bkt//m//real");
  options->setString(UnifiedOpenCall::kMagicUriKey, "vos://bkt/m/uri");
  auto call = ioGroup()->openCall(ctx, options);
  store->store->perform(ctx, call);
  ASSERT_TRUE(ctx->isOk()) << UnifiedStoreContext::ctxToString(ctx);
  auto stream = std::dynamic_pointer_cast<UnifiedIOContext>(call->getResult());
  ASSERT_NE(stream, nullptr);
  EXPECT_FALSE(stream->isCreate());

  auto seenOpen = state->calls().at(0);
  EXPECT_NE(seenOpen.options, options.get());
  EXPECT_EQ(seenOpen.path, *stream->getRealPath());
  EXPECT_EQ(*options->getPath(), "vos://bkt//d//f");  // the caller's record keeps its path
  ASSERT_NE(std::dynamic_pointer_cast<TFakeProviderOptions>(seenOpen.provider), nullptr);
  EXPECT_EQ(options->getProviderOptions(), nullptr);
  // The magic keys are rewritten in the caller's record by their resolved text.
  EXPECT_EQ(options->getString(UnifiedOpenCall::kMagicRealPathKey, ""), resolved("vos://bkt//m//real"));
  EXPECT_EQ(options->getString(UnifiedOpenCall::kMagicUriKey, ""), resolved("vos://bkt/m/uri"));
  EXPECT_EQ(seenOpen.path, resolved("vos://bkt//d//f"));

  // Open with the read bit asks the pre-hook with action 15, without it with 5.
  open("vos://bkt/d/g", 0);
  auto asked = authState->calls();
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(asked[asked.size() - 2].action, 15);
  EXPECT_EQ(asked.back().action, 5);
}

TEST_F(UnifiedStreamTest, FailedOpensLeaveNoStream) {
  start();
  struct Case {
    const char* name;
    std::string path;
    int32_t flags;
    std::string magic;  // value of the magic real-path key; "-" for none
    int32_t code;
    std::string message;
  };
  std::vector<Case> cases = {
      {"empty path", "", kStreamRead, "-", QvoStatusCode::INVALID_PATH, "url is NULL"},
      {"empty magic key", "vos://bkt/a", kStreamRead, "", QvoStatusCode::INVALID_PATH, "url is NULL"},
      {"missing file", "vos://bkt/none", kStreamRead, "-", QvoStatusCode::NOT_FOUND, "no such file vos://bkt/none"},
  };
  for (const auto& c : cases) {
    auto ctx = newCtx();
    auto options = ioGroup()->openOptions(ctx);
    options->setPath(std::make_shared<std::string>(c.path));
    options->setFlags(c.flags);
    if (c.magic != "-") options->setString(UnifiedOpenCall::kMagicRealPathKey, c.magic);
    auto call = ioGroup()->openCall(ctx, options);
    store->store->perform(ctx, call);
    EXPECT_EQ(ctx->getErrCode(), c.code) << c.name;
    EXPECT_EQ(*ctx->getErrMsg(), c.message) << c.name;
    EXPECT_EQ(call->getResult(), nullptr) << c.name;
  }
  EXPECT_EQ(state->count("open"), 1u);  // only the missing file reached the back end

  // A back end that refuses to build the open: its status and message, logged, no stream.
  state->refuse["open"] = {QvoStatusCode::NOT_SUPPORTED, "hdfs store not support open yet."};
  ::qvo::testing::LogCapture log;
  Ctx ctx;
  EXPECT_EQ(open("vos://bkt/a", 0, &ctx), nullptr);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_SUPPORTED);
  EXPECT_EQ(*ctx->getErrMsg(), "hdfs store not support open yet.");
  EXPECT_TRUE(log.contains("hdfs store not support open yet."));
}

TEST_F(UnifiedStreamTest, CacheEngineOpenFallsBackOnlyWhenNoCacheSetServesThePath) {
  start({{"fs.xengine", "vozedevo"}});
  state->files["vos://bkt/f"] = "backend";
  cacheState->files["vos://bkt/f"] = "cache";

  cacheState->fail["open"] = {QvoStatusCode::NO_CACHE_SET, "no cache set"};
  Ctx ctx;
  auto stream = open("vos://bkt/f", kStreamRead, &ctx);
  ASSERT_TRUE(ctx->isOk()) << UnifiedStoreContext::ctxToString(ctx);
  EXPECT_EQ(stream->getRealStore(), fakes.created(UnifiedBackendFactory::kObjectStore).at(0));
  EXPECT_EQ(state->count("open"), 1u);

  cacheState->fail["open"] = {QvoStatusCode::NOT_FOUND, "cache says no"};
  stream = open("vos://bkt/f", kStreamRead, &ctx);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_FOUND);
  EXPECT_EQ(*ctx->getErrMsg(), "cache says no");
  EXPECT_EQ(stream, nullptr) << "a failed open hands out no stream";
  EXPECT_EQ(state->count("open"), 1u);  // the back end was not asked again

  cacheState->fail.clear();
  stream = open("vos://bkt/f", kStreamRead, &ctx);
  ASSERT_TRUE(ctx->isOk());
  EXPECT_EQ(stream->getRealStore(), fakes.created(UnifiedBackendFactory::kCacheClientStore).at(0));
  // Later calls go to the stream chosen at open: the cache's bytes.
  char buf[8] = {};
  auto rctx = newCtx(stream);
  auto ro = ioGroup()->readOptions(rctx);
  ro->setBuf(buf);
  ro->setLength(8);
  auto read = ioGroup()->readCall(rctx, ro);
  store->store->perform(rctx, read);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(read->getResult())), "cache");
}

TEST_F(UnifiedStreamTest, QueuedCallsRunInOrderAndSyncCloseDrainsThem) {
  start();
  auto stream = open("vos://bkt/q", 0);
  ASSERT_NE(stream, nullptr);
  std::mutex m;
  std::vector<std::string> order;
  std::vector<std::string> chunks = {"a", "bb", "ccc", "dddd"};
  std::vector<std::shared_ptr<QvoWriteCall>> calls;
  for (const auto& chunk : chunks) {
    auto ctx = newCtx(stream);
    auto o = ioGroup()->writeOptions(ctx);
    o->setBuf(chunk.data());
    o->setLength(static_cast<int64_t>(chunk.size()));
    auto call = ioGroup()->writeCall(ctx, o);
    call->setCallback([&m, &order, &chunk](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask> done) {
      auto ran = std::dynamic_pointer_cast<QvoWriteCall>(done);
      std::lock_guard<std::mutex> lock(m);
      order.push_back(chunk + ":" + std::to_string(ran ? ran->getResult() : -1));
    });
    store->store->perform(ctx, call);
    calls.push_back(call);
  }
  EXPECT_TRUE(close(stream));
  EXPECT_EQ(order, (std::vector<std::string>{"a:1", "bb:2", "ccc:3", "dddd:4"}));
  EXPECT_EQ(state->files["vos://bkt/q"], "abbcccdddd");
  EXPECT_EQ(state->ops().back(), "close");
  EXPECT_TRUE(stream->isQueueStopped());
  // The submitted objects keep their initial result; the copies ran.
  EXPECT_EQ(calls[0]->getResult(), 0);

  // A call after the stream's queue ended completes at once with a failure.
  auto ctx = newCtx(stream);
  auto late = ioGroup()->tellCall(ctx, ioGroup()->tellOptions(ctx));
  std::atomic<bool> called{false};
  late->setCallback([&called](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask>) { called = true; });
  store->store->perform(ctx, late);
  late->wait(ctx);
  EXPECT_TRUE(called.load());
  EXPECT_FALSE(ctx->isOk());
}

TEST_F(UnifiedStreamTest, CancelledQueuedCallNeverReachesTheBackend) {
  start();
  auto stream = open("vos://bkt/c", 0);
  ASSERT_NE(stream, nullptr);
  state->gated = {"write"};
  std::string first = "1";
  std::string second = "2";
  auto submit = [&](const std::string& data, std::atomic<int>* callbacks) {
    auto ctx = newCtx(stream);
    auto o = ioGroup()->writeOptions(ctx);
    o->setBuf(data.data());
    o->setLength(1);
    auto call = ioGroup()->writeCall(ctx, o);
    call->setCallback([callbacks](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask>) { ++*callbacks; });
    store->store->perform(ctx, call);
    return std::make_pair(call, ctx);
  };
  std::atomic<int> firstDone{0};
  std::atomic<int> secondDone{0};
  auto [w1, c1] = submit(first, &firstDone);
  auto [w2, c2] = submit(second, &secondDone);
  auto cancelCtx = newCtx(stream);
  w2->cancel(cancelCtx);
  EXPECT_TRUE(cancelCtx->isOk()) << UnifiedStoreContext::ctxToString(cancelCtx);
  w2->wait(cancelCtx);  // released by the cancel
  state->release();
  w1->wait(c1);
  EXPECT_TRUE(close(stream));
  EXPECT_EQ(firstDone.load(), 1);
  EXPECT_EQ(secondDone.load(), 0);
  EXPECT_EQ(state->count("write"), 1u);
  EXPECT_EQ(state->files["vos://bkt/c"], "1");

  // A call that was never queued cannot be cancelled.
  auto ctx = newCtx(stream);
  auto never = ioGroup()->flushCall(ctx, ioGroup()->flushOptions(ctx));
  never->cancel(ctx);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::IO_ERROR);
  EXPECT_EQ(*ctx->getErrMsg(), "io task executed");
}

TEST_F(UnifiedStreamTest, CallsWithoutAUsableStreamFailWithoutReachingABackend) {
  start();
  auto noStream = newCtx();
  auto tell = ioGroup()->tellCall(noStream, ioGroup()->tellOptions(noStream));
  store->store->perform(noStream, tell);
  EXPECT_EQ(noStream->getErrCode(), -1);
  EXPECT_EQ(*noStream->getErrMsg(), "handleCtx->_unifiedHandle is NULL");

  auto empty = std::make_shared<UnifiedIOContext>();
  auto ctx = newCtx(empty);
  auto close = ioGroup()->closeCall(ctx, ioGroup()->closeOptions(ctx));
  store->store->perform(ctx, close);
  EXPECT_EQ(*ctx->getErrMsg(), "realIOContext is NULL");
  EXPECT_FALSE(close->getResult());

  // A back end without get finalize reply: its refusal, and no reply.
  auto stream = open("vos://bkt/r", 0);
  ctx = newCtx(stream);
  auto reply = ioGroup()->getFinalizeReplyCall(ctx, ioGroup()->getFinalizeReplyOptions(ctx));
  ASSERT_NE(reply, nullptr);
  store->store->perform(ctx, reply);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_SUPPORTED);
  EXPECT_EQ(*ctx->getErrMsg(), "current store not support get finalize reply yet.");
  EXPECT_EQ(reply->getResult(), nullptr);
  EXPECT_TRUE(state->ops() == std::vector<std::string>{"open"});

  // A closing store refuses before anything else.
  store->context()->destroy(newCtx());
  Ctx status;
  EXPECT_EQ(open("vos://bkt/r", 0, &status), nullptr);
  EXPECT_EQ(status->getErrCode(), QvoStatusCode::NOT_SUPPORTED);
  EXPECT_EQ(*status->getErrMsg(), "UnifiedSystem is closing");
  EXPECT_EQ(store->context()->getEntranceCount(), 0);
}

TEST_F(UnifiedStreamTest, AsyncOpenHandsTheStreamToTheCallbackCopy) {
  start();
  auto ctx = newCtx();
  auto options = ioGroup()->openOptions(ctx);
  options->setPath(std::make_shared<std::string>("vos://bkt/async"));
  auto call = ioGroup()->openCall(ctx, options);
  std::shared_ptr<QvoIOContext> seen;
  call->setCallback([&seen](std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoCoreTask> done) {
    seen = std::dynamic_pointer_cast<QvoOpenCall>(done)->getResult();
  });
  store->store->perform(ctx, call);
  call->wait(ctx);
  EXPECT_NE(std::dynamic_pointer_cast<UnifiedIOContext>(seen), nullptr);
  EXPECT_EQ(call->getResult(), nullptr);
  EXPECT_TRUE(ctx->isOk());
}

TEST_F(UnifiedStreamTest, StreamGroupMakesElevenCallsAndRefusesCopy) {
  start();
  auto ctx = newCtx();
  ctx->setError(7, "earlier");
  auto group = ioGroup();
  EXPECT_EQ(group->getStoreCap(), 2);
  EXPECT_NE(std::dynamic_pointer_cast<UnifiedOpenCall>(group->openCall(ctx, group->openOptions(ctx))), nullptr);
  EXPECT_NE(group->closeCall(ctx, group->closeOptions(ctx)), nullptr);
  EXPECT_NE(group->readCall(ctx, group->readOptions(ctx)), nullptr);
  EXPECT_NE(group->preadCall(ctx, group->preadOptions(ctx)), nullptr);
  EXPECT_NE(group->preadvCall(ctx, group->preadvOptions(ctx)), nullptr);
  EXPECT_NE(group->writeCall(ctx, group->writeOptions(ctx)), nullptr);
  EXPECT_NE(group->flushCall(ctx, group->flushOptions(ctx)), nullptr);
  EXPECT_NE(group->seekCall(ctx, group->seekOptions(ctx)), nullptr);
  EXPECT_NE(group->tellCall(ctx, group->tellOptions(ctx)), nullptr);
  EXPECT_NE(group->getFileLengthCall(ctx, group->getFileLengthOptions(ctx)), nullptr);
  EXPECT_NE(group->getFinalizeReplyCall(ctx, group->getFinalizeReplyOptions(ctx)), nullptr);
  EXPECT_EQ(*ctx->getErrMsg(), "earlier");  // making a call leaves the context alone
  EXPECT_EQ(group->copyCall(ctx, group->copyOptions(ctx)), nullptr);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_SUPPORTED);
  EXPECT_EQ(*ctx->getErrMsg(), "unified store not support copy yet.");
}

}  // namespace

namespace {

TEST(UnifiedPrintableUriTest, UserInformationNeverShows) {
  struct Case {
    const char* uri;
    const char* shown;
  };
  for (const Case& c : {Case{"vos://ak:secret@bkt/x", "vos://***@bkt/x"}, Case{"vos://bkt/a@b", "vos://bkt/a@b"},
                        Case{"s3://u@h:9000?q=a@b", "s3://***@h:9000?q=a@b"}, Case{"local:///tmp/x", "local:///tmp/x"},
                        Case{"no-scheme@x", "no-scheme@x"}}) {
    EXPECT_EQ(unified_call::printableUri(std::make_shared<std::string>(c.uri)), c.shown) << c.uri;
  }
  EXPECT_EQ(unified_call::printableUri(nullptr), "<null>");
}

}  // namespace
