// Batch jobs of the file-system store against the fake namespace service: submissions (the task
// rules, the request token, the pages' conversion) and the poll of result pages (its checks in
// order, the tasks a page mentions resolved again, a walk that must make progress).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ccapi/meta/qvfs_list_dir_batch_call.h"
#include "ccapi/qvfs_file_status.h"
#include "core/qvo_batch.h"
#include "core/qvo_path.h"
#include "front_attr_fixture.h"

namespace nsfront {

namespace {

enum class Kind { kStatus, kListing, kSummary };

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::kStatus:
      return "getFileStatusBatch";
    case Kind::kListing:
      return "listDirBatch";
    case Kind::kSummary:
      return "getContentSummaryBatch";
  }
  return "";
}

// A task-list handle as a host linking against the record types builds it.
template <typename H, typename List>
H batchTasksHandle(const std::shared_ptr<List>& list) {
  return reinterpret_cast<H>(new std::shared_ptr<List>(list));
}
template <typename List, typename H>
void freeBatchTasks(H handle) {
  delete reinterpret_cast<std::shared_ptr<List>*>(handle);
}
template <typename Result>
std::shared_ptr<Result> batchResultOf(void* handle) {
  if (handle == nullptr) return nullptr;
  auto* held = reinterpret_cast<std::shared_ptr<Result>*>(handle);
  std::shared_ptr<Result> out = *held;
  delete held;
  return out;
}

// "<taskNo>:<code>[:<path> <size>]" per entry of a status page.
std::string statusEntries(const std::shared_ptr<QvoGetFileStatusBatchResult>& page) {
  if (page == nullptr) return "null";
  std::string out;
  for (const auto& d : *page->resultList) {
    out += (out.empty() ? "" : ", ") + std::to_string(d->taskNo) + ":" +
           std::to_string(d->status ? d->status->getErrCode() : -1);
    if (d->fileStatus) out += ":" + d->fileStatus->path->toPrintable() + " " +
                              std::to_string(d->fileStatus->length);
  }
  return out;
}

// The job fields of a page.
std::string jobFields(const std::shared_ptr<QvoBatchJobResult>& page) {
  if (page == nullptr) return "null";
  return QvoStrUtil::toStrAllowingEmtpy(page->state) + " next " +
         QvoStrUtil::toStrAllowingEmtpy(page->nextContinuationToken) + (page->truncated ? " truncated" : "");
}

std::shared_ptr<QvoGetFileStatusBatchTaskList> statusTasks(const std::vector<std::string>& paths) {
  auto tasks = std::make_shared<QvoGetFileStatusBatchTaskList>();
  for (const auto& p : paths) tasks->push_back(std::make_shared<QvoGetFileStatusBatchTask>(str(p)));
  return tasks;
}

}  // namespace

class NsAttrBatchTest : public NsAttrFixture {
 protected:
  void SetUp() override {
    NsAttrFixture::SetUp();
    direct = directStore();
    meta = metaOf(direct);
  }

  // A submission of `kind` on the store itself; the result (null for none) and the context.
  std::pair<std::shared_ptr<QvoBatchJobResult>, std::shared_ptr<QvoStoreHandleCtx>> submit(
      Kind kind, const std::optional<std::vector<std::string>>& paths,
      const std::optional<std::string>& token = std::nullopt) {
    auto c = freshCtx(direct);
    const auto setUp = [&](auto& o, auto list, auto makeTask) {
      if (paths) {
        for (const auto& p : *paths) list->push_back(makeTask(str(p)));
        o->setTaskList(list);
      }
      if (token) o->setString("QVO_BATCH_JOB_REQUEST_TOKEN", *token);
    };
    switch (kind) {
      case Kind::kStatus: {
        auto o = meta->getFileStatusBatchOptions(c);
        setUp(o, std::make_shared<QvoGetFileStatusBatchTaskList>(),
              [](auto p) { return std::make_shared<QvoGetFileStatusBatchTask>(p); });
        auto call = meta->getFileStatusBatchCall(c, o);
        direct->perform(c, call);
        return {call->getResult(), c};
      }
      case Kind::kListing: {
        auto o = meta->listDirBatchOptions(c);
        setUp(o, std::make_shared<QvoListDirBatchTaskList>(),
              [](auto p) { return std::make_shared<QvoListDirBatchTask>(p, false); });
        auto call = meta->listDirBatchCall(c, o);
        direct->perform(c, call);
        return {call->getResult(), c};
      }
      case Kind::kSummary: {
        auto o = meta->getContentSummaryBatchOptions(c);
        setUp(o, std::make_shared<QvoGetContentSummaryBatchTaskList>(),
              [](auto p) { return std::make_shared<QvoGetContentSummaryBatchTask>(p); });
        auto call = meta->getContentSummaryBatchCall(c, o);
        direct->perform(c, call);
        return {call->getResult(), c};
      }
    }
    return {nullptr, c};
  }

  // A poll on the store itself.
  std::pair<std::shared_ptr<QvoBatchJobResult>, std::shared_ptr<QvoStoreHandleCtx>> poll(
      const char* type, const char* id, const char* token, const QvoBatchJobTaskListPtr& tasks) {
    auto c = freshCtx(direct);
    auto o = meta->getBatchJobResultOptions(c);
    o->setPath(str("/"));
    if (type != nullptr) o->setJobType(str(type));
    if (id != nullptr) o->setJobId(str(id));
    if (token != nullptr) o->setContinuationToken(str(token));
    o->setTaskList(tasks);
    auto call = meta->getBatchJobResultCall(c, o);
    direct->perform(c, call);
    return {call->getResult(), c};
  }

  static std::string messageOf(const std::shared_ptr<QvoStoreHandleCtx>& c) {
    return QvoStrUtil::toStrAllowingEmtpy(c->getErrMsg());
  }
  static bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
  }

  std::string requestTokenSent() const {
    for (const auto& entry : ns.log(0)) {
      for (const auto& [k, v] : entry.parameters) {
        if (k == "requestToken") return v;
      }
    }
    return "<none>";
  }

  std::shared_ptr<QvfsStoreSystem> direct;
  std::shared_ptr<QvoMetaOperation> meta;
};

// The submission's own checks, for each kind of job, in order: a task list, every task resolving,
// one namespace for all tasks (the first that names one), and then that namespace being the
// store's; each refused with one WARNING holding the message and nothing sent.
TEST_F(NsAttrBatchTest, SubmissionRulesRefuseBeforeAnythingIsSent) {
  struct Row {
    std::string name;
    std::optional<std::vector<std::string>> tasks;
    int code;
    std::string ending;
  } rows[] = {
      {"no task list", std::nullopt, 4120, "Invalid argument: Empty task list"},
      {"empty task list", std::vector<std::string>{}, 4120, "Invalid argument: Empty task list"},
      {"a task without a path", std::vector<std::string>{"/d/f", ""}, 4120, "Empty path"},
      {"two namespaces", std::vector<std::string>{"/d/f", "wyke://other/x"}, 4120,
       "All path must belong to the same bucket."},
      {"another namespace first", std::vector<std::string>{"wyke://other/x", "/d/f"}, 4120,
       "All path must belong to the same bucket."},
      {"a job in another namespace", std::vector<std::string>{"wyke://other/x", "wyke://other/y"}, 4131,
       "is not in the namespace of the store wyke://ns1/"},
      {"another scheme", std::vector<std::string>{"vos://ns1/d/f"}, 4131,
       "is not in the namespace of the store wyke://ns1/"},
  };
  for (Kind kind : {Kind::kStatus, Kind::kListing, Kind::kSummary}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(kindName(kind)) + ": " + row.name);
      LogCapture capture;
      auto [result, c] = submit(kind, row.tasks);
      EXPECT_EQ(c->getErrCode(), row.code) << messageOf(c);
      EXPECT_TRUE(endsWith(messageOf(c), row.ending)) << messageOf(c);
      EXPECT_EQ(result, nullptr);
      EXPECT_EQ(warnings(capture), 1) << capture.text();
      EXPECT_TRUE(capture.contains("warning " + messageOf(c))) << capture.text();
      EXPECT_TRUE(sentAll().empty());
    }
  }
  // A single task names the job's namespace; a whole URI of the store's own passes.
  auto [result, c] = submit(Kind::kStatus, std::vector<std::string>{"wyke://ns1/d/f", "/d/s"});
  EXPECT_TRUE(c->isOk()) << messageOf(c);
  EXPECT_EQ(sentTypes(), Requests{"getFileInfoBatch"});
}

// The request token: the caller's when the key is present (an empty one set empty, which the
// request leaves out and the service refuses), else one the call makes; one token names one job.
TEST_F(NsAttrBatchTest, RequestTokenFromTheOptions) {
  auto [noKey, c1] = submit(Kind::kStatus, std::vector<std::string>{"/d/f"});
  EXPECT_TRUE(c1->isOk()) << messageOf(c1);
  EXPECT_EQ(requestTokenSent().size(), 36u) << requestTokenSent();
  ns.clearLog();
  auto [named, c2] = submit(Kind::kStatus, std::vector<std::string>{"/d/f"}, "tok-7");
  EXPECT_EQ(requestTokenSent(), "tok-7");
  auto [again, c3] = submit(Kind::kStatus, std::vector<std::string>{"/d/f"}, "tok-7");
  ASSERT_NE(named, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(*named->jobId, *again->jobId);
  EXPECT_NE(*named->jobId, *noKey->jobId);
  ns.clearLog();
  auto [empty, c4] = submit(Kind::kStatus, std::vector<std::string>{"/d/f"}, "");
  // The namespace call leaves an empty token out of the request; the service wants one.
  EXPECT_EQ(requestTokenSent(), "<none>");
  EXPECT_EQ(sentTypes(), Requests{"getFileInfoBatch"});
  EXPECT_EQ(c4->getErrCode(), 4120) << messageOf(c4);
  EXPECT_EQ(empty, nullptr);
}

// A status job through the C interface: the first page as the submission's result (a failed task
// with its status only; a status without a path named by its task), the rest by the poll.
TEST_F(NsAttrBatchTest, StatusJobThroughTheCInterface) {
  auto s = ns.settings();
  s.statusFullPath = false;
  ns.setSettings(s);
  auto tasks = statusTasks({"wyke://ns1/d/f", "wyke://ns1/d/missing", "wyke://ns1/d"});
  auto handle = batchTasksHandle<qvo_get_file_status_batch_tasks_t>(tasks);
  auto first = batchResultOf<QvoGetFileStatusBatchResult>(qvo_getFileStatusBatch(ctx, handle, nullptr));
  ASSERT_NE(first, nullptr) << message();
  EXPECT_EQ(statusEntries(first), "0:0:wyke://ns1/d/f 5, 1:3001");
  EXPECT_EQ(jobFields(first), "SUCCESS next 2 truncated");
  EXPECT_EQ(sentAll(), Requests{"getFileInfoBatch taskList=<task><path>/d/f</path></task><task><path>/d/missing</path>"
                                "</task><task><path>/d</path></task>"});

  auto all = batchTasksHandle<qvo_batch_tasks_t>(std::make_shared<QvoBatchJobTaskList>(tasks->begin(), tasks->end()));
  // A page gives its statuses back under the paths their tasks were submitted with; without them
  // the poll fails (3005) and hands out no page.
  EXPECT_EQ(qvo_getBatchJobResult(ctx, "wyke://ns1/", "GET_FILE_INFO", first->jobId->c_str(), "2", all, nullptr),
            nullptr);
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 3005) << message();
  qvo_options_t submitted = qvo_createOptions();
  qvo_setOption(submitted, "QVO_BATCH_JOB_ORIGINAL_PATH_2", "wyke://ns1/d");
  auto next = batchResultOf<QvoGetFileStatusBatchResult>(
      qvo_getBatchJobResult(ctx, "wyke://ns1/", "GET_FILE_INFO", first->jobId->c_str(), "2", all, submitted));
  qvo_freeOptions(submitted);
  ASSERT_NE(next, nullptr) << message();
  EXPECT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << message();
  EXPECT_EQ(statusEntries(next), "2:0:wyke://ns1/d 0");
  EXPECT_EQ(jobFields(next), "SUCCESS next ");
  freeBatchTasks<QvoBatchJobTaskList>(all);
  freeBatchTasks<QvoGetFileStatusBatchTaskList>(handle);
}

// Listing and summary jobs reach the store through their exports as well.
TEST_F(NsAttrBatchTest, ListingAndSummaryJobsThroughTheCInterface) {
  auto listTasks = std::make_shared<QvoListDirBatchTaskList>();
  listTasks->push_back(std::make_shared<QvoListDirBatchTask>(str("wyke://ns1/d"), false));
  auto listHandle = batchTasksHandle<qvo_list_dir_batch_tasks_t>(listTasks);
  auto listing = batchResultOf<QvoListDirBatchResult>(qvo_listDirBatch(ctx, listHandle, nullptr));
  ASSERT_NE(listing, nullptr) << message();
  ASSERT_EQ(listing->resultList->size(), 1u);
  ASSERT_NE(listing->resultList->front()->fileStatuses, nullptr);
  EXPECT_EQ(listing->resultList->front()->fileStatuses->size(), 3u);
  freeBatchTasks<QvoListDirBatchTaskList>(listHandle);

  auto sumTasks = std::make_shared<QvoGetContentSummaryBatchTaskList>();
  sumTasks->push_back(std::make_shared<QvoGetContentSummaryBatchTask>(str("wyke://ns1/d")));
  auto sumHandle = batchTasksHandle<qvo_get_content_summary_batch_tasks_t>(sumTasks);
  auto summary =
      batchResultOf<QvoGetContentSummaryBatchResult>(qvo_getContentSummaryBatch(ctx, sumHandle, nullptr));
  ASSERT_NE(summary, nullptr) << message();
  ASSERT_EQ(summary->resultList->size(), 1u);
  ASSERT_NE(summary->resultList->front()->summary, nullptr);
  EXPECT_EQ(summary->resultList->front()->summary->getFileSize(), 5);
  freeBatchTasks<QvoGetContentSummaryBatchTaskList>(sumHandle);
  EXPECT_EQ(sentTypes(), (Requests{"listDirectoryBatch", "getContentSummaryBatch"}));
}

// A page naming a task at the count of tasks is refused: "Invalid taskNo <n>", no result.
TEST_F(NsAttrBatchTest, PageNamingATaskOutsideTheListIsRefused) {
  ns.setHandler("getFileInfoBatch", [](const auto&) {
    return std::optional(qvo::testing::NamespaceScriptedReply{
        200,
        "<?xml version=\"1.0\"?><response><state>RUNNING</state><jobId>j</jobId><nextContinuationToken>t"
        "</nextContinuationToken><truncated>true</truncated><resultList><resultDetail><taskNo>1</taskNo>"
        "<success>true</success><status><fileId>3</fileId><length>1</length><path>%2Fd%2Ff</path><permission>420"
        "</permission><hasAcl>false</hasAcl><owner>a</owner><ownerGroup>g</ownerGroup><mtime>1</mtime><atime>1</atime>"
        "<isDir>false</isDir><storagePolicy>0</storagePolicy><childNum>0</childNum><blockSize>1</blockSize>"
        "<replication>1</replication></status></resultDetail></resultList></response>",
        {}});
  });
  auto [result, c] = submit(Kind::kStatus, std::vector<std::string>{"/d/f"});
  EXPECT_EQ(c->getErrCode(), 4120);
  EXPECT_TRUE(endsWith(messageOf(c), "Invalid taskNo 1")) << messageOf(c);
  EXPECT_EQ(result, nullptr);
  ns.setHandler("getFileInfoBatch", {});
}

// Listings: every child named below its directory by the store's URL, "/" and the name below the
// root.
TEST_F(NsAttrBatchTest, ListingJobNamesChildrenBelowTheirDirectory) {
  auto s = ns.settings();
  s.batchPageSize = 10;
  ns.setSettings(s);
  auto [result, c] = submit(Kind::kListing, std::vector<std::string>{"/", "/d", "/d/missing"});
  ASSERT_TRUE(c->isOk()) << messageOf(c);
  auto page = std::dynamic_pointer_cast<QvoListDirBatchResult>(result);
  ASSERT_NE(page, nullptr);
  std::vector<std::string> seen;
  for (const auto& d : *page->resultList) {
    std::string line = std::to_string(d->taskNo) + ":" + std::to_string(d->status->getErrCode());
    if (d->fileStatuses) {
      for (const auto& f : *d->fileStatuses) line += " " + f->path->toPrintable();
    }
    seen.push_back(line);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"0:0 wyke://ns1/d wyke://ns1/ln",
                                            "1:0 wyke://ns1/d/f wyke://ns1/d/lf wyke://ns1/d/s", "2:3001"}));
}

// The join of a listed name to its directory.
TEST(NsAttrListingJoin, NameBelowItsDirectory) {
  struct Row {
    std::shared_ptr<std::string> parent;
    std::shared_ptr<std::string> name;
    std::string path;
  } rows[] = {
      {nullptr, str("x"), "/x"},     {str(""), str("x"), "/x"},   {str("/"), str("x"), "/x"},
      {str("/"), nullptr, "/"},      {str("/a"), str("x"), "/a/x"}, {str("/a"), str(""), "/a"},
      {str("/a"), nullptr, "/a"},
  };
  for (const auto& row : rows) {
    auto status = std::make_shared<QvfsFileStatus>();
    status->setPath(row.name);
    auto listed = QvfsListDirBatchCall::getDirectoryListing(
        row.parent, std::make_shared<std::vector<std::shared_ptr<QvfsFileStatus>>>(1, status));
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front(), status) << "the same record, rewritten";
    EXPECT_EQ(QvoStrUtil::toStrAllowingEmtpy(status->getPath()), row.path);
  }
  EXPECT_EQ(QvfsListDirBatchCall::getDirectoryListing(str("/a"), nullptr), nullptr);
}

// The poll: type (exact names), id and token checked in that order before anything is sent; a
// status page needs the task list, checks the kind of the tasks it mentions only and names its
// statuses by those tasks, resolved again; other kinds of page pass as they are.
TEST_F(NsAttrBatchTest, PollChecksInOrderAndResolvesTheMentionedTasks) {
  auto s = ns.settings();
  s.statusFullPath = false;
  ns.setSettings(s);
  auto [submitted, sc] = submit(Kind::kStatus, std::vector<std::string>{"/d/f", "/d/missing", "/d/s"});
  ASSERT_TRUE(sc->isOk()) << messageOf(sc);
  const std::string job = *submitted->jobId;
  auto summary = submit(Kind::kSummary, std::vector<std::string>{"/d", "/d/f", "/d/s"}).first;
  ASSERT_NE(summary, nullptr);
  const std::string summaryJob = *summary->jobId;
  ns.clearLog();

  const auto status = [](const char* p) -> std::shared_ptr<QvoBatchJobTask> {
    return std::make_shared<QvoGetFileStatusBatchTask>(str(p));
  };
  const auto listing = [](const char* p) -> std::shared_ptr<QvoBatchJobTask> {
    return std::make_shared<QvoListDirBatchTask>(str(p), false);
  };
  const auto tasks = [](std::vector<std::shared_ptr<QvoBatchJobTask>> t) {
    return std::make_shared<QvoBatchJobTaskList>(std::move(t));
  };
  const auto given = tasks({status("/d/f"), status("/d/missing"), status("/d/s")});
  struct Row {
    std::string name;
    const char* type;
    const char* id;
    const char* token;
    QvoBatchJobTaskListPtr tasks;
    int code;
    std::string outcome;  // the message's ending, or the page's entries
    bool sent;
  } rows[] = {
      {"nothing given", nullptr, nullptr, nullptr, given, 4120, "Job type is not provided.", false},
      {"empty type", "", "x", "2", given, 4120, "Job type is not provided.", false},
      {"type in lower case", "get_file_info", nullptr, nullptr, given, 4120, "Job type is unknown: get_file_info",
       false},
      {"unknown type", "COPY", "x", "2", given, 4120, "Job type is unknown: COPY", false},
      {"no id", "GET_FILE_INFO", "", nullptr, given, 4120, "Job id is not provided.", false},
      {"no token", "GET_FILE_INFO", job.c_str(), nullptr, given, 4120, "Continuation token is not provided.", false},
      {"empty token", "GET_FILE_INFO", job.c_str(), "", given, 4120, "Continuation token is not provided.", false},
      {"no task list", "GET_FILE_INFO", job.c_str(), "2", nullptr, 4120, "Task list is not provided.", true},
      {"empty task list", "GET_FILE_INFO", job.c_str(), "2", tasks({}), 4120, "Invalid taskNo 2", true},
      {"mentioned task of another kind", "GET_FILE_INFO", job.c_str(), "2",
       tasks({status("/d/f"), status("/d/missing"), listing("/d/s")}), 4120, "Task type mismatch", true},
      {"unmentioned tasks of another kind", "GET_FILE_INFO", job.c_str(), "2",
       tasks({listing("/d/f"), nullptr, status("/d/s")}), 0, "2:0:wyke://ns1/d/s 0", true},
      {"tasks resolved again", "GET_FILE_INFO", job.c_str(), "2",
       tasks({status("/d/f"), status("/d/missing"), status("wyke://ns1/ln/../d/s")}), 0, "2:0:wyke://ns1/d/s 0", true},
      {"mentioned task not resolving", "GET_FILE_INFO", job.c_str(), "2",
       tasks({status("/d/f"), status("/d/missing"), status("")}), 4120, "Empty path", true},
      {"another job's type", "REMOVE", job.c_str(), "2", given, 4120, "is not of type REMOVE", true},
      {"summary page as it is", "GET_CONTENT_SUMMARY", summaryJob.c_str(), "2", nullptr, 0, "summary 2", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ns.clearLog();
    LogCapture capture;
    auto [page, c] = poll(row.type, row.id, row.token, row.tasks);
    EXPECT_EQ(c->getErrCode(), row.code) << messageOf(c);
    EXPECT_EQ(sentTypes().size(), row.sent ? 1u : 0u);
    if (row.code != 0) {
      EXPECT_NE(messageOf(c).find(row.outcome), std::string::npos) << messageOf(c);
      EXPECT_EQ(page, nullptr);
      continue;
    }
    if (auto statuses = std::dynamic_pointer_cast<QvoGetFileStatusBatchResult>(page)) {
      EXPECT_EQ(statusEntries(statuses), row.outcome);
    } else if (auto summaries = std::dynamic_pointer_cast<QvoGetContentSummaryBatchResult>(page)) {
      ASSERT_EQ(summaries->resultList->size(), 1u);
      EXPECT_EQ("summary " + std::to_string(summaries->resultList->front()->taskNo), row.outcome);
    } else {
      ADD_FAILURE() << "a page of another kind";
    }
  }
}

// A batch request is sent once: a link on the way (4133) or any other failure ends it, for the
// submission and for the poll alike.
TEST_F(NsAttrBatchTest, BatchRequestsAreNeverRetried) {
  struct Row {
    std::string name;
    int fault;
    int code;
  } rows[] = {{"link on the way", 30019, 4133}, {"not found", 30001, 3001}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ns.clearLog();
    ns.addReplyFaults("getFileInfoBatch", {NamespaceReplyFault::errCode(row.fault, "x")});
    auto [submitted, c] = submit(Kind::kStatus, std::vector<std::string>{"/ln/f"});
    EXPECT_EQ(c->getErrCode(), row.code) << messageOf(c);
    EXPECT_EQ(submitted, nullptr);
    ns.addReplyFaults("getBatchJobResult", {NamespaceReplyFault::errCode(row.fault, "x")});
    auto [page, pc] = poll("REMOVE", "j", "2", nullptr);
    EXPECT_EQ(pc->getErrCode(), row.code) << messageOf(pc);
    EXPECT_EQ(page, nullptr);
    EXPECT_EQ(sentTypes(), (Requests{"getFileInfoBatch", "getBatchJobResult"}));
  }
}

// Walking a job's pages ends: every page names a new token until the last; a truncated page that
// names the token asked with, or none, is refused instead of being asked for again.
TEST_F(NsAttrBatchTest, PagedWalkMakesProgress) {
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) paths.push_back("/d/f");
  auto tasks = std::make_shared<QvoBatchJobTaskList>();
  for (const auto& p : paths) tasks->push_back(std::make_shared<QvoGetFileStatusBatchTask>(str(p)));
  auto [first, c] = submit(Kind::kStatus, paths);
  ASSERT_NE(first, nullptr) << messageOf(c);
  std::vector<uint32_t> numbers;
  const auto collect = [&](const std::shared_ptr<QvoBatchJobResult>& page) {
    for (const auto& d : *std::dynamic_pointer_cast<QvoGetFileStatusBatchResult>(page)->resultList) {
      numbers.push_back(d->taskNo);
    }
  };
  collect(first);
  std::shared_ptr<QvoBatchJobResult> page = first;
  std::vector<std::string> tokens;
  for (int pages = 0; page->truncated && pages < 10; ++pages) {
    tokens.push_back(*page->nextContinuationToken);
    auto [next, pc] = poll("GET_FILE_INFO", first->jobId->c_str(), page->nextContinuationToken->c_str(), tasks);
    ASSERT_NE(next, nullptr) << messageOf(pc);
    collect(next);
    page = next;
  }
  EXPECT_FALSE(page->truncated);
  EXPECT_EQ(tokens, (std::vector<std::string>{"2", "4"}));
  EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 1, 2, 3, 4}));

  for (const char* next : {"4", ""}) {
    SCOPED_TRACE(std::string("next token \"") + next + "\"");
    ns.setHandler("getBatchJobResult", [next](const auto&) {
      return std::optional(qvo::testing::NamespaceScriptedReply{
          200,
          std::string("<?xml version=\"1.0\"?><response><state>RUNNING</state><jobId>j</jobId><nextContinuationToken>") +
              next + "</nextContinuationToken><truncated>true</truncated><resultList></resultList></response>",
          {}});
    });
    LogCapture capture;
    auto [stuck, sc] = poll("GET_FILE_INFO", "j", "4", tasks);
    EXPECT_NE(sc->getErrCode(), 0);
    EXPECT_NE(messageOf(sc).find("names no new continuation token"), std::string::npos) << messageOf(sc);
    EXPECT_EQ(stuck, nullptr);
    EXPECT_EQ(warnings(capture), 1);
  }
  ns.setHandler("getBatchJobResult", {});
}

}  // namespace nsfront
