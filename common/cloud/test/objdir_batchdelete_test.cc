// Batch deletion of keys on the fake store in both dialects, with the task scheduler held to
// parallelism 1 and 2: batches of 1000 run in parallel; a refused batch, keys a verbose reply
// leaves out and Error entries of a quiet reply all end in a failure, and the keys left are
// exactly those the failure explains.
#include <gtest/gtest.h>

#include <set>

#include "core/meta/call/qvdc_delete_files_inner_call.h"
#include "helpers/objdir_test_support.h"

using namespace objdir_test;
using rest_test::newCtx;
using rest_test::s;

namespace {

std::string batchKey(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "d/k%05d", i);
  return buf;
}

class DirBatchDeleteTest : public DirStoreTest {
 protected:
  QvoObjectSummaryListPtr putKeys(int n) {
    auto list = std::make_shared<QvoObjectSummaryList>();
    for (int i = 0; i < n; ++i) {
      put(batchKey(i), "x");
      auto e = std::make_shared<QvoObjectSummary>();
      e->setKey(s(batchKey(i)));
      list->push_back(std::move(e));
    }
    return list;
  }
  std::shared_ptr<QvdcStoreHandleCtx> deleteAll(const QvoObjectSummaryListPtr& list, bool quiet) {
    clearOps();
    QvdcDeleteFilesInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setObjects(list);
    call.setQuiet(quiet);
    auto ctx = newCtx();
    call.execute(ctx);
    return ctx;
  }
  std::vector<std::string> range(int from, int to) const {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.push_back(batchKey(i));
    return out;
  }
};

TEST_P(DirBatchDeleteTest, BatchesOfAThousand) {
  struct Case {
    int keys;
    std::vector<std::string> requests;  // sorted
  };
  const std::vector<Case> cases = {
      {1000, {"DeleteMultipleObjects 1000"}},
      {1001, {"DeleteMultipleObjects 1", "DeleteMultipleObjects 1000"}},
      {2500, {"DeleteMultipleObjects 1000", "DeleteMultipleObjects 1000", "DeleteMultipleObjects 500"}},
  };
  for (const auto& c : cases) {
    for (bool quiet : {true, false}) {
      SCOPED_TRACE(std::to_string(c.keys) + (quiet ? " quiet" : " verbose"));
      auto list = putKeys(c.keys);
      auto ctx = deleteAll(list, quiet);
      EXPECT_TRUE(ctx->isOk()) << errText(ctx);
      EXPECT_EQ(sorted(ops()), c.requests);
      EXPECT_TRUE(keysLeft().empty());
      // Batches are consecutive runs of the list: each request names a run of 1000 in order.
      std::set<std::string> firsts;
      for (const auto& op : fake().operations()) firsts.insert(op.keys.front());
      for (const auto& k : firsts) EXPECT_EQ((std::stoi(k.substr(3)) % 1000), 0) << k;
    }
  }
}

TEST_P(DirBatchDeleteTest, ARefusedBatchLeavesExactlyItsKeys) {
  auto list = putKeys(2500);
  fake().failOperation("DeleteMultipleObjects", "bkt", batchKey(1500), 403, "AccessDenied");
  auto ctx = deleteAll(list, true);
  EXPECT_EQ(ctx->getErrCode(), 6403) << errText(ctx);
  EXPECT_EQ(keysLeft(), range(1000, 2000));
  EXPECT_EQ(fake().countOperations("DeleteObject"), 0u);  // a failed batch is not retried
}

TEST_P(DirBatchDeleteTest, KeysAVerboseReplyLeavesOutAreDeletedAlone) {
  // The store keeps skipping: the larger list first, so that its last key is not in the smaller.
  for (int n : {2500, 10}) {
    SCOPED_TRACE(n);
    auto list = putKeys(n);
    fake().skipDeletesOf("bkt", batchKey(3));
    fake().skipDeletesOf("bkt", batchKey(n - 1));
    auto ctx = deleteAll(list, false);
    EXPECT_TRUE(ctx->isOk()) << errText(ctx);
    EXPECT_EQ(sorted(ops("DeleteObject")), (std::vector<std::string>{"DeleteObject " + batchKey(3),
                                                                      "DeleteObject " + batchKey(n - 1)}));
    EXPECT_TRUE(keysLeft().empty());

    // When the single deletion fails too, that key is what is left, and the call fails.
    putKeys(n);
    fake().failOperation("DeleteObject", "bkt", batchKey(3), 403, "AccessDenied");
    ctx = deleteAll(list, false);
    EXPECT_EQ(ctx->getErrCode(), 6403) << errText(ctx);
    EXPECT_EQ(keysLeft(), std::vector<std::string>{batchKey(3)});
  }
}

TEST_P(DirBatchDeleteTest, ErrorEntriesOfAQuietReplyAreNotSuccess) {
  for (int n : {10, 2500}) {
    SCOPED_TRACE(n);
    auto list = putKeys(n);
    fake().failDeletesOf("bkt", batchKey(7));
    fake().failOperation("DeleteObject", "bkt", batchKey(7), 403, "AccessDenied");
    auto ctx = deleteAll(list, true);
    EXPECT_EQ(ctx->getErrCode(), 6403) << errText(ctx);
    EXPECT_EQ(keysLeft(), std::vector<std::string>{batchKey(7)});
  }
}

TEST_P(DirBatchDeleteTest, TheCallersListIsLeftAsItWas) {
  auto list = putKeys(12);
  std::reverse(list->begin(), list->end());
  std::vector<QvoObjectSummary*> before;
  for (const auto& e : *list) before.push_back(e.get());
  fake().skipDeletesOf("bkt", batchKey(5));
  auto ctx = deleteAll(list, false);
  EXPECT_TRUE(ctx->isOk()) << errText(ctx);
  std::vector<QvoObjectSummary*> after;
  for (const auto& e : *list) after.push_back(e.get());
  EXPECT_EQ(after, before);
}

TEST_P(DirBatchDeleteTest, NothingToDoAndNoClientService) {
  for (auto list : {QvoObjectSummaryListPtr(), std::make_shared<QvoObjectSummaryList>()}) {
    auto ctx = deleteAll(list, true);
    EXPECT_TRUE(ctx->isOk()) << errText(ctx);
    EXPECT_TRUE(ops().empty());
  }
  QvdcDeleteFilesInnerCall call(rs().options());
  call.setClientService(nullptr);
  call.setBucket(s("bkt"));
  call.setObjects(putKeys(3));
  auto ctx = newCtx();
  call.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 1001);
  EXPECT_EQ(keysLeft().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Dialects, DirBatchDeleteTest, allDirParams(), dirParamName);

}  // namespace
