// The reply rules as one table: what a call receives for each kind of RPC outcome. Compressed
// replies are frames made by the zstd program.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fbproto/qvfsx_request_header_proto.h"
#include "helpers/run_program.h"
#include "rpc/qvfsx_rpc_wire.h"
#include "testing/log_capture.h"

namespace {

// A zstd frame of `plain` made by the zstd program, with or without the content size.
std::string zstdProgram(const std::string& plain, bool contentSize) {
  qvo::testing::TempDir dir;
  qvo::testing::writeFile(dir.file("plain"), plain);
  std::vector<std::string> argv = {"zstd", "-q", "-f", dir.file("plain"), "-o", dir.file("plain.zst")};
  if (!contentSize) {
    argv.push_back("--no-content-size");
  }
  const auto r = qvo::testing::runProgram(argv);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return qvo::testing::readFile(dir.file("plain.zst"));
}

const std::string kMarker = kQvfsxZstdMarker;

struct ReplyCase {
  const char* name;
  QvfsxRpcService service;
  int methodId;
  int32_t statusCode;
  std::shared_ptr<std::string> statusMessage;
  std::string attachment;
  // Expected outcome.
  int32_t errorCode;
  std::optional<std::string> errorMessage;
  std::optional<std::string> reply;  // general path; nullopt: absent
  std::optional<std::string> data;   // data path: the attachment handed over
  bool decompressWarning;
};

TEST(RpcWireReply, ReplyRules) {
  ASSERT_TRUE(qvo::testing::programAvailable("zstd"));
  QvfsxRequestHeaderProto header;
  header.setUsername(std::make_shared<std::string>("hadoop"));
  const std::string table = *header.encode();
  const std::string big(300000, 'x');
  const std::string withSize = zstdProgram(table, true);
  const std::string withoutSize = zstdProgram(table, false);
  const std::string bigFrame = zstdProgram(big, true);
  const auto msg = [](const char* s) { return std::make_shared<std::string>(s); };
  const std::string failed = kQvfsxDecompressFailed;
  using S = QvfsxRpcService;
  const std::vector<ReplyCase> cases = {
      {"plain", S::kNamespace, 1003, 0, nullptr, table, 0, std::nullopt, table, std::nullopt, false},
      {"zstd with the marker and a content size", S::kNamespace, 1004, 0, nullptr, withSize + kMarker, 0,
       std::nullopt, table, std::nullopt, false},
      {"large zstd reply", S::kStorage, 1002, 0, nullptr, bigFrame + kMarker, 0, std::nullopt, big, std::nullopt,
       false},
      {"zstd without a content size", S::kStorage, 1001, 0, nullptr, withoutSize + kMarker, -1, failed,
       std::nullopt, std::nullopt, true},
      {"marker only", S::kNamespace, 1003, 0, nullptr, kMarker, 0, std::nullopt, kMarker, std::nullopt, false},
      {"marker inside the bytes", S::kNamespace, 1003, 0, nullptr, kMarker + table, 0, std::nullopt,
       kMarker + table, std::nullopt, false},
      {"corrupt frame", S::kNamespace, 3009, 0, nullptr, "not a zstd frame at all" + kMarker, -1, failed,
       std::nullopt, std::nullopt, true},
      {"frame with a wrong content size", S::kNamespace, 3009, 0, nullptr,
       [&] {
         std::string f = withSize;
         f[5] = static_cast<char>(f[5] + 1);  // the single-segment content size byte
         return f + kMarker;
       }(),
       -1, failed, std::nullopt, std::nullopt, true},
      {"empty attachment: absent reply", S::kStorage, 2005, 0, nullptr, "", 0, std::nullopt, std::nullopt,
       std::nullopt, false},
      {"RPC error without text", S::kNamespace, 1003, 1008, nullptr, table, 1008, "null", std::nullopt,
       std::nullopt, false},
      {"RPC error with an empty text", S::kStorage, 2010, 2001, msg(""), "", 2001, "null", std::nullopt,
       std::nullopt, false},
      {"RPC error with text", S::kNamespace, 1003, 2002, msg("timed out [ErrorCode]: 1008"), "", 2002,
       "timed out [ErrorCode]: 1008", std::nullopt, std::nullopt, false},
      {"download delivered raw with the marker", S::kTransfer, 5, 0, nullptr, withSize + kMarker, 0, std::nullopt,
       std::nullopt, withSize + kMarker, false},
      {"random download delivered raw", S::kTransfer, 7, 0, nullptr, "data" + kMarker, 0, std::nullopt,
       std::nullopt, "data" + kMarker, false},
      {"slicelet delivered raw", S::kTransfer, 8, 0, nullptr, kMarker, 0, std::nullopt, std::nullopt, kMarker, false},
      {"empty download", S::kTransfer, 5, 0, nullptr, "", 0, std::nullopt, std::nullopt, "", false},
      {"failed slicelet", S::kTransfer, 8, 2000, nullptr, "", 2000, "null", std::nullopt, std::nullopt, false},
      {"close transmit follows the general rules", S::kTransfer, 4, 0, nullptr, withSize + kMarker, 0,
       std::nullopt, table, std::nullopt, false},
      {"peer download follows the general rules", S::kClient, 1001, 0, nullptr, withSize + kMarker, 0,
       std::nullopt, table, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qvo::testing::LogCapture log;
    qvrt::net::IOBuf attachment(c.attachment);
    const QvfsxRpcOutcome out = qvfsxReadRpcOutcome(c.service, c.methodId, c.statusCode, c.statusMessage, attachment);
    EXPECT_EQ(out.errorCode, c.errorCode);
    if (c.errorMessage) {
      ASSERT_TRUE(out.errorMessage);
      EXPECT_EQ(*out.errorMessage, *c.errorMessage);
    } else {
      EXPECT_FALSE(out.errorMessage);
    }
    if (c.reply) {
      ASSERT_TRUE(out.reply);
      EXPECT_EQ(*out.reply, *c.reply);
    } else {
      EXPECT_FALSE(out.reply);
    }
    if (c.data) {
      EXPECT_EQ(out.data.to_string(), *c.data);
    } else {
      EXPECT_TRUE(out.data.empty());
    }
    EXPECT_EQ(log.contains("Decompress error "), c.decompressWarning) << log.text();
    if (c.statusCode != 0) {
      EXPECT_TRUE(log.contains("RpcClientCall _cntl.Failed() errorCode: " + std::to_string(c.statusCode) +
                               ", errMsg: " + *c.errorMessage))
          << log.text();
    }
  }
}

TEST(RpcWireReply, DecompressedSizeAboveTheBodyLimitIsRefusedBeforeAllocating) {
  const std::string plain(1 << 20, 'a');
  const std::string frame = zstdProgram(plain, true);
  {
    qvo::testing::LogCapture log;
    qvrt::net::IOBuf attachment(frame + kMarker);
    const auto out = qvfsxReadRpcOutcome(QvfsxRpcService::kNamespace, 1004, 0, nullptr, attachment, (1 << 20) - 1);
    EXPECT_EQ(out.errorCode, -1);
    ASSERT_TRUE(out.errorMessage);
    EXPECT_EQ(*out.errorMessage, kQvfsxDecompressFailed);
    EXPECT_FALSE(out.reply);
    EXPECT_TRUE(log.contains("Decompress error ")) << log.text();
  }
  qvrt::net::IOBuf attachment(frame + kMarker);
  const auto out = qvfsxReadRpcOutcome(QvfsxRpcService::kNamespace, 1004, 0, nullptr, attachment, 1 << 20);
  EXPECT_EQ(out.errorCode, 0);
  ASSERT_TRUE(out.reply);
  EXPECT_EQ(*out.reply, plain);
  // A frame header claiming 1 TiB is refused at the default limit, with nothing allocated for it.
  std::string huge = "\x28\xb5\x2f\xfd";
  huge += '\xe0';  // single segment: no window descriptor; 8-byte content size
  for (int i = 0; i < 8; ++i) {
    huge += static_cast<char>(i == 5 ? 1 : 0);  // 2^40
  }
  huge += "\x01\x00\x00";  // an empty last raw block
  qvrt::net::IOBuf claims(huge + kMarker);
  const auto refused = qvfsxReadRpcOutcome(QvfsxRpcService::kStorage, 1002, 0, nullptr, claims);
  EXPECT_EQ(refused.errorCode, -1);
}

}  // namespace
