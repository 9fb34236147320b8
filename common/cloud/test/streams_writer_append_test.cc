// The appendable writer on the vendor store: a new path created by an empty append, appends at
// the running position with the CRC-64 chained on, the conversion of a normal object that keeps
// the old content safe when the replacing append fails, the refused direct upload, and an append
// reply whose CRC-64 is wrong.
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


class MendAppendWriterTest : public AppendWriterTest {};

// An append whose reply names a CRC-64 other than that of the bytes so far fails the write with
// 1005; position and CRC-64 stay where they were, in a plain append and in a conversion (whose old
// content stays).
TEST_F(MendAppendWriterTest, AnAppendReplyWithAWrongCrc64FailsTheWrite) {
  auto ctx = newCtx();
  auto writer = open("crc", 0, 0, true, ctx);
  writer->write(ctx, "abc", 3);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  env_.fake().rewriteResponses("POST", "/crc", qvo::testing::FakeObjectStore::wrongCrc64());
  auto bad = newCtx();
  writer->write(bad, "def", 3);
  EXPECT_EQ(bad->getErrCode(), 1005) << writerMsg(bad);
  EXPECT_EQ(writerMsg(bad).rfind("1005 AppendObject crc64 mismatch, [ClientChecksum]: " + writerCrcText("abcdef") +
                                     ", [ServerChecksum]: ",
                                 0),
            0u)
      << writerMsg(bad);
  EXPECT_EQ(writer->getPosition(), 3);
  EXPECT_EQ(std::to_string(writer->getCrc64()), writerCrcText("abc"));
  // The store took the bytes; the next write, sent at the old position, is refused.
  auto next = newCtx();
  writer->write(next, "ghi", 3);
  EXPECT_FALSE(next->isOk());
  EXPECT_EQ(writer->getPosition(), 3);

  env_.fake().putObject("bkt", "conv", "precious");
  env_.fake().rewriteResponses("POST", "/conv", qvo::testing::FakeObjectStore::wrongCrc64());
  auto conv = newCtx();
  auto converting = open("conv", 8, 0, false, conv);
  converting->write(conv, "+more", 5);
  EXPECT_EQ(conv->getErrCode(), 1005) << writerMsg(conv);
  EXPECT_EQ(converting->getPosition(), 8);
  EXPECT_EQ(env_.fake().objectData("bkt", "conv"), std::string("precious")) << "the old content is restored";
  EXPECT_EQ(env_.fake().listKeys("bkt"), (std::vector<std::string>{"conv", "crc"}));
}

}  // namespace
