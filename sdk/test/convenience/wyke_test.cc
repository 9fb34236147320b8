// On the namespace store (the fake namespace service and the fake object store holding its
// blocks, each run as a process): streams step by step beside the C functions, and batch jobs of
// every kind submitted through QvoBatchJob with their result pages fetched by job type.
#include <functional>
#include <type_traits>

#include "qvo_batch_job.h"
#include "qvo_input_stream.h"
#include "qvo_output_stream.h"
#include "stream_steps.h"
#include "wyke_fixture.h"

namespace {

class ConvenienceWyke : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(wyke.ready()) << wyke.describe();
    system = std::make_shared<QvoSystem>(wyke.options());
    QvoStatusPtr s = system->init(convStr(convWykeUri("")), std::make_shared<QvoLoginUser>(convStr("tester")));
    ASSERT_EQ(s->getErrCode(), 0) << *s->getErrMsg();
    cOptions = qvo_createOptions();
    // The options record outlives the walk over its entries.
    const std::shared_ptr<QvoOptions> options = wyke.options();
    for (const auto& [k, v] : options->getAll()) qvo_setOption(cOptions, k.c_str(), v.c_str());
    store = qvo_createStore(cOptions, convWykeUri("").c_str());
    ASSERT_NE(store, nullptr);
    void* ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "tester");
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << qvo_getHandleCtxErrorMsg(ctx);
    qvo_freeHandleCtx(ctx);
  }
  void TearDown() override {
    if (system) system->destroy();
    if (store != nullptr) {
      qvo_destroyStore(store);
      qvo_freeStore(store);
    }
    if (cOptions != nullptr) qvo_freeOptions(cOptions);
  }

  // `fn(ctx)` on a fresh store context; its code, message and the result `fn` described.
  ConvOutcome onStore(const std::function<std::string(void*)>& fn) {
    void* ctx = qvo_createHandleCtx1(store);
    std::string result = fn(ctx);
    ConvOutcome out = convOutcomeOfCtx(ctx, result);
    qvo_freeHandleCtx(ctx);
    return out;
  }
  // `fn(ctx)` on a fresh context holding the C side's stream.
  ConvOutcome onStream(const std::function<std::string(void*)>& fn) {
    void* ctx = qvo_createHandleCtx2(store, io);
    std::string result = fn(ctx);
    ConvOutcome out = convOutcomeOfCtx(ctx, result);
    qvo_freeHandleCtx(ctx);
    return out;
  }

  ConvWyke wyke;
  std::shared_ptr<QvoSystem> system;
  void* cOptions = nullptr;
  void* store = nullptr;
  void* io = nullptr;
};

QvoSharedString at(const std::string& rest) { return convStr(convWykeUri(rest)); }

// The record behind a result handle of the C interface, whose kind the job type names.
std::shared_ptr<QvoBatchJobResult> takeBatchResult(const std::string& jobType, void* handle) {
  if (jobType == "RENAME") return convTakeHandle<QvoRenameBatchResult>(handle);
  if (jobType == "REMOVE") return convTakeHandle<QvoRemoveBatchResult>(handle);
  if (jobType == "GET_CONTENT_SUMMARY") return convTakeHandle<QvoGetContentSummaryBatchResult>(handle);
  if (jobType == "GET_FILE_INFO") return convTakeHandle<QvoGetFileStatusBatchResult>(handle);
  if (jobType == "LIST_DIRECTORY") return convTakeHandle<QvoListDirBatchResult>(handle);
  return nullptr;
}

// A result page: its state and job, and the paths of the file statuses it carries.
std::string pageText(const std::shared_ptr<QvoBatchJobResult>& page) {
  if (page == nullptr) return "no result";
  std::string out = "state=" + *page->state + " job=" + *page->jobId;
  auto pathOf = [](std::shared_ptr<QvoFileStatus> st) {
    const char* text = st == nullptr ? nullptr : qvo_getFileStatusPath(&st);
    return text == nullptr ? std::string("-") : std::string(text);
  };
  if (auto statuses = std::dynamic_pointer_cast<QvoGetFileStatusBatchResult>(page)) {
    for (const auto& d : *statuses->resultList) out += " " + std::to_string(d->taskNo) + ":" + pathOf(d->fileStatus);
  } else if (auto listings = std::dynamic_pointer_cast<QvoListDirBatchResult>(page)) {
    for (const auto& d : *listings->resultList) {
      out += " " + std::to_string(d->taskNo) + ":[";
      if (d->fileStatuses != nullptr) {
        for (const auto& st : *d->fileStatuses) out += pathOf(st) + ";";
      }
      out += "]";
    }
  }
  return out;
}

// `o` with the reply's request id taken out of its message.
ConvOutcome withoutRequestId(ConvOutcome o) {
  const size_t at = o.message.find(" [RequestId]: ");
  if (at != std::string::npos) o.message.erase(at);
  return o;
}

}  // namespace

// Each step of a write and of the reads back through the classes (on one file) and through the C
// functions (on another), with the same outcomes; both files hold what was written.
TEST_F(ConvenienceWyke, StreamsMatchTheCFunctions) {
  // The write-only bit is the namespace stream's random-write bit: both files become delta files.
  constexpr int32_t kWriteCreate = QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY;
  QvoOutputStream out;
  ASSERT_EQ(CONV_AFTER(out.open(system, at("sm"), kWriteCreate, 0644, false, nullptr, false)), onStore([&](void* ctx) {
              io = qvo_open(ctx, at("sc")->c_str(), kWriteCreate, 0644, nullptr);
              return std::string();
            }));
  ASSERT_NE(io, nullptr);
  convExpectHelloWorldWrites(out, [this](const std::function<std::string(void*)>& fn) { return onStream(fn); }, true);
  qvo_freeIOContext(io);
  io = nullptr;
  QvoStatusPtr again = out.close();
  EXPECT_EQ(again->getErrCode(), 0);
  EXPECT_EQ(again->getErrMsg(), nullptr);
  EXPECT_EQ(convCReadFile(store, convWykeUri("sm")), "hello world");
  EXPECT_EQ(convCReadFile(store, convWykeUri("sc")), "hello world");

  QvoInputStream in;
  ASSERT_EQ(CONV_AFTER(in.open(system, at("sm"), nullptr, false)), onStore([&](void* ctx) {
              io = qvo_open(ctx, at("sc")->c_str(), QVO_OPEN_READ_ONLY, 0777, nullptr);
              return std::string();
            }));
  ASSERT_NE(io, nullptr);
  convExpectHelloWorldReads(in, [this](const std::function<std::string(void*)>& fn) { return onStream(fn); });
  char a[4] = {};
  int64_t n = -5;
  EXPECT_EQ(CONV_AFTER(in.read(a, 1, n)), (ConvOutcome{1002, "InputStream is closed!", ""}));
  qvo_freeIOContext(io);
  io = nullptr;
}

// Each kind of job submitted through QvoBatchJob and beside its C function, then its first result
// page fetched by its job type's exact name through the class and through the C function; another
// job type's name for the same job is refused alike.
TEST_F(ConvenienceWyke, BatchJobsOfEveryKindAndTheirResultPages) {
  ASSERT_EQ(onStore([](void* ctx) { qvo_mkdir(ctx, at("j")->c_str(), true, 0755, nullptr); return std::string(); }).code, 0);
  for (const char* name : {"a", "b", "c"}) ASSERT_EQ(convCWriteFile(store, convWykeUri(std::string("j/") + name), name), "");
  QvoBatchJob job(system, nullptr);
  struct Submitted {
    const char* jobType;
    const char* otherType;
    QvoBatchJobTaskListPtr tasks;  // as the submission left them
    std::shared_ptr<QvoBatchJobResult> result;
    std::vector<std::string> originals;  // each task's path as first named
  };
  std::vector<Submitted> submitted;
  auto describe = [](const std::shared_ptr<QvoBatchJobResult>& r, size_t size) {
    if (r == nullptr) return std::string("no result");
    return "state=" + *r->state + " results=" + std::to_string(size) + (r->truncated ? " truncated" : "");
  };
  // One kind: the class's submission beside the C function's on the same tasks.
  auto submit = [&](const char* jobType, const char* otherType, auto tasks, auto& result, auto cSubmit) {
    SCOPED_TRACE(jobType);
    std::vector<std::string> originals;
    for (const auto& task : *tasks) {
      if constexpr (requires { task->getPath(); }) {
        originals.push_back(*task->getPath());
      } else {
        originals.push_back(*task->getOldPath());
      }
    }
    ConvOutcome method = CONV_AFTER(job.realStart(tasks, result), describe(result, result ? result->resultList->size() : 0));
    EXPECT_EQ(method.code, 0) << method;
    if constexpr (!std::is_same_v<decltype(cSubmit), std::nullptr_t>) {
      // Queries change nothing: the C function's job answers the same page.
      EXPECT_EQ(method, onStore([&](void* ctx) {
                  auto r = cSubmit(ctx, &tasks);
                  return describe(r, r ? r->resultList->size() : 0);
                }));
    }
    auto all = std::make_shared<QvoBatchJobTaskList>(tasks->begin(), tasks->end());
    submitted.push_back({jobType, otherType, all, result, originals});
  };

  auto summaries = std::make_shared<QvoGetContentSummaryBatchTaskList>(
      QvoGetContentSummaryBatchTaskList{std::make_shared<QvoGetContentSummaryBatchTask>(at("j"))});
  std::shared_ptr<QvoGetContentSummaryBatchResult> summaryResult;
  submit("GET_CONTENT_SUMMARY", "GET_FILE_INFO", summaries, summaryResult, [](void* ctx, void* t) {
    return convTakeHandle<QvoGetContentSummaryBatchResult>(qvo_getContentSummaryBatch(ctx, t, nullptr));
  });
  auto statuses = std::make_shared<QvoGetFileStatusBatchTaskList>(QvoGetFileStatusBatchTaskList{
      std::make_shared<QvoGetFileStatusBatchTask>(at("j/a")), std::make_shared<QvoGetFileStatusBatchTask>(at("j/none"))});
  std::shared_ptr<QvoGetFileStatusBatchResult> statusResult;
  submit("GET_FILE_INFO", "LIST_DIRECTORY", statuses, statusResult, [](void* ctx, void* t) {
    return convTakeHandle<QvoGetFileStatusBatchResult>(qvo_getFileStatusBatch(ctx, t, nullptr));
  });
  auto listings = std::make_shared<QvoListDirBatchTaskList>(
      QvoListDirBatchTaskList{std::make_shared<QvoListDirBatchTask>(at("j"), false)});
  std::shared_ptr<QvoListDirBatchResult> listResult;
  submit("LIST_DIRECTORY", "GET_CONTENT_SUMMARY", listings, listResult, [](void* ctx, void* t) {
    return convTakeHandle<QvoListDirBatchResult>(qvo_listDirBatch(ctx, t, nullptr));
  });
  auto renames = std::make_shared<QvoRenameBatchTaskList>(
      QvoRenameBatchTaskList{std::make_shared<QvoRenameBatchTask>(at("j/a"), at("j/a2"))});
  std::shared_ptr<QvoRenameBatchResult> renameResult;
  submit("RENAME", "REMOVE", renames, renameResult, nullptr);
  auto removals = std::make_shared<QvoRemoveBatchTaskList>(
      QvoRemoveBatchTaskList{std::make_shared<QvoRemoveBatchTask>(at("j/b"), false)});
  std::shared_ptr<QvoRemoveBatchResult> removeResult;
  submit("REMOVE", "RENAME", removals, removeResult, nullptr);

  // The jobs did their work.
  EXPECT_EQ(convCReadFile(store, convWykeUri("j/a2")), "a");
  EXPECT_EQ(convCReadFile(store, convWykeUri("j/b")), "");
  ASSERT_NE(statusResult, nullptr);
  ASSERT_EQ(statusResult->resultList->size(), 2u);
  ASSERT_NE(listResult, nullptr);
  ASSERT_EQ(listResult->resultList->size(), 1u);

  for (const Submitted& s : submitted) {
    SCOPED_TRACE(s.jobType);
    ASSERT_NE(s.result, nullptr);
    const QvoSharedString path = at("j");
    // A page names, per task number, the path under which the caller submitted that task; the
    // file statuses of status and listing pages are given back under it.
    auto options = std::make_shared<QvoOptions>();
    void* cOptions = qvo_createOptions();
    for (size_t i = 0; i < s.originals.size(); ++i) {
      const std::string key = "QVO_BATCH_JOB_ORIGINAL_PATH_" + std::to_string(i);
      options->setString(key, s.originals[i]);
      qvo_setOption(cOptions, key.c_str(), s.originals[i].c_str());
    }
    // The first page starts at task 0.
    for (const char* jobType : {s.jobType, s.otherType}) {
      std::shared_ptr<QvoBatchJobResult> page;
      ConvOutcome method = CONV_AFTER(
          system->getBatchJobResult(path, convStr(jobType), s.result->jobId, convStr("0"), s.tasks, page, options),
          pageText(page));
      ConvOutcome c = onStore([&](void* ctx) {
        QvoBatchJobTaskListPtr tasks = s.tasks;
        void* h = qvo_getBatchJobResult(ctx, path->c_str(), jobType, s.result->jobId->c_str(), "0", &tasks, cOptions);
        return pageText(takeBatchResult(jobType, h));
      });
      // Each reply carries its own request id.
      EXPECT_EQ(withoutRequestId(method), withoutRequestId(c));
      if (std::string(jobType) == s.jobType) {
        // The statuses as the job found them when it ran.
        const std::string type = jobType;
        std::string found;
        if (type == "GET_FILE_INFO") found = " 0:" + *at("j/a") + " 1:-";
        if (type == "LIST_DIRECTORY") found = " 0:[" + *at("j/a") + ";" + *at("j/b") + ";" + *at("j/c") + ";]";
        EXPECT_EQ(method, (ConvOutcome{0, "", "state=SUCCESS job=" + *s.result->jobId + found}));
      } else {
        EXPECT_NE(method.code, 0) << method;
      }
    }
    // Without the submitted paths a status or listing page cannot be given back: 3005 beside it.
    if (std::string(s.jobType) == "GET_FILE_INFO" || std::string(s.jobType) == "LIST_DIRECTORY") {
      std::shared_ptr<QvoBatchJobResult> page;
      ConvOutcome bare = CONV_AFTER(
          system->getBatchJobResult(path, convStr(s.jobType), s.result->jobId, convStr("0"), s.tasks, page, nullptr),
          pageText(page));
      EXPECT_EQ(bare.code, 3005) << bare;
      EXPECT_EQ(bare.message, "Original path is empty, cannot support pathRewritePostHook");
    }
    qvo_freeOptions(cOptions);
  }
}
