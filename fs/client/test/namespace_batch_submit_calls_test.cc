// Batch submissions of file statuses, listings, removals and renames end to end against the fake
// service: the checked tasks it receives (flags kept), the jobs it ran on its namespace, the later
// pages by kind, refused tasks that stop the submission, one token across a resend, log lines.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_namespace_records.h"
#include "core/meta/call/qvfs_batch_job_calls.h"
#include "core/qvo_batch.h"
#include "namespace_calls.h"
#include "testing/log_capture.h"

namespace nsbatchsubmit {

using nscalls::CallFixture;
using nscalls::msg;
using nscalls::NamespaceLogEntry;
using nscalls::Params;
using nscalls::str;
using nscalls::Verbosity;

using qvo::testing::FakeFault;
using qvo::testing::LogCapture;
using qvo::testing::NamespaceReplyFault;

// Returns the first value stored under the name, or a marker text when there is none, so a
// comparison against an expected value fails readably instead of throwing. Two entries that both
// lack the parameter compare equal, so a test that compares two lookups also has to pin one of
// them by itself.
std::string param(const NamespaceLogEntry& e, const std::string& name) {
  for (const auto& [n, v] : e.parameters) {
    if (n == name) return v;
  }
  return "<absent>";
}

// The tree is laid out so that each operation has its own case. /a holds f1 and sub, so it lists
// two entries and cannot be removed without recursion. /b is empty, so it can be removed without
// recursion or take a renamed file. /c and /r hold one file each, for the recursive removal and
// the rename. The files are put straight into the namespace, so no request is logged before a test
// makes its first call.
struct NamespaceBatchSubmitCalls : CallFixture {
  // The context that a test's submissions share. Each execute leaves its outcome here, so a test
  // has to check it before it runs the next call on the same context.
  std::shared_ptr<QvfsStoreHandleCtx> c = ctx();
  void SetUp() override {
    ns.putFile("bucket", "/a/f1", 5);
    ns.putFile("bucket", "/a/sub/g", 7);
    ns.putDirectory("bucket", "/b");
    ns.putFile("bucket", "/c/x", 1);
    ns.putFile("bucket", "/r/old", 3);
  }
  // The details of the first page and of every later page, fetched by the job's kind.
  template <class Result>
  auto allDetails(const std::shared_ptr<Result>& first, QvfsBatchJobType type) {
    // The result keeps its details in a shared pointer to a vector, and element_type names that
    // vector. The function therefore returns the details by value, whatever their kind.
    typename decltype(Result::resultList)::element_type out;
    EXPECT_NE(first, nullptr);
    // A fatal assertion cannot be used in a function that returns a value, so the null case is
    // recorded as a failure above and then left by hand with an empty list.
    if (first == nullptr) return out;
    auto add = [&out](const std::shared_ptr<Result>& page) {
      // A page without a list counts as a page with no entries.
      if (page->resultList) out.insert(out.end(), page->resultList->begin(), page->resultList->end());
    };
    add(first);
    auto token = first->nextContinuationToken;
    bool truncated = first->truncated;
    // The cap turns a service that keeps answering "truncated" into a failed expectation after the
    // loop instead of an endless test. With pages of 2, the first page and ten polls cover 22
    // tasks.
    for (int pages = 0; truncated && pages < 10; ++pages) {
      // Polls use their own context so that the fixture's one still holds the outcome of the
      // submission.
      auto local = ctx();
      QvfsGetBatchJobResultInnerCall poll(options());
      poll.setJobType(type);
      poll.setJobId(first->jobId);
      poll.setContinuationToken(token);
      poll.execute(local);
      EXPECT_TRUE(local->isOk()) << msg(local);
      // The poll hands back a base result. The cast gives null when the kind asked for does not
      // produce a Result, so the type argument and the job type must belong together.
      auto page = std::dynamic_pointer_cast<Result>(poll.getResult());
      EXPECT_NE(page, nullptr);
      // Leaving here keeps the truncated flag set, so the check after the loop also reports that
      // the list is incomplete.
      if (!local->isOk() || page == nullptr) break;
      add(page);
      token = page->nextContinuationToken;
      truncated = page->truncated;
    }
    EXPECT_FALSE(truncated);
    return out;
  }
  // Reads the task list as the service logged it, still percent-encoded. It expects exactly one
  // submission of the type, so it has to be called before a test submits a second one. Polls are
  // logged under another type and do not disturb the count.
  std::string submittedTasks(const std::string& type) {
    auto log = ns.logOfType(0, type);
    EXPECT_EQ(log.size(), 1u);
    return log.empty() ? "" : param(log.back(), "taskList");
  }
};

// A task without a status counts as done. Tests that expect a task to fail therefore assert first
// that its status is not null.
bool ok(const std::shared_ptr<QvoStatus>& status) { return status == nullptr || status->isOk(); }

TEST_F(NamespaceBatchSubmitCalls, FileInfoBatchStatusesEveryTaskInItsCheckedForm) {
  QvfsGetFileInfoBatchInnerCall call(options());
  EXPECT_EQ(call.getResult(), nullptr);
  // One path with a doubled slash, one with a dot segment and a trailing slash, and one that does
  // not exist. The first two have to arrive as /a/f1 and /a/sub.
  for (auto p : {"/a//f1", "/a/./sub/", "/none"}) call.addTask(str(p));
  call.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(submittedTasks("getFileInfoBatch"),
            "<task><path>%2Fa%2Ff1</path></task><task><path>%2Fa%2Fsub</path></task><task><path>%2Fnone</path></task>");
  // Pages of 2: the third answer comes from a poll of kind GET_FILE_INFO.
  EXPECT_TRUE(call.getResult()->truncated);
  auto details = allDetails(call.getResult(), QvfsBatchJobType_GET_FILE_INFO);
  // Three tasks at two a page leave one for a single poll, so entry 0 of the log is that poll.
  EXPECT_EQ(param(ns.logOfType(0, "getBatchJobResult").at(0), "jobType"), "GET_FILE_INFO");
  ASSERT_EQ(details.size(), 3u);
  ASSERT_TRUE(ok(details[0]->status));
  ASSERT_NE(details[0]->fileStatus, nullptr);
  // Details are expected in the order of the tasks, across the page break too: 5 is the length of
  // f1, the first task.
  EXPECT_EQ(details[0]->fileStatus->getLen(), 5);
  ASSERT_TRUE(ok(details[1]->status));
  ASSERT_NE(details[1]->fileStatus, nullptr);
  EXPECT_TRUE(details[1]->fileStatus->isDir());
  ASSERT_NE(details[2]->status, nullptr);
  // The missing path fails its own task only. The call as a whole was ok, so callers have to look
  // at each detail's status.
  EXPECT_FALSE(details[2]->status->isOk());
  EXPECT_EQ(details[2]->fileStatus, nullptr);
}

TEST_F(NamespaceBatchSubmitCalls, ListDirectoryBatchKeepsEachNeedLocation) {
  QvfsListDirectoryBatchInnerCall call(options());
  call.addTask(str("/a/"), true);
  call.addTask(str("/b//"), false);
  call.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(submittedTasks("listDirectoryBatch"),
            "<task><path>%2Fa</path><needLocation>true</needLocation></task>"
            "<task><path>%2Fb</path><needLocation>false</needLocation></task>");
  ASSERT_EQ(call.getRequest()->getTaskList()->size(), 2u);
  // The flags are read back from the request after the call ran, because checking the paths must
  // not reset the other fields of a task.
  EXPECT_TRUE(call.getRequest()->getTaskList()->at(0)->getNeedLocation());
  EXPECT_FALSE(call.getRequest()->getTaskList()->at(1)->getNeedLocation());
  auto details = allDetails(call.getResult(), QvfsBatchJobType_LIST_DIRECTORY);
  ASSERT_EQ(details.size(), 2u);
  ASSERT_TRUE(ok(details[0]->status));
  ASSERT_NE(details[0]->fileStatuses, nullptr);
  EXPECT_EQ(details[0]->fileStatuses->size(), 2u);  // f1 and sub
  ASSERT_TRUE(ok(details[1]->status));
  // An empty directory may come back as no list or as an empty one, and both are accepted.
  EXPECT_TRUE(details[1]->fileStatuses == nullptr || details[1]->fileStatuses->empty());
}

TEST_F(NamespaceBatchSubmitCalls, RemoveBatchKeepsEachRecursiveFlag) {
  QvfsRemoveBatchInnerCall call(options());
  call.addTask(str("/c/"), true);
  // The trailing dot segment is dropped, so this task aims at /a itself, which is not empty.
  call.addTask(str("/a/."), false);
  call.addTask(str("/b"), false);
  call.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(submittedTasks("removeBatch"),
            "<task><path>%2Fc</path><recursive>true</recursive></task>"
            "<task><path>%2Fa</path><recursive>false</recursive></task>"
            "<task><path>%2Fb</path><recursive>false</recursive></task>");
  // The non-empty /a without recursion is the one the service refused.
  EXPECT_FALSE(ns.exists("bucket", "/c"));
  EXPECT_TRUE(ns.exists("bucket", "/a/f1"));
  // This removal also went without recursion. It succeeds because /b is empty, and it shows that
  // the refused task before it did not stop the job.
  EXPECT_FALSE(ns.exists("bucket", "/b"));
  auto details = allDetails(call.getResult(), QvfsBatchJobType_REMOVE);
  ASSERT_EQ(details.size(), 3u);
  EXPECT_TRUE(ok(details[0]->status));
  EXPECT_TRUE(details[0]->result);
  ASSERT_NE(details[1]->status, nullptr);
  EXPECT_FALSE(details[1]->status->isOk());
  EXPECT_TRUE(ok(details[2]->status));
}

TEST_F(NamespaceBatchSubmitCalls, RenameBatchSendsBothPathsChecked) {
  QvfsRenameBatchInnerCall call(options());
  // Source and destination are normalised separately: the dot segment goes from the first, the
  // doubled and trailing slashes from the second, giving /r/old and /r/new.
  call.addTask(str("/r/./old"), str("/r//new/"));
  call.addTask(str("/a/f1"), str("/b/f1"));
  call.execute(c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_EQ(submittedTasks("renameBatch"),
            "<task><source>%2Fr%2Fold</source><destination>%2Fr%2Fnew</destination></task>"
            "<task><source>%2Fa%2Ff1</source><destination>%2Fb%2Ff1</destination></task>");
  EXPECT_TRUE(ns.exists("bucket", "/r/new"));
  EXPECT_FALSE(ns.exists("bucket", "/r/old"));
  EXPECT_TRUE(ns.exists("bucket", "/b/f1"));
  auto details = allDetails(call.getResult(), QvfsBatchJobType_RENAME);
  ASSERT_EQ(details.size(), 2u);
  // Both a good status and a true result are needed, since the status tells whether the task ran
  // and the result carries its answer.
  for (const auto& d : details) {
    EXPECT_TRUE(ok(d->status));
    EXPECT_TRUE(d->result);
  }
}

// ---- a refused task: nothing sent, the list as it was

struct RefusalRow {
  // Also becomes the test's name, so it has to be unique in the table and made of letters, digits
  // and underscores.
  std::string name;
  std::function<std::shared_ptr<QvfsHttpBaseCall>(NamespaceBatchSubmitCalls&)> run;  // runs the call on f.c
  std::string warning;                                                  // logged
  std::string absent;                                                   // not logged ("" for none)
};

// Builds the call on the heap and returns it after execution, so a row can look at the request's
// task list once the call has been refused. The outcome goes to the fixture's context, where the
// shared test body reads it.
template <class Call>
std::shared_ptr<Call> runTasks(NamespaceBatchSubmitCalls& f, const std::function<void(Call&)>& add) {
  auto call = std::make_shared<Call>(f.options());
  add(*call);
  call->execute(f.c);
  return call;
}

// The test framework finds this function through the row's namespace and prints the name in place
// of the row's raw bytes.
void PrintTo(const RefusalRow& row, std::ostream* os) { *os << row.name; }

class NamespaceBatchRefusal : public NamespaceBatchSubmitCalls, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(NamespaceBatchRefusal, StopsBeforeSending) {
  const RefusalRow& row = GetParam();
  LogCapture capture;
  // At verbosity 0 the refusal still has to show up, so it must be logged as a warning and not as
  // a verbose line.
  Verbosity verbosity(0);
  auto call = row.run(*this);
  EXPECT_EQ(c->getErrCode(), 4120) << msg(c);
  EXPECT_EQ(sent(), 0u);
  EXPECT_TRUE(capture.contains(row.warning)) << capture.text();
  if (!row.absent.empty()) {
    EXPECT_FALSE(capture.contains(row.absent)) << capture.text();
  }
  // These two files are what the remove and rename rows aim at, so their presence confirms that no
  // part of the batch was applied.
  EXPECT_TRUE(ns.exists("bucket", "/r/old"));
  EXPECT_TRUE(ns.exists("bucket", "/c/x"));
}

const RefusalRow kRefusals[] = {
    {"FileInfoSecondTask",
     [](NamespaceBatchSubmitCalls& f) {
       auto call = runTasks<QvfsGetFileInfoBatchInnerCall>(f, [](auto& c) {
         c.addTask(str("/a//f1"));
         c.addTask(str("rel"));
       });
       // The first task passed its check before the second was refused. It would read /a/f1 here
       // if checked paths were written back one by one instead of after the whole list had passed.
       EXPECT_EQ(*call->getRequest()->getTaskList()->at(0)->getPath(), "/a//f1");
       EXPECT_EQ(call->getResult(), nullptr);
       return call;
     },
     "Failed to checkSrcPath", ""},
    {"ListSecondTaskFlagsKept",
     [](NamespaceBatchSubmitCalls& f) {
       auto call = runTasks<QvfsListDirectoryBatchInnerCall>(f, [](auto& c) {
         c.addTask(str("/a//"), true);
         c.addTask(str("a"), false);
       });
       const auto& tasks = *call->getRequest()->getTaskList();
       EXPECT_EQ(*tasks.at(0)->getPath(), "/a//");
       EXPECT_TRUE(tasks.at(0)->getNeedLocation());
       return call;
     },
     "Failed to checkSrcPath", ""},
    {"RemoveFirstTask",
     [](NamespaceBatchSubmitCalls& f) {
       auto call = runTasks<QvfsRemoveBatchInnerCall>(f, [](auto& c) {
         c.addTask(str("c/x"), true);
         c.addTask(str("/c"), true);
       });
       const auto& tasks = *call->getRequest()->getTaskList();
       EXPECT_EQ(*tasks.at(0)->getPath(), "c/x");
       // The task after the refused one keeps its flag as well.
       EXPECT_TRUE(tasks.at(1)->getRecursive());
       return call;
     },
     "Failed to checkSrcPath", ""},
    {"RenameOldPathLeavesTheNewOneUnchecked",
     [](NamespaceBatchSubmitCalls& f) {
       // Both paths are relative, but the old one is checked first and ends the call, so no
       // warning about the destination may appear.
       auto call = runTasks<QvfsRenameBatchInnerCall>(f, [](auto& c) { c.addTask(str("r/old"), str("rel")); });
       EXPECT_EQ(*call->getRequest()->getTaskList()->at(0)->getOldPath(), "r/old");
       return call;
     },
     "Failed to checkSrcPath", "Failed to checkDstPath"},
    {"RenameNewPath",
     [](NamespaceBatchSubmitCalls& f) {
       // The first task is good and the second fails only at its new path. This covers a refusal
       // after several checks have already passed.
       auto call = runTasks<QvfsRenameBatchInnerCall>(f, [](auto& c) {
         c.addTask(str("/a/f1"), str("/b/f1"));
         c.addTask(str("/r//old"), str("r/new"));
       });
       const auto& tasks = *call->getRequest()->getTaskList();
       EXPECT_EQ(*tasks.at(1)->getOldPath(), "/r//old");
       EXPECT_EQ(*tasks.at(1)->getNewPath(), "r/new");
       // The valid first task was not carried out by itself: a batch goes out whole or not at all.
       EXPECT_TRUE(f.ns.exists("bucket", "/a/f1"));
       return call;
     },
     "Failed to checkDstPath", "Failed to checkSrcPath"},
};

INSTANTIATE_TEST_SUITE_P(Tasks, NamespaceBatchRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return info.param.name; });

TEST_F(NamespaceBatchSubmitCalls, EmptyPathIsOnlyLoggedAndSentAsGiven) {
  LogCapture capture;
  Verbosity verbosity(0);
  QvfsRenameBatchInnerCall call(options());
  call.addTask(str("/r/old"), str(""));
  call.execute(c);
  EXPECT_TRUE(capture.contains("path is empty, shouldn't be here.")) << capture.text();
  EXPECT_EQ(sent(), 1u);
  // The empty destination leaves its element out of the task altogether, so the service sees a
  // source alone.
  EXPECT_EQ(param(last(), "taskList"), "<task><source>%2Fr%2Fold</source></task>");
  // The service refused the task, not the job.
  ASSERT_TRUE(c->isOk()) << msg(c);
  auto details = allDetails(call.getResult(), QvfsBatchJobType_RENAME);
  ASSERT_EQ(details.size(), 1u);
  ASSERT_NE(details[0]->status, nullptr);
  EXPECT_FALSE(details[0]->status->isOk());
  EXPECT_TRUE(ns.exists("bucket", "/r/old"));
}

// ---- one submission, one job: the token across a resend, the caller's token, log lines

struct KindRow {
  std::string name;
  std::string requestType;
  std::string word;  // the log lines' operation word
  // Makes a call with its tasks; `token` replaces the call's own when not null.
  std::function<std::shared_ptr<QvfsHttpBaseCall>(NamespaceBatchSubmitCalls&, int32_t retries, QvoSharedString token)> make;
  std::function<void(QvfsHttpBaseCall&, const std::shared_ptr<QvfsStoreHandleCtx>&)> execute;
  // This function and execute cast the call back to the row's own type, so they may only be given
  // a call made by the same row.
  std::function<std::shared_ptr<QvoBatchJobResult>(QvfsHttpBaseCall&)> result;
  // Checks that the job ran once, given the first submission's result.
  std::function<void(NamespaceBatchSubmitCalls&, const std::shared_ptr<QvoBatchJobResult>&)> applied;
};

// Every task of the job succeeded: a second run would have found its path gone.
template <class Result>
void expectAllDone(NamespaceBatchSubmitCalls& f, const std::shared_ptr<QvoBatchJobResult>& first, QvfsBatchJobType type) {
  // If the result is of another kind, the cast gives null and allDetails reports it and returns an
  // empty list, which then fails the next check too. The details need a result member, so this is
  // used for removals and renames and not for the two reading kinds.
  auto details = f.allDetails(std::dynamic_pointer_cast<Result>(first), type);
  EXPECT_FALSE(details.empty());
  for (const auto& d : details) {
    EXPECT_TRUE(ok(d->status));
    EXPECT_TRUE(d->result);
  }
}

template <class Call>
KindRow kindRow(std::string name, std::string requestType, std::string word, std::function<void(Call&)> add,
                std::function<void(NamespaceBatchSubmitCalls&, const std::shared_ptr<QvoBatchJobResult>&)> applied) {
  // Wraps one concrete call type in functions over the base class, so a single test body can run
  // for all four kinds. The task-adding function is copied into the maker because the maker runs
  // several times per test, each time on a new call.
  return KindRow{
      std::move(name), std::move(requestType), std::move(word),
      [add](NamespaceBatchSubmitCalls& f, int32_t retries, QvoSharedString token) {
        auto call = std::make_shared<Call>(f.options(retries));
        add(*call);
        // A null token leaves the one the call made for itself.
        if (token) call->setRequestToken(token);
        return std::shared_ptr<QvfsHttpBaseCall>(call);
      },
      [](QvfsHttpBaseCall& call, const std::shared_ptr<QvfsStoreHandleCtx>& ctx) { static_cast<Call&>(call).execute(ctx); },
      [](QvfsHttpBaseCall& call) -> std::shared_ptr<QvoBatchJobResult> { return static_cast<Call&>(call).getResult(); },
      std::move(applied)};
}

void PrintTo(const KindRow& row, std::ostream* os) { *os << row.name; }

class NamespaceBatchKind : public NamespaceBatchSubmitCalls, public ::testing::WithParamInterface<KindRow> {};

TEST_P(NamespaceBatchKind, OneTokenAcrossAResend) {
  const KindRow& row = GetParam();
  // The reply to the first submission is lost after the service ran the job.
  ns.addTransportFaults(row.requestType, {FakeFault::resetAfterHandling()});
  auto call = row.make(*this, 3, nullptr);
  row.execute(*call, c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  const auto submissions = ns.logOfType(0, row.requestType);
  // The fault is used up by the first submission, so the resend goes through and the three allowed
  // retries are not exhausted.
  ASSERT_EQ(submissions.size(), 2u);
  const std::string token = param(submissions[0], "requestToken");
  // The length check also proves that the parameter was there, since the marker for a missing one
  // has only 8 characters. Without it the comparison below could pass on two missing tokens.
  EXPECT_EQ(token.size(), 36u) << token;
  EXPECT_EQ(param(submissions[1], "requestToken"), token);
  EXPECT_EQ(submissions[1].attempt, 2);
  EXPECT_EQ(param(submissions[1], "taskList"), param(submissions[0], "taskList"));
  auto first = row.result(*call);
  ASSERT_NE(first, nullptr);
  // This has to run before the new submission below, which for a removal or rename would work on
  // paths that are already gone.
  row.applied(*this, first);

  // A second call object given the same token names the same job; its own token a new one.
  auto same = row.make(*this, 0, str(token));
  row.execute(*same, c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  ASSERT_NE(row.result(*same), nullptr);
  // Equal job ids show that the service recognised the token and answered with the job it already
  // had.
  EXPECT_EQ(*row.result(*same)->jobId, *first->jobId);
  auto fresh = row.make(*this, 0, nullptr);
  row.execute(*fresh, c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_NE(param(last(), "requestToken"), token);
  // Only the job id is compared. The repeated removal or rename may fail its task, but it still
  // gets a job of its own.
  EXPECT_NE(*row.result(*fresh)->jobId, *first->jobId);
}

TEST_P(NamespaceBatchKind, LogLines) {
  const KindRow& row = GetParam();
  LogCapture capture;
  Verbosity verbosity(3);
  auto call = row.make(*this, 0, nullptr);
  row.execute(*call, c);
  ASSERT_TRUE(c->isOk()) << msg(c);
  EXPECT_TRUE(capture.contains(row.word + " with taskList size 1 from bucket bucket")) << capture.text();
  EXPECT_TRUE(capture.contains("] Successfully " + row.word + " from bucket bucket dur ")) << capture.text();

  // Added after the first call, so that call succeeds and only the next submission meets the
  // fault.
  ns.addReplyFaults(row.requestType, {NamespaceReplyFault::errCode(30018, "Permission+denied")});
  auto refused = row.make(*this, 0, nullptr);
  row.execute(*refused, c);
  EXPECT_EQ(c->getErrCode(), 5002) << msg(c);
  // The code 30018 from the service arrives as 5002 in the context, and no partial result is left
  // on the call.
  EXPECT_EQ(row.result(*refused), nullptr);
  EXPECT_TRUE(capture.contains("] Failed to NS META " + row.word + " from bucket bucket, errorCode: 5002")) << capture.text();
}

// Each row adds a single task, which the expected "taskList size 1" relies on. The two reading
// kinds pass an empty check because running them twice leaves no trace in the namespace.
const KindRow kKinds[] = {
    kindRow<QvfsGetFileInfoBatchInnerCall>(
        "FileInfo", "getFileInfoBatch", "GetFileInfoBatch", [](auto& c) { c.addTask(str("/a/f1")); },
        [](NamespaceBatchSubmitCalls&, const std::shared_ptr<QvoBatchJobResult>&) {}),
    kindRow<QvfsListDirectoryBatchInnerCall>(
        "ListDirectory", "listDirectoryBatch", "ListDirectoryBatch", [](auto& c) { c.addTask(str("/a"), false); },
        [](NamespaceBatchSubmitCalls&, const std::shared_ptr<QvoBatchJobResult>&) {}),
    kindRow<QvfsRemoveBatchInnerCall>(
        "Remove", "removeBatch", "RemoveBatch", [](auto& c) { c.addTask(str("/c"), true); },
        [](NamespaceBatchSubmitCalls& f, const std::shared_ptr<QvoBatchJobResult>& first) {
          // Only the directory /c was named in the task; its file goes with it because the
          // recursive flag is set.
          EXPECT_FALSE(f.ns.exists("bucket", "/c/x"));
          expectAllDone<QvoRemoveBatchResult>(f, first, QvfsBatchJobType_REMOVE);
        }),
    kindRow<QvfsRenameBatchInnerCall>(
        "Rename", "renameBatch", "RenameBatch", [](auto& c) { c.addTask(str("/r/old"), str("/r/new")); },
        [](NamespaceBatchSubmitCalls& f, const std::shared_ptr<QvoBatchJobResult>& first) {
          EXPECT_TRUE(f.ns.exists("bucket", "/r/new"));
          expectAllDone<QvoRenameBatchResult>(f, first, QvfsBatchJobType_RENAME);
        }),
};

INSTANTIATE_TEST_SUITE_P(Kinds, NamespaceBatchKind, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return info.param.name; });

}  // namespace nsbatchsubmit
