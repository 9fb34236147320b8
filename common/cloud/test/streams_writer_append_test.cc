// The appendable writer on the vendor store: a new path created by an empty append, appends at
// the running position with the CRC-64 chained on, the conversion of a normal object that keeps
// the old content safe when the replacing append fails, and the refused direct upload.
#include <gtest/gtest.h>

#include "core/io/qvdc_appendable_writer.h"
#include "core/qvcom_crc.h"
#include "helpers/streams_writer_support.h"

using namespace writer_test;
using qvo::testing::FakeFault;
using rest_test::newCtx;

namespace {

class AppendWriterTest : public ::testing::Test {
 protected:
  std::shared_ptr<QvdcAppendableWriter> open(const std::string& key, int64_t length, uint64_t crc, bool appendable,
                                             std::shared_ptr<QvdcStoreHandleCtx> ctx = nullptr) {
    auto writer = std::make_shared<QvdcAppendableWriter>(env_.options(), env_.config(), length, crc, appendable);
    if (!ctx) ctx = newCtx();
    writer->init(ctx, writerStr("vos://bkt/" + key), writerStr("IA"), nullptr, false, nullptr);
    return writer;
  }

  WriterEnv env_{QvdcObjectType::Vos};
};

TEST_F(AppendWriterTest, ANewPathIsCreatedEmptyThenEveryWriteIsOneAppend) {
  auto ctx = newCtx();
  auto writer = open("log", 0, 12345, true, ctx);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  EXPECT_EQ(env_.fake().objectData("bkt", "log"), std::string());
  EXPECT_EQ(env_.rest().lastHeader("POST", "x-vos-storage-class"), "IA");
  writer->write(ctx, "abc", 3);
  std::string zeros("x\0y", 3);
  writer->write(ctx, zeros.data(), 3);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  EXPECT_EQ(writerRequests(env_.fake()), (std::vector<std::string>{"append 0 0", "append 0 3", "append 3 3"}));
  EXPECT_EQ(env_.rest().lastHeader("POST", "x-vos-storage-class"), "") << "only the creating append carries it";
  EXPECT_EQ(env_.fake().objectData("bkt", "log"), "abc" + zeros);
  EXPECT_EQ(writer->getCrc64(), QvcomCrc64::CalcCrc(0, ("abc" + zeros).data(), 6));
  writer->close(ctx, true);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(writer->getFinalizeReply(), nullptr);
  writer->directUpload(ctx, "zz", 2);
  EXPECT_EQ(ctx->getErrCode(), 4001) << "a direct upload would be dropped";
}

TEST_F(AppendWriterTest, AnAppendableObjectIsContinuedWithItsCrc) {
  auto ctx = newCtx();
  auto first = open("cont", 0, 0, true, ctx);
  first->write(ctx, "hello", 5);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  env_.fake().server().clearJournal();
  auto writer = open("cont", 5, first->getCrc64(), true, ctx);
  EXPECT_TRUE(writerRequests(env_.fake()).empty()) << "init sends nothing for an existing object";
  writer->write(ctx, " world", 6);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  EXPECT_EQ(writerRequests(env_.fake()), (std::vector<std::string>{"append 5 6"}));
  EXPECT_EQ(env_.fake().objectData("bkt", "cont"), std::string("hello world"));
}

TEST_F(AppendWriterTest, ANormalObjectIsConvertedByItsFirstWrite) {
  env_.fake().putObject("bkt", "plain", "hello");
  auto ctx = newCtx();
  auto writer = open("plain", 5, 0, false, ctx);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  writer->write(ctx, " world", 6);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  EXPECT_EQ(env_.fake().objectData("bkt", "plain"), std::string("hello world"));
  EXPECT_EQ(env_.fake().listKeys("bkt"), std::vector<std::string>{"plain"}) << "no backup left behind";
  writer->write(ctx, "!", 1);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  EXPECT_EQ(env_.fake().objectData("bkt", "plain"), std::string("hello world!"));
  auto requests = writerRequests(env_.fake());
  EXPECT_EQ(requests.back(), "append 11 1");
}

TEST_F(AppendWriterTest, AFailedConversionKeepsTheOldContent) {
  env_.fake().putObject("bkt", "keep", "precious");
  env_.fake().server().addFaults("POST", "/keep", {env_.fake().errorFault(403, "AccessDenied", "No append")});
  auto ctx = newCtx();
  auto writer = open("keep", 8, 0, false, ctx);
  writer->write(ctx, "+more", 5);
  EXPECT_NE(writerMsg(ctx).find("No append"), std::string::npos) << writerMsg(ctx);
  EXPECT_EQ(env_.fake().objectData("bkt", "keep"), std::string("precious"));
  EXPECT_EQ(env_.fake().listKeys("bkt"), std::vector<std::string>{"keep"});
  // The next write tries the conversion again and succeeds.
  auto again = newCtx();
  writer->write(again, "+more", 5);
  ASSERT_TRUE(again->isOk()) << writerMsg(again);
  EXPECT_EQ(env_.fake().objectData("bkt", "keep"), std::string("precious+more"));
}

}  // namespace
