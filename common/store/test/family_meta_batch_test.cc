// Batch jobs: job type texts, task, options and result records, and fetching a job's results
// page by page through a store that runs batch jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_batch.h"
#include "core/qvo_meta_operation.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"
#include "family_meta_fakes.h"

namespace {

QvoSharedString text(const std::string& s) { return std::make_shared<std::string>(s); }

// Tells a text that is present but empty from a null one; new results must hold the former, so
// readers can dereference these fields without a null check.
bool isEmptyText(const QvoSharedString& s) { return s != nullptr && s->empty(); }

TEST(MetaBatchRecords, JobTypeTexts) {
  EXPECT_STREQ(QvoBatchJobType::RENAME, "RENAME");
  EXPECT_STREQ(QvoBatchJobType::REMOVE, "REMOVE");
  EXPECT_STREQ(QvoBatchJobType::GET_CONTENT_SUMMARY, "GET_CONTENT_SUMMARY");
  EXPECT_STREQ(QvoBatchJobType::GET_FILE_INFO, "GET_FILE_INFO");
  EXPECT_STREQ(QvoBatchJobType::LIST_DIRECTORY, "LIST_DIRECTORY");
}

// The fixture is empty and exists only to carry the type parameter: the suite below runs its test
// once for each of the five result types.
template <typename T>
class MetaBatchResult : public ::testing::Test {};
using MetaBatchResultTypes = ::testing::Types<QvoRenameBatchResult, QvoRemoveBatchResult, QvoGetContentSummaryBatchResult,
                                              QvoGetFileStatusBatchResult, QvoListDirBatchResult>;
TYPED_TEST_SUITE(MetaBatchResult, MetaBatchResultTypes);

// A new result claims that more pages follow. Whoever fills it has to clear truncated on the last
// page, or a loop that fetches until it is false will not end.
TYPED_TEST(MetaBatchResult, NewResultIsATruncatedEmptyPage) {
  auto first = std::make_shared<TypeParam>();
  auto second = std::make_shared<TypeParam>();
  std::shared_ptr<QvoBatchJobResult> base = first;
  EXPECT_TRUE(base->truncated);
  EXPECT_TRUE(isEmptyText(base->state));
  EXPECT_TRUE(isEmptyText(base->jobId));
  EXPECT_TRUE(isEmptyText(base->nextContinuationToken));
  ASSERT_NE(first->resultList, nullptr);
  EXPECT_TRUE(first->resultList->empty());
  // The list and the state text belong to one result each. Sharing a default object between
  // results would let filling one page change another.
  EXPECT_NE(first->resultList, second->resultList);
  EXPECT_NE(first->state, second->state);
  EXPECT_EQ(std::dynamic_pointer_cast<TypeParam>(base), first);
}

// A detail has no status until the store sets one, so null means not answered and has to be
// checked before isOk is asked.
TEST(MetaBatchRecords, NewDetailsHaveNullStatusAndAnswer) {
  EXPECT_EQ(QvoRenameBatchResultDetail().status, nullptr);
  EXPECT_EQ(QvoRemoveBatchResultDetail().status, nullptr);
  EXPECT_EQ(QvoGetContentSummaryBatchResultDetail().summary, nullptr);
  EXPECT_EQ(QvoGetFileStatusBatchResultDetail().fileStatus, nullptr);
  EXPECT_EQ(QvoListDirBatchResultDetail().fileStatuses, nullptr);
}

TEST(MetaBatchRecords, NewOptionsHaveNoTasks) {
  // The options factories are called with a null context here, so they must not depend on it.
  MetaTestOperation op;
  EXPECT_EQ(op.renameBatchOptions(nullptr)->getTaskList(), nullptr);
  EXPECT_EQ(op.removeBatchOptions(nullptr)->getTaskList(), nullptr);
  EXPECT_EQ(op.getContentSummaryBatchOptions(nullptr)->getTaskList(), nullptr);
  EXPECT_EQ(op.getFileStatusBatchOptions(nullptr)->getTaskList(), nullptr);
  EXPECT_EQ(op.listDirBatchOptions(nullptr)->getTaskList(), nullptr);
  auto fetch = op.getBatchJobResultOptions(nullptr);
  EXPECT_EQ(fetch->getTaskList(), nullptr);
  EXPECT_EQ(fetch->getJobType(), nullptr);
  EXPECT_EQ(fetch->getJobId(), nullptr);
  EXPECT_EQ(fetch->getContinuationToken(), nullptr);
  EXPECT_EQ(fetch->getPath(), nullptr);
}

TEST(MetaBatchRecords, TasksKeepTheirConstructorArguments) {
  QvoRemoveBatchTask remove(text("/a"), true);
  EXPECT_EQ(*remove.getPath(), "/a");
  EXPECT_TRUE(remove.getRecursive());
  QvoListDirBatchTask list(text("/d"), false);
  EXPECT_EQ(*list.getPath(), "/d");
  EXPECT_FALSE(list.getNeedLocation());
  // Both arguments have the same type, so the compiler cannot notice a swap; the old path comes
  // first.
  QvoRenameBatchTask rename(text("/from"), text("/to"));
  EXPECT_EQ(*rename.getOldPath(), "/from");
  EXPECT_EQ(*rename.getNewPath(), "/to");
  EXPECT_EQ(*QvoGetContentSummaryBatchTask(text("/s")).getPath(), "/s");
  EXPECT_EQ(*QvoGetFileStatusBatchTask(text("/f")).getPath(), "/f");
}

TEST(MetaBatchRecords, TaskKindIsFoundByDowncast) {
  // The list holds base pointers, so a store has to downcast each task and treat a null outcome as
  // a task of the wrong kind.
  auto tasks = std::make_shared<QvoBatchJobTaskList>();
  tasks->push_back(std::make_shared<QvoRemoveBatchTask>(text("/a"), false));
  tasks->push_back(std::make_shared<QvoRemoveBatchTask>(text("/b"), true));
  for (const auto& task : *tasks) EXPECT_NE(std::dynamic_pointer_cast<QvoRemoveBatchTask>(task), nullptr);
  std::shared_ptr<QvoBatchJobTask> rename = std::make_shared<QvoRenameBatchTask>(text("/x"), text("/y"));
  EXPECT_EQ(std::dynamic_pointer_cast<QvoRemoveBatchTask>(rename), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<QvoListDirBatchTask>(tasks->at(0)), nullptr);
}

// A batch service that knows one remove job and answers its tasks in pages of two; the task
// at position 1 fails.
class FakeBatchService {
 public:
  static constexpr int kPageSize = 2;
  const std::string jobId = "job-42";

  // Answers one page. The continuation token is the decimal index of the next task, and a null or
  // empty token starts at 0. Five tasks give tasks 0 and 1 with token "2", then 2 and 3 with token
  // "4", then 4 with an empty token. A refused request returns null and puts the error on the
  // context.
  std::shared_ptr<QvoBatchJobResult> page(QvoStoreHandleCtx& ctx, const QvoGetBatchJobResultOptions& options) {
    // The null check on the task list guards the dereference further down, and job type and id
    // both have to match before a page is built.
    if (!QvoStrUtil::equals(options.getJobType(), QvoBatchJobType::REMOVE) ||
        !QvoStrUtil::equals(options.getJobId(), jobId) || options.getTaskList() == nullptr) {
      ctx.setError(QvoStatusCode::NOT_FOUND, "no such job");
      return nullptr;
    }
    size_t start = 0;
    // std::stoul throws on text that is not a number, so callers must hand back tokens exactly as
    // an earlier page gave them.
    if (!QvoStrUtil::isEmpty(options.getContinuationToken())) start = std::stoul(*options.getContinuationToken());
    const auto& tasks = *options.getTaskList();
    auto result = std::make_shared<QvoRemoveBatchResult>();
    result->jobId = text(jobId);
    result->state = text("Succeeded");
    // The minimum cuts the last page short: with five tasks and a start of 4, the end is 5 and not
    // 6.
    size_t end = std::min(tasks.size(), start + kPageSize);
    for (size_t i = start; i < end; ++i) {
      auto task = std::dynamic_pointer_cast<QvoRemoveBatchTask>(tasks[i]);
      auto detail = std::make_shared<QvoRemoveBatchResultDetail>();
      // The number is the position in the whole list, not in the page, so that a caller can match
      // answers to tasks across pages.
      detail->taskNo = static_cast<uint32_t>(i);
      if (task == nullptr || i == 1) {
        // A failed task is reported in its own detail only. The context stays successful and the
        // page is still delivered with the other answers.
        detail->status = std::make_shared<QvoStatus>(QvoStatusCode::NOT_FOUND, "missing");
      } else {
        detail->status = std::make_shared<QvoStatus>();
        detail->result = true;
      }
      result->resultList->push_back(detail);
    }
    // Truncated and the token are derived from the same comparison, so a non-empty token appears
    // exactly when tasks remain.
    result->truncated = end < tasks.size();
    result->nextContinuationToken = text(result->truncated ? std::to_string(end) : "");
    // Refused requests return earlier and are not counted.
    ++pagesServed;
    return result;
  }

  int pagesServed = 0;
};

class FakeGetBatchJobResultCall : public QvoGetBatchJobResultCall {
 public:
  // The service is borrowed as a raw pointer and has to outlive the call and the store. The tests
  // declare it first, so it is destroyed last.
  FakeGetBatchJobResultCall(std::shared_ptr<QvoGetBatchJobResultOptions> options, FakeBatchService* service)
      : QvoGetBatchJobResultCall(std::move(options)), _service(service) {}
  // On a refusal _result becomes null, so a caller has to look at the context before it uses the
  // result.
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override { _result = _service->page(*ctx, *_options); }

 private:
  FakeBatchService* _service;
};

class BatchStoreOperation : public MetaTestOperation {
 public:
  explicit BatchStoreOperation(FakeBatchService* service) : _service(service) {}
  // This is the only factory replaced, and it makes the call without checking the options; an
  // unknown job therefore shows up in execute and not here.
  std::shared_ptr<QvoGetBatchJobResultCall> getBatchJobResultCall(
      std::shared_ptr<QvoStoreHandleCtx>, std::shared_ptr<QvoGetBatchJobResultOptions> options) override {
    return std::make_shared<FakeGetBatchJobResultCall>(std::move(options), _service);
  }

 private:
  FakeBatchService* _service;
};

TEST(MetaBatchJob, FetchesEveryPageUntilNotTruncated) {
  FakeBatchService service;
  BatchStoreOperation store(&service);
  // Going through the base reference shows that the virtual factories lead to the store's own
  // call.
  QvoMetaOperation& group = store;

  auto tasks = std::make_shared<QvoBatchJobTaskList>();
  for (const char* path : {"/a", "/b", "/c", "/d", "/e"}) {
    tasks->push_back(std::make_shared<QvoRemoveBatchTask>(text(path), true));
  }

  std::map<uint32_t, bool> answered;
  // The token starts as null, which asks for the first page.
  QvoSharedString token;
  bool truncated = true;
  while (truncated) {
    // Each page gets a new context, so the checks for success concern this request alone.
    auto ctx = std::make_shared<QvoStoreHandleCtx>();
    auto options = group.getBatchJobResultOptions(ctx);
    options->setPath(text("/"));
    options->setJobType(text(QvoBatchJobType::REMOVE));
    options->setJobId(text(service.jobId));
    options->setContinuationToken(token);
    options->setTaskList(tasks);
    auto call = group.getBatchJobResultCall(ctx, options);
    ASSERT_TRUE(ctx->isOk());
    ASSERT_NE(call, nullptr);
    // The call is executed directly on the test's thread, so the result can be read at once
    // without a wait.
    call->execute(ctx);
    ASSERT_TRUE(ctx->isOk());
    auto page = std::dynamic_pointer_cast<QvoRemoveBatchResult>(call->getResult());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(*page->jobId, service.jobId);
    for (const auto& detail : *page->resultList) {
      ASSERT_LT(detail->taskNo, tasks->size());
      ASSERT_NE(detail->status, nullptr);
      // The insertion reports false when the task number is already in the map, so overlapping
      // pages fail here instead of silently overwriting an answer.
      EXPECT_TRUE(answered.emplace(detail->taskNo, detail->status->isOk()).second) << "task answered twice";
      if (detail->status->isOk()) {
        EXPECT_TRUE(detail->result);
      }
    }
    truncated = page->truncated;
    token = page->nextContinuationToken;
    // Ends the test if truncated is never cleared: five tasks in pages of two need three pages,
    // and a fourth would leave the loop through this assertion.
    ASSERT_LE(service.pagesServed, 3);
  }
  EXPECT_EQ(service.pagesServed, 3);
  ASSERT_EQ(answered.size(), tasks->size());
  // Task 1 is the one the service fails on purpose, and task 4 stands alone on the last page, so
  // both the mixed and the short page are covered.
  EXPECT_FALSE(answered.at(1));
  EXPECT_TRUE(answered.at(4));
}

TEST(MetaBatchJob, UnknownJobFailsThroughTheContext) {
  FakeBatchService service;
  BatchStoreOperation store(&service);
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  auto options = store.getBatchJobResultOptions(ctx);
  // The id is right and the list is not null, so the job type alone causes the refusal.
  options->setJobType(text(QvoBatchJobType::RENAME));
  options->setJobId(text(service.jobId));
  options->setTaskList(std::make_shared<QvoBatchJobTaskList>());
  auto call = store.getBatchJobResultCall(ctx, options);
  // The factory has already returned a real call; the failure reaches the context only now.
  call->execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_FOUND);
  EXPECT_EQ(call->getResult(), nullptr);
  // The other batch operations keep their refusing defaults.
  auto refused = std::make_shared<QvoStoreHandleCtx>();
  EXPECT_EQ(store.removeBatchCall(refused, store.removeBatchOptions(refused)), nullptr);
  EXPECT_EQ(*refused->getErrMsg(), "current store not support remove batch yet.");
}

}  // namespace
