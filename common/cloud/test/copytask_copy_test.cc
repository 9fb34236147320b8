// Copy tasks on oneTBB task groups against the fake vendor store, at parallelism 1 and 2: single
// copies, batch copies whose failed pairs are copied once more, and the failed map they share.
#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include "core/object/qvdc_copy_task.h"
#include "helpers/rest_test_support.h"
#include "runtime/task_group.h"
#include "testing/log_capture.h"

using namespace rest_test;
using qvo::testing::FakeFault;
using qvo::testing::LogCapture;

namespace {

class CopyTaskTest : public ::testing::TestWithParam<int> {
 protected:
  // Runs the work in an arena of the parameter's parallelism.
  template <typename F>
  void inArena(F&& work) {
    tbb::task_arena arena(GetParam());
    arena.execute([&] {
      qvrt::TaskGroup group;
      work(group);
      group.wait();
    });
  }
  size_t copies() { return rs.fake().server().countRequests("PUT"); }

  RestStore rs{QvdcObjectType::Vos};
  QvdcCopyFailedMapPtr failed = std::make_shared<QvdcCopyFailedMap>();
};

std::vector<std::pair<std::string, int>> entries(const QvdcCopyFailedMapPtr& map) {
  std::vector<std::pair<std::string, int>> out;
  for (auto it = map->begin(); it != map->end(); ++it) out.emplace_back(it->first ? *it->first : "<null>", it->second);
  return out;
}

TEST_P(CopyTaskTest, FileTasksCopyRecordFailuresAndSkipSelfCopies) {
  for (int i = 0; i < 8; ++i) rs.fake().putObject("bkt", "src/" + std::to_string(i), "v" + std::to_string(i));
  inArena([&](qvrt::TaskGroup& group) {
    for (int i = 0; i < 8; ++i)
      group.run([&, i] {
        QvdcCopyFileTask(rs.options(), s("bkt"), s("bkt"), s("src/" + std::to_string(i)), s("dst/" + std::to_string(i)),
                         failed)
            .execute();
      });
    // Onto itself: nothing sent, nothing recorded.
    group.run([&] { QvdcCopyFileTask(rs.options(), s("bkt"), s("bkt"), s("src/0"), s("src/0"), failed).execute(); });
    // Two missing sources: two entries, even though their messages may read alike.
    for (const char* missing : {"none/a", "none/b"})
      group.run([&, missing] { QvdcCopyFileTask(rs.options(), s("bkt"), s("bkt"), s(missing), s("x"), failed).execute(); });
  });
  for (int i = 0; i < 8; ++i) EXPECT_EQ(rs.fake().objectData("bkt", "dst/" + std::to_string(i)), "v" + std::to_string(i));
  EXPECT_EQ(copies(), 10u);
  auto e = entries(failed);
  ASSERT_EQ(e.size(), 2u);
  for (const auto& [message, code] : e) {
    EXPECT_EQ(code, 6404);
    EXPECT_NE(message.find("NoSuchKey"), std::string::npos) << message;
  }
}

TEST_P(CopyTaskTest, BatchRetriesOnlyTheFailedPairsOnce) {
  for (const char* k : {"a", "b", "c"}) rs.fake().putObject("bkt", k, k);
  rs.fake().failBatchCopiesOf("bkt", "b", "InternalError");  // copied by its retry
  auto pairs = std::make_shared<QvoStringPairMap>();
  pairs->emplace(s("a"), s("A"));
  pairs->emplace(s("b"), s("B"));
  pairs->emplace(s("c"), s("C"));
  pairs->emplace(s("gone"), s("G"));  // fails in the batch and again in its retry
  LogCapture log;
  inArena([&](qvrt::TaskGroup& group) {
    group.run([&] { QvdcBatchCopyTask(rs.options(), s("bkt"), pairs, failed).execute(); });
  });
  EXPECT_EQ(rs.fake().server().countRequests("POST"), 1u);
  EXPECT_EQ(copies(), 2u);  // one CopyObject per failed pair
  EXPECT_EQ(rs.fake().objectData("bkt", "B"), "b");
  EXPECT_EQ(rs.fake().objectData("bkt", "C"), "c");
  auto e = entries(failed);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e.front().second, 6404);
  EXPECT_TRUE(log.contains("Failed to copy part of files from bucket bkt, the size of files to copy is: 4 but 2 "
                           "files failed to copy, will retry to copy them."))
      << log.text();
}

TEST_P(CopyTaskTest, ABatchThatFailsAsAWholeIsOneEntryAndNoRetry) {
  rs.fake().putObject("bkt", "a", "a");
  auto pairs = std::make_shared<QvoStringPairMap>();
  pairs->emplace(s("a"), s("A"));
  rs.fake().server().addFaults("POST", "/", {FakeFault::withStatus(403)});
  inArena([&](qvrt::TaskGroup& group) {
    group.run([&] { QvdcBatchCopyTask(rs.options(), s("bkt"), pairs, failed).execute(); });
  });
  EXPECT_EQ(copies(), 0u);
  auto e = entries(failed);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e.front().second, 6403);
}

TEST_P(CopyTaskTest, ManyBatchesWithRetriesDoNotStarveTheArena) {
  // More batches than threads, each waiting for retries of its own: waiting runs queued tasks.
  for (int i = 0; i < 6; ++i) rs.fake().putObject("bkt", "k" + std::to_string(i), "x");
  for (int i = 0; i < 6; ++i) rs.fake().failBatchCopiesOf("bkt", "k" + std::to_string(i), "SlowDown");
  inArena([&](qvrt::TaskGroup& group) {
    for (int i = 0; i < 6; ++i)
      group.run([&, i] {
        auto pairs = std::make_shared<QvoStringPairMap>();
        pairs->emplace(s("k" + std::to_string(i)), s("t" + std::to_string(i)));
        QvdcBatchCopyTask(rs.options(), s("bkt"), pairs, failed).execute();
      });
  });
  EXPECT_TRUE(failed->empty());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rs.fake().objectData("bkt", "t" + std::to_string(i)), "x");
}

INSTANTIATE_TEST_SUITE_P(Parallelism, CopyTaskTest, ::testing::Values(1, 2),
                         [](const auto& info) { return "p" + std::to_string(info.param); });

class MendCopyTask : public CopyTaskTest {};

// Failed entries that leave a key out, repeat a pair or name a pair the batch did not ask for:
// only the batch's own pairs are copied again, once each, and every other entry is a failure.
TEST_P(MendCopyTask, FailedEntriesRetryOnlyTheBatchsPairsAndRecordTheRest) {
  for (const char* k : {"a", "b", "c", "zzz"}) rs.fake().putObject("bkt", k, k);
  rs.fake().failBatchCopiesOf("bkt", "b", "SlowDown");
  rs.fake().failBatchCopiesOf("bkt", "c", "SlowDown");
  const std::string body =
      "<BatchCopyResult><Success><Object><SourceKey>a</SourceKey><TargetKey>A</TargetKey><ETag>&quot;e&quot;</ETag>"
      "</Object></Success><Failed>"
      "<Object><ErrorStatus>InternalError</ErrorStatus></Object>"                                     // no key
      "<Object><SourceKey>b</SourceKey><ErrorStatus>SlowDown</ErrorStatus></Object>"                  // no target
      "<Object><SourceKey>b</SourceKey><TargetKey>B</TargetKey><ErrorStatus>SlowDown</ErrorStatus></Object>"
      "<Object><TargetKey>C</TargetKey><ErrorStatus>SlowDown</ErrorStatus></Object>"                  // no source
      "<Object><SourceKey>zzz</SourceKey><TargetKey>Q</TargetKey><ErrorStatus>AccessDenied</ErrorStatus></Object>"
      "</Failed></BatchCopyResult>";
  rs.fake().rewriteResponses("POST", "/", qvo::testing::FakeObjectStore::replaceBody(body));
  auto pairs = std::make_shared<QvoStringPairMap>();
  pairs->emplace(s("a"), s("A"));
  pairs->emplace(s("b"), s("B"));
  pairs->emplace(s("c"), s("C"));
  inArena([&](qvrt::TaskGroup& group) {
    group.run([&] { QvdcBatchCopyTask(rs.options(), s("bkt"), pairs, failed).execute(); });
  });
  EXPECT_EQ(copies(), 2u);  // b and c, once each
  EXPECT_EQ(rs.fake().objectData("bkt", "B"), "b");
  EXPECT_EQ(rs.fake().objectData("bkt", "C"), "c");
  EXPECT_FALSE(rs.fake().objectData("bkt", "Q"));
  auto e = entries(failed);
  ASSERT_EQ(e.size(), 2u);
  std::string all;
  for (const auto& [message, code] : e) {
    EXPECT_EQ(code, QvoStatusCode::IO_ERROR) << message;
    all += message + "\n";
  }
  EXPECT_NE(all.find("err: InternalError"), std::string::npos) << all;
  EXPECT_NE(all.find("zzz to Q, err: AccessDenied"), std::string::npos) << all;
}

INSTANTIATE_TEST_SUITE_P(MendParallelism, MendCopyTask, ::testing::Values(1, 2),
                         [](const auto& info) { return "p" + std::to_string(info.param); });

}  // namespace
