// Preparing a ranged GET, and a whole positional read, allocate a bounded number of times once
// the thread has made one: counted on this thread only.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_utils.h"
#include "core/io/qvdc_reader.h"
#include "core/qvo_auth_credentials.h"
#include "helpers/streams_test_support.h"
#include "signer_test_util.h"
#include "testing/thread_allocations.h"

namespace {

using signertest::s;

// Counts allocations on the calling thread in two places: preparing a ranged GET that is not sent,
// and a whole 1 MiB positional read from the fake store. Each test first makes one call outside
// the count, to fill what the thread keeps, and then holds later calls to a ceiling. Building a
// request is not part of the first figure, since only its preparation runs under the counter.
constexpr int64_t kSignTime = 1766188800;  // 20251220T000000Z

std::shared_ptr<QvdcObjectHttpRequest> rangedGet(QvdcObjectType dialect,
                                                 const std::shared_ptr<QvoAuthCredentials>& credentials, int64_t offset) {
  auto request = std::make_shared<QvdcObjectHttpRequest>();
  request->setObjectType(dialect);
  request->setMethod(QvoHttpMethod::GET);
  request->setBucket(s("bench"));
  request->setObject(s("data/part-00017.parquet"));
  request->setEndpoint(s("localhost:9000"));
  request->setRegion(s("us-east-1"));
  request->setAuthCredentials(credentials);
  // A fixed clock lets two requests for the same range be compared by signature, even when they
  // are prepared in different seconds.
  request->setSignClock([] { return kSignTime; });
  // Both ends of an HTTP range are inclusive, so offset + 1048575 asks for exactly 1 MiB: offset
  // 1048576 gives bytes=1048576-2097151.
  request->setHeader("Range", s("bytes=" + std::to_string(offset) + "-" + std::to_string(offset + 1048575)));
  return request;
}

long allocationsToPrepare(const std::shared_ptr<QvdcObjectHttpRequest>& request) {
  qvo::testing::ThreadAllocations allocations;
  request->internalPrepareRequest();
  return allocations.count();
}

TEST(PrepareAllocPerfTest, ARangedGetIsPreparedWithAFewDozenAllocations) {
  struct Case {
    QvdcObjectType dialect;
    long most;
  } cases[] = {{QvdcObjectType::S3, 66}, {QvdcObjectType::Vos, 77}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialect == QvdcObjectType::S3 ? "s3" : "vos");
    auto credentials =
        std::make_shared<QvoAuthCredentials>(s("AKIDEXAMPLE"), s("wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"));
    auto first = rangedGet(c.dialect, credentials, 0);
    allocationsToPrepare(first);  // the thread's contexts and signing key
    ASSERT_TRUE(first->getHeaders().count("Authorization"));
    for (int64_t offset : {int64_t{1} << 20, int64_t{7} << 20}) {
      auto request = rangedGet(c.dialect, credentials, offset);
      const long n = allocationsToPrepare(request);
      EXPECT_LE(n, c.most) << "allocations to prepare one ranged GET";
      // Credentials made afresh, their digest worked out again, sign the same way.
      auto again = rangedGet(c.dialect, std::make_shared<QvoAuthCredentials>(credentials), offset);
      again->internalPrepareRequest();
      EXPECT_EQ(*request->getHeaders().at("Authorization"), *again->getHeaders().at("Authorization"));
    }
  }
}

TEST(PrepareAllocPerfTest, APositionalReadAllocatesAFewHundredTimesAtMost) {
  constexpr int64_t kMiB = 1048576;
  rest_test::RestStore store(QvdcObjectType::S3);
  const std::string data = streams_test::objectBytes(8 * kMiB, 99);
  store.fake().putObject("bkt", "alloc-pread", data);
  auto reader = streams_test::openReader(store, "alloc-pread", streams_test::storeConfig(QvdcObjectType::S3));
  std::string buffer(static_cast<size_t>(kMiB), '\0');
  // An ASSERT that fails in here leaves only the lambda: the test is marked failed, but the caller
  // goes on to its next read.
  auto read = [&](int64_t offset) {
    auto ctx = streams_test::streamCtx();
    int64_t count = -2;
    reader->pread(ctx, offset, kMiB, buffer.data(), count);
    ASSERT_TRUE(ctx->isOk()) << streams_test::ctxText(ctx);
    ASSERT_EQ(count, kMiB);
    ASSERT_EQ(std::memcmp(buffer.data(), data.data() + offset, static_cast<size_t>(kMiB)), 0);
  };
  read(3 * kMiB + 17);  // the connection, the thread's contexts and signing key
  constexpr int kReads = 8;
  long total = 0;
  for (int i = 0; i < kReads; ++i) {
    // The multiplier runs 0, 7, 6, 5, 4, 3, 2, 1, so the reads are not sequential, and adding i
    // leaves all but the first unaligned. The furthest starts at 3670017 and ends well inside the
    // 8 MiB object, so each read can return a full MiB.
    const int64_t offset = (i * 7 % 8) * kMiB / 2 + i;
    qvo::testing::ThreadAllocations allocations;
    read(offset);
    total += allocations.count();
  }
  // The division drops the remainder, so a total of up to 1607 over the 8 reads still passes.
  EXPECT_LE(total / kReads, 200) << "allocations per positional read on the reading thread";
}

}  // namespace
