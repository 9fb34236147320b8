// The status, symlink-creation and archive calls of the object store through the C interface, the
// copy call and the stream factory of the object store.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/qvo_io_calls.h"
#include "core/qvo_io_operation.h"
#include "helpers/objfs_test_support.h"
#include "runtime/coro/sync_await.h"

namespace {

using objfs_test::ObjfsTest;
using objfs_test::textOf;

using ObjfsMetaTest = ObjfsTest;

TEST_P(ObjfsMetaTest, StatusOfFilesDirectoriesAndMissingPaths) {
  put("f", "12345");
  put("d/");
  put("implied/child", "x");
  struct Case {
    const char* key;
    int32_t code;
    int8_t type;
    int64_t size;
  } cases[] = {{"f", 0, 2, 5}, {"d", 0, 1, 0}, {"implied", 0, 1, 0}, {"none", 3001, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    qvo_file_status_t st = qvo_getFileStatus(ctx_, path(c.key).c_str(), nullptr);
    EXPECT_EQ(status().code, c.code) << status().message;
    if (c.code != 0) {
      EXPECT_EQ(st, nullptr);
      continue;
    }
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(qvo_getFileStatusType(st), c.type);
    EXPECT_EQ(qvo_getFileStatusSize(st), c.size);
    qvo_freeFileStatus(st);
  }
}

TEST_P(ObjfsMetaTest, SymlinksAreMadeOnTheVendorStoreWithinTheLinksBucket) {
  put("target", "0123456789");
  const bool made = qvo_createSymlink(ctx_, path("target").c_str(), path("link").c_str(), false, nullptr);
  if (!vos()) {
    EXPECT_FALSE(made);
    EXPECT_EQ(status().code, 4001);
    EXPECT_EQ(status().message, "The path scheme should be vos, only vos support CreateSymlink.");
    EXPECT_EQ(fake().listKeys("alpha"), std::vector<std::string>{"target"});
    return;
  }
  ASSERT_TRUE(made) << status().message;
  // The status of a link is its target's.
  qvo_file_status_t st = qvo_getFileStatus(ctx_, path("link").c_str(), nullptr);
  ASSERT_NE(st, nullptr) << status().message;
  EXPECT_EQ(qvo_getFileStatusSize(st), 10);
  qvo_freeFileStatus(st);
  // Opened for reading (the open asks for the extended status, which follows the link once), a
  // link reads as its target.
  fake().clearOperations();
  auto r = open("link", QVO_OPEN_READ_ONLY);
  ASSERT_TRUE(*r) << status().message;
  char buf[10];
  EXPECT_EQ(qvo_readFully(r->ctx(), buf, 10, nullptr), 10) << r->status().message;
  EXPECT_EQ(std::string(buf, 10), "0123456789");
  bool followed = false;
  for (const auto& op : fake().operations())
    followed = followed || (op.params.count("symlink") != 0 && op.key == "link");
  EXPECT_TRUE(followed) << "the link was read to find its target";

  // A target of another bucket would become the same key in the link's bucket: refused, nothing
  // sent.
  fake().clearOperations();
  EXPECT_FALSE(qvo_createSymlink(ctx_, "vos://beta/target", path("link2").c_str(), false, nullptr));
  EXPECT_EQ(status().code, 4135) << status().message;
  EXPECT_EQ(fake().countOperations("*"), 0u);
  // The link's own bucket is checked first... an unparsable link fails with 1001.
  EXPECT_FALSE(qvo_createSymlink(ctx_, path("target").c_str(), "vos://", false, nullptr));
  EXPECT_NE(status().code, 0);
}

TEST_P(ObjfsMetaTest, ArchiveLooksThePathUpAndRefusesWhatItCannotDoYet) {
  put("f", "data");
  qvo_archive_result_t result = qvo_archive(ctx_, path("missing").c_str(), 3, nullptr);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(status().code, 3001) << status().message;

  result = qvo_archive(ctx_, path("f").c_str(), 3, nullptr);
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(status().code, 4001);
  EXPECT_EQ(status().message, "current store not support archive yet.");
  EXPECT_EQ(fake().countOperations("CopyObject"), 0u);

  if (vos()) {
    ASSERT_TRUE(qvo_createSymlink(ctx_, path("f").c_str(), path("ln").c_str(), false, nullptr)) << status().message;
    result = qvo_archive(ctx_, path("ln").c_str(), 3, nullptr);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(status().code, 4001);
    EXPECT_EQ(status().message, "not support archive symlink");
  }
}

class ObjfsFactoryTest : public ObjfsTest {
 protected:
  void SetUp() override {
    ObjfsTest::SetUp();
    put("f", "x");
    stream_ = open("f", QVO_OPEN_READ_ONLY);
    ASSERT_TRUE(*stream_) << status().message;
    store = stream_->realStore();
    family = std::dynamic_pointer_cast<QvoIOOperation>(store->getStoreOperation(QvoIOOperation::kFamily));
    ASSERT_NE(family, nullptr);
  }
  void TearDown() override {
    stream_.reset();
    ObjfsTest::TearDown();
  }
  std::unique_ptr<objfs_test::Stream> stream_;
  std::shared_ptr<QvoStore> store;
  std::shared_ptr<QvoIOOperation> family;
};

TEST_P(ObjfsFactoryTest, EveryStreamCallIsANewCallOfTheObjectStore){
#define OBJFS_EXPECT_NEW_CALL(lower, Upper, base)   \
  {                                                 \
    auto options = family->lower##Options(nullptr); \
    auto a = family->lower##Call(nullptr, options); \
    auto b = family->lower##Call(nullptr, options); \
    EXPECT_NE(a, nullptr) << #lower;                \
    EXPECT_NE(a, b) << #lower;                      \
  }
    QVO_IO_OPERATIONS(OBJFS_EXPECT_NEW_CALL)
#undef OBJFS_EXPECT_NEW_CALL
}

TEST_P(ObjfsFactoryTest, LazyRunsAreRefused) {
  auto ctx = store->createStoreHandleCtx(stream_->real());
  std::vector<std::shared_ptr<QvoOperationCall>> calls = {
      family->openCall(ctx, family->openOptions(ctx)), family->readCall(ctx, family->readOptions(ctx)),
      family->preadCall(ctx, family->preadOptions(ctx)), family->closeCall(ctx, family->closeOptions(ctx)),
      family->copyCall(ctx, family->copyOptions(ctx))};
  for (const auto& call : calls) {
    ctx->clear();
    qvrt::coro::syncAwait(call->lazyExecute(ctx));
    EXPECT_EQ(textOf(ctx), "4001 operation not support lazyExecute");
  }
  // Nothing ran: the stream still reads.
  char c;
  EXPECT_EQ(qvo_read(stream_->ctx(), &c, 1, nullptr), 1) << stream_->status().message;
}

TEST_P(ObjfsFactoryTest, CopyChecksBothPathsAndTheBucket) {
  struct Case {
    std::string from;
    std::string to;
    int32_t code;
    std::string message;
  } cases[] = {
      {"://bad", path("g"), 1001, "url is not valid"},
      {path("f"), "://bad", 1001, "url is not valid"},
      {path("f"), std::string(GetParam().scheme) + "://beta/g", 4131,
       "rename srcBucket and dstBucket should be same, , srcBucket: alpha, dstBucket: beta"},
      // The copy of paths inside a bucket is not offered yet.
      {path("f"), path("g"), 4001, "current store not support copy yet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    auto ctx = store->createStoreHandleCtx(nullptr);
    auto options = family->copyOptions(ctx);
    options->setOldPath(std::make_shared<std::string>(c.from));
    options->setNewPath(std::make_shared<std::string>(c.to));
    auto call = family->copyCall(ctx, options);
    ASSERT_NE(call, nullptr);
    fake().clearOperations();
    store->perform(ctx, call);
    EXPECT_EQ(textOf(ctx), std::to_string(c.code) + " " + c.message);
    EXPECT_EQ(fake().countOperations("*"), 0u);
  }
  EXPECT_EQ(fake().listKeys("alpha"), std::vector<std::string>{"f"});
}

INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsMetaTest, OBJFS_SCHEMES);
INSTANTIATE_TEST_SUITE_P(Schemes, ObjfsFactoryTest, OBJFS_SCHEMES);

}  // namespace
