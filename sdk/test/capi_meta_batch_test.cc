// Batch-job, archive, storage-policy and permission-check exports: task lists are the host's own
// lists, batch results come back as the kind their job type names, and the asynchronous forms of
// the archive and policy exports build nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capi_meta_fixture.h"
#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/auth/qvo_auth_sts_credentials_provider_options.h"
#include "core/qvo_archive.h"
#include "core/qvo_batch.h"
#include "core/qvo_storage_policy.h"
#include "helpers/o_fake_stores.h"

namespace {

using namespace capimeta;
using BatchExportTest = CapiMetaTest;

// The argument must not be null, because a std::string cannot be built from a null pointer. A test
// that wants an absent string passes nullptr itself.
QvoSharedString str(const char* s) { return std::make_shared<std::string>(s); }
// Gives an absent string a text of its own, so that a comparison can tell null from empty and
// nothing dereferences null.
std::string textOf(const QvoSharedString& s) { return s == nullptr ? std::string("<absent>") : *s; }

// A task-list handle as a host linking against the record types builds it.
template <typename H, typename List>
H tasksHandle(std::shared_ptr<List> list) {
  // The handle points to a heap-allocated shared_ptr, not to the list, so it owns one reference of
  // its own. The test can keep another and later compare list addresses.
  return reinterpret_cast<H>(new std::shared_ptr<List>(std::move(list)));
}

// List comes first here because the caller has to spell it, while H is deduced from the argument.
// In tasksHandle it is H that must be spelled, since it appears only as the return type.
template <typename List, typename H>
void freeTasks(H handle) {
  // List must be the type the handle was made with, as the cast checks nothing. The delete drops
  // the handle's reference only; the list lives on while another shared_ptr holds it.
  delete reinterpret_cast<std::shared_ptr<List>*>(handle);
}

TEST_F(BatchExportTest, SubmissionsShareTheTaskListAndReturnNewHandles) {
  // The test keeps this pointer beside the handle, so it can check below that the record holds
  // this very list.
  auto tasks = std::make_shared<QvoRenameBatchTaskList>();
  tasks->push_back(std::make_shared<QvoRenameBatchTask>(str("local:///a"), str("local:///b")));
  auto handle = tasksHandle<qvo_rename_batch_tasks_t>(tasks);
  auto result = std::make_shared<QvoRenameBatchResult>();
  backend->answer("renameBatch") = SAnswer{.result = result};

  qvo_options_t options = qvo_createOptions();
  qvo_setOption(options, "QVO_BATCH_JOB_REQUEST_TOKEN", "token-1");
  qvo_rename_batch_result_t first = qvo_renameBatch(ctx, handle, options);
  qvo_rename_batch_result_t second = qvo_renameBatch(ctx, handle, options);
  ASSERT_NE(first, nullptr) << message();
  EXPECT_NE(first, second);
  // Comparing shared_ptrs compares addresses, so this passes only if the handle holds the scripted
  // result itself and not a copy with equal contents.
  EXPECT_EQ(*reinterpret_cast<std::shared_ptr<QvoRenameBatchResult>*>(first), result);
  auto record = lastRecord<QvoRenameBatchOptions>("renameBatch");
  // This is address equality again: the export passes on the list behind the handle without
  // copying its tasks.
  EXPECT_EQ(record->getTaskList(), tasks);
  EXPECT_EQ(record->getString("QVO_BATCH_JOB_REQUEST_TOKEN", ""), "token-1");
  // Each call gave out a handle of its own, so each needs its own release. The result object is
  // still held by the local pointer.
  qvo_freeRenameBatchResult(first);
  qvo_freeRenameBatchResult(second);

  // A null task list reaches the store as an absent list.
  backend->answer("renameBatch") = SAnswer{.code = 4120, .message = "Task list is empty"};
  EXPECT_EQ(qvo_renameBatch(ctx, nullptr, nullptr), nullptr);
  EXPECT_EQ(code(), 4120);
  EXPECT_EQ(message(), "Task list is empty");
  // The call fails, yet a record was received, so it is the back end's answer that refuses the
  // absent list.
  EXPECT_EQ(lastRecord<QvoRenameBatchOptions>("renameBatch")->getTaskList(), nullptr);
  // The handle stays with the test through the calls above, which use it more than once, so it is
  // released only at the end.
  freeTasks<QvoRenameBatchTaskList>(handle);
  qvo_freeOptions(options);
}

TEST_F(BatchExportTest, EverySubmissionKindReachesItsOperation) {
  backend->answer("removeBatch") = SAnswer{.result = std::make_shared<QvoRemoveBatchResult>()};
  backend->answer("getContentSummaryBatch") = SAnswer{.result = std::make_shared<QvoGetContentSummaryBatchResult>()};
  backend->answer("getFileStatusBatch") = SAnswer{.result = std::make_shared<QvoGetFileStatusBatchResult>()};
  // This kind is scripted to fail, so the test sees both outcomes. Its export returns null and
  // leaves no result handle to release.
  backend->answer("listDirBatch") = SAnswer{.code = 4001, .message = "no batch jobs"};

  // Empty lists are enough, because the test looks at which operation runs and not at what the
  // tasks say.
  auto remove = tasksHandle<qvo_remove_batch_tasks_t>(std::make_shared<QvoRemoveBatchTaskList>());
  auto summary = tasksHandle<qvo_get_content_summary_batch_tasks_t>(
      std::make_shared<QvoGetContentSummaryBatchTaskList>());
  auto status = tasksHandle<qvo_get_file_status_batch_tasks_t>(std::make_shared<QvoGetFileStatusBatchTaskList>());
  auto list = tasksHandle<qvo_list_dir_batch_tasks_t>(std::make_shared<QvoListDirBatchTaskList>());

  qvo_remove_batch_result_t r1 = qvo_removeBatch(ctx, remove, nullptr);
  EXPECT_NE(r1, nullptr);
  qvo_get_content_summary_batch_result_t r2 = qvo_getContentSummaryBatch(ctx, summary, nullptr);
  EXPECT_NE(r2, nullptr);
  qvo_get_file_status_batch_result_t r3 = qvo_getFileStatusBatch(ctx, status, nullptr);
  EXPECT_NE(r3, nullptr);
  EXPECT_EQ(qvo_listDirBatch(ctx, list, nullptr), nullptr);
  EXPECT_EQ(code(), 4001);
  // The vector comparison covers names, order and number. An export wired to another kind's
  // operation, or one that ran twice, would fail here even if its handle looked right.
  EXPECT_EQ(backend->performedOps(), (std::vector<std::string>{"removeBatch", "getContentSummaryBatch",
                                                               "getFileStatusBatch", "listDirBatch"}));
  qvo_freeRemoveBatchResult(r1);
  qvo_freeGetContentSummaryBatchResult(r2);
  qvo_freeGetFileStatusBatchResult(r3);
  freeTasks<QvoRemoveBatchTaskList>(remove);
  freeTasks<QvoGetContentSummaryBatchTaskList>(summary);
  freeTasks<QvoGetFileStatusBatchTaskList>(status);
  freeTasks<QvoListDirBatchTaskList>(list);
}

// The job type picks the result kind; an unknown type, a null type, or a result of another kind
// gives null even beside a success status.
TEST_F(BatchExportTest, JobResultsConvertByJobType) {
  // The flag tells whether a handle is expected. "RENAME" with a rename result gives one. "rename"
  // does not, so the match is case-sensitive, and "REMOVE" with a rename result gives null because
  // the object is of another kind.
  struct Case {
    const char* jobType;
    std::shared_ptr<QvoBatchJobResult> result;
    bool handle;
  } cases[] = {
      {"RENAME", std::make_shared<QvoRenameBatchResult>(), true},
      {"REMOVE", std::make_shared<QvoRemoveBatchResult>(), true},
      {"GET_CONTENT_SUMMARY", std::make_shared<QvoGetContentSummaryBatchResult>(), true},
      {"GET_FILE_INFO", std::make_shared<QvoGetFileStatusBatchResult>(), true},
      {"LIST_DIRECTORY", std::make_shared<QvoListDirBatchResult>(), true},
      {"rename", std::make_shared<QvoRenameBatchResult>(), false},
      {"", std::make_shared<QvoRenameBatchResult>(), false},
      {nullptr, std::make_shared<QvoRenameBatchResult>(), false},
      {"REMOVE", std::make_shared<QvoRenameBatchResult>(), false},
      {"LIST_DIRECTORY", nullptr, false},
  };
  auto tasks = std::make_shared<QvoBatchJobTaskList>();
  auto handle = tasksHandle<qvo_batch_tasks_t>(tasks);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jobType == nullptr ? "<null>" : c.jobType);
    // The result is passed as a pointer to the base type in every case, so the static type says
    // nothing about the concrete kind.
    backend->answer("getBatchJobResult") = SAnswer{.result = c.result};
    void* out = qvo_getBatchJobResult(ctx, "local:///d", c.jobType, "job-7", nullptr, handle, nullptr);
    // The status is success in the null cases too. A caller who gets null here cannot take it for
    // a failed run without reading the code.
    EXPECT_EQ(code(), 0);
    EXPECT_EQ(out != nullptr, c.handle);
    if (out != nullptr) {
      // The handle holds the very result, as the kind of its job type.
      EXPECT_EQ(reinterpret_cast<std::shared_ptr<QvoBatchJobResult>*>(out)->get(), c.result.get());
      delete reinterpret_cast<std::shared_ptr<QvoBatchJobResult>*>(out);
    }
    auto record = lastRecord<QvoGetBatchJobResultOptions>("getBatchJobResult");
    EXPECT_EQ(sPathOf(record), "local:///d");
    // A null job type is recorded as empty text, not left absent: textOf would show "<absent>"
    // otherwise. The "" and null cases therefore leave the same record.
    EXPECT_EQ(textOf(record->getJobType()), c.jobType == nullptr ? "" : c.jobType);
    EXPECT_EQ(textOf(record->getJobId()), "job-7");
    // The null continuation token passed above is also stored as an empty string.
    EXPECT_EQ(textOf(record->getContinuationToken()), "");
    // One task handle serves all the cases, so the export must leave it usable and store the same
    // list each time.
    EXPECT_EQ(record->getTaskList(), tasks);
  }
  freeTasks<QvoBatchJobTaskList>(handle);
}

// ---- archive and storage policy ---------------------------------------------------------------------

TEST_F(BatchExportTest, ArchiveAndPolicyExportsPassTheirArguments) {
  // No answer is scripted for setStoragePolicy and unsetStoragePolicy, which are expected to
  // succeed below: an operation without an answer counts as a success with no result.
  backend->answer("archive") = SAnswer{.result = std::make_shared<QvoArchiveResult>()};
  backend->answer("unarchive") = SAnswer{.result = std::make_shared<QvoUnarchiveResult>()};
  backend->answer("restore") = SAnswer{.result = std::make_shared<QvoRestoreResult>()};
  // The negative id checks that the sign survives the widening of the return value. Read as an
  // unsigned byte, -7 would come back as 249.
  backend->answer("getStoragePolicy") = SAnswer{.result = int8_t{-7}};
  backend->answer("getLocalStoragePolicy") = SAnswer{.result = int8_t{12}};
  backend->answer("checkStoragePolicy") = SAnswer{.result = str("HOT")};

  qvo_archive_result_t archived = qvo_archive(ctx, "local:///d", -2, nullptr);
  EXPECT_NE(archived, nullptr);
  // A negative class must reach the record as it is, without being clamped or refused by the
  // export.
  EXPECT_EQ(lastRecord<QvoArchiveOptions>("archive")->getStorageClass(), -2);
  qvo_unarchive_result_t unarchived = qvo_unarchive(ctx, "local:///d", 3, nullptr);
  EXPECT_NE(unarchived, nullptr);
  EXPECT_EQ(lastRecord<QvoUnarchiveOptions>("unarchive")->getStorageClass(), 3);
  qvo_restore_result_t restored = qvo_restore(ctx, "local:///d", 30, nullptr);
  EXPECT_NE(restored, nullptr);
  EXPECT_EQ(lastRecord<QvoRestoreOptions>("restore")->getDays(), 30);
  qvo_freeArchiveResult(archived);
  qvo_freeUnarchiveResult(unarchived);
  qvo_freeRestoreResult(restored);

  EXPECT_TRUE(qvo_setStoragePolicy(ctx, "local:///d", -5, nullptr));
  // The sign matters on the way in as well: -5 taken as an unsigned byte would be 251.
  EXPECT_EQ(lastRecord<QvoSetStoragePolicyOptions>("setStoragePolicy")->getStoragePolicyId(), -5);
  EXPECT_TRUE(qvo_unsetStoragePolicy(ctx, "local:///d", nullptr));
  EXPECT_EQ(qvo_getStoragePolicy(ctx, "local:///d", nullptr), -7);
  EXPECT_EQ(qvo_getLocalStoragePolicy(ctx, "local:///d", nullptr), 12);
  // Both calls read the same scripted string. Different addresses with equal text show that each
  // call allocates a copy, which the caller must release with qvo_free.
  char* first = qvo_checkStoragePolicy(ctx, "local:///d", nullptr);
  char* second = qvo_checkStoragePolicy(ctx, "local:///d", nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, second);
  EXPECT_STREQ(first, "HOT");
  EXPECT_STREQ(second, "HOT");
  qvo_free(first);
  qvo_free(second);
}

TEST_F(BatchExportTest, ArchiveAndPolicyFailures) {
  // Each lambda reduces an export's own failure value to one bool: null for handles and text,
  // false for the setters, 0 for the two id getters. As 0 also fits an int8_t id, the code is what
  // marks the failure.
  struct Case {
    const char* op;
    std::function<bool()> failed;
  } cases[] = {
      {"archive", [&] { return qvo_archive(ctx, "local:///x", 1, nullptr) == nullptr; }},
      {"unarchive", [&] { return qvo_unarchive(ctx, "local:///x", 1, nullptr) == nullptr; }},
      {"restore", [&] { return qvo_restore(ctx, "local:///x", 1, nullptr) == nullptr; }},
      {"setStoragePolicy", [&] { return !qvo_setStoragePolicy(ctx, "local:///x", 1, nullptr); }},
      {"unsetStoragePolicy", [&] { return !qvo_unsetStoragePolicy(ctx, "local:///x", nullptr); }},
      {"getStoragePolicy", [&] { return qvo_getStoragePolicy(ctx, "local:///x", nullptr) == 0; }},
      {"getLocalStoragePolicy", [&] { return qvo_getLocalStoragePolicy(ctx, "local:///x", nullptr) == 0; }},
      {"checkStoragePolicy", [&] { return qvo_checkStoragePolicy(ctx, "local:///x", nullptr) == nullptr; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    backend->answer(c.op) = SAnswer{.code = 4001, .message = "refused by this store"};
    EXPECT_TRUE(c.failed());
    EXPECT_EQ(code(), 4001);
    EXPECT_EQ(message(), "refused by this store");
  }
}

// Some calls pass a null context, and one a null path and null options as well. They must return
// null all the same, unlike the exports in the death test below, which end the process.
TEST_F(BatchExportTest, AsyncArchiveAndPolicyExportsBuildNothing) {
  qvo_options_t options = qvo_createOptions();
  EXPECT_EQ(qvo_archiveAsync(nullptr, "local:///d", 1, options), nullptr);
  EXPECT_EQ(qvo_unarchiveAsync(nullptr, nullptr, 1, nullptr), nullptr);
  EXPECT_EQ(qvo_restoreAsync(ctx, "local:///d", 1, options), nullptr);
  EXPECT_EQ(qvo_setStoragePolicyAsync(ctx, "local:///d", 1, options), nullptr);
  EXPECT_EQ(qvo_unsetStoragePolicyAsync(nullptr, "local:///d", options), nullptr);
  EXPECT_EQ(qvo_getStoragePolicyAsync(ctx, "local:///d", options), nullptr);
  EXPECT_EQ(qvo_checkStoragePolicyAsync(ctx, "local:///d", options), nullptr);
  EXPECT_EQ(qvo_getLocalStoragePolicyAsync(ctx, "local:///d", options), nullptr);
  EXPECT_EQ(qvo_checkPermissionAsync(nullptr, "local:///d", 1, options), nullptr);
  // This is stronger than checking that nothing ran: the back end was not even asked to build an
  // operation, for the calls with a valid context included.
  EXPECT_TRUE(backend->built().empty());
  qvo_freeOptions(options);
}

// ---- permission check ---------------------------------------------------------------------------------

class PermissionExportTest : public CapiMetaTest {
 protected:
  // The fake authorization operation is put in place first, because the base SetUp makes the store
  // from this behavior, initializes it and creates ctx. When ctx exists, the group is already
  // there.
  void SetUp() override {
    behavior->groups[4] = std::make_shared<OFakeAuthOperation>(script);
    CapiMetaTest::SetUp();
  }
  // The fake operation holds this same object, so a test can change the answer between calls by
  // writing to it. The initializer runs at construction, before SetUp uses it.
  std::shared_ptr<OAuthScript> script = std::make_shared<OAuthScript>();
};

TEST_F(PermissionExportTest, ActionTypeTravelsAsItsLowEightBits) {
  // The low byte is read as a signed value. 256 is 0x100, so its low byte is 0; 0x17F leaves 0x7F,
  // which is 127; 0x180 leaves 0x80, which is -128.
  struct Case {
    int in;
    int sent;
  } cases[] = {{5, 5}, {256, 0}, {-1, -1}, {0x17F, 127}, {0x180, -128}};
  script->result = std::make_shared<QvoAuthStsCredentialsProviderOptions>(str("http://sts"), str("json"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    qvo_credentials_provider_options_t granted = qvo_checkPermission(ctx, "local:///d", c.in, nullptr);
    EXPECT_NE(granted, nullptr);
    qvo_freeCredentialsProviderOptions(granted);
    // The size check below expects one entry in every pass, so taking the list must also empty it.
    // Otherwise the second case would find two.
    auto asked = script->takeAsked();
    // ASSERT stops the test here, because the next lines index the first element.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "local:///d");
    EXPECT_EQ(asked[0].second, c.sent);
  }
}

TEST_F(PermissionExportTest, GrantedKindsAndNoGrant) {
  // The elements are spelled as base pointers because an initializer list needs a single type,
  // while the two options objects differ.
  for (std::shared_ptr<QvoAuthCredentialsProviderOptions> result :
       {std::shared_ptr<QvoAuthCredentialsProviderOptions>(
            std::make_shared<QvoAuthStsCredentialsProviderOptions>(str("http://sts"), str("json"))),
        std::shared_ptr<QvoAuthCredentialsProviderOptions>(
            std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(str("ak"), str("sk")))}) {
    SCOPED_TRACE(result->type());
    script->result = result;
    qvo_credentials_provider_options_t granted = qvo_checkPermission(ctx, "local:///d", 1, nullptr);
    ASSERT_NE(granted, nullptr);
    // This copy of the shared_ptr has its own reference, so it stays valid until the end of the
    // pass although the handle is released before that.
    auto held = *reinterpret_cast<std::shared_ptr<QvoAuthCredentialsProviderOptions>*>(granted);
    EXPECT_EQ(held, result);
    EXPECT_EQ(held->type(), result->type());
    qvo_freeCredentialsProviderOptions(granted);
  }

  // No grant (no check needed) is null beside success; a refusal is null beside its status.
  script->result = nullptr;
  // The caller has to read the code to tell this null from the refusal below, where the return
  // value is the same.
  EXPECT_EQ(qvo_checkPermission(ctx, "local:///d", 1, nullptr), nullptr);
  EXPECT_EQ(code(), 0);
  // The result is still null from the step above; only the status changes.
  script->code = 4121;
  script->message = "permission denied";
  EXPECT_EQ(qvo_checkPermission(ctx, "local:///d", 1, nullptr), nullptr);
  EXPECT_EQ(code(), 4121);
  EXPECT_EQ(message(), "permission denied");
}

// A missing handle context is a programming error in every export group: the process ends.
TEST(CapiMetaDeathTest, MissingContextEndsTheProcess) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // There is no fixture here, since each call passes null where the context belongs. Synchronous
  // and asynchronous exports both appear, so the rule is checked for either form.
  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"setTimes", [] { qvo_setTimes(nullptr, "local:///f", 1, 2, nullptr); }},
      {"getFileChecksumAsync", [] { qvo_getFileChecksumAsync(nullptr, "local:///f", 1, nullptr); }},
      {"createSnapshot", [] { qvo_createSnapshot(nullptr, "local:///d", "s", nullptr); }},
      {"mknodAsync", [] { qvo_mknodAsync(nullptr, "local:///f", 0644, nullptr); }},
      {"getAclStatus", [] { qvo_getAclStatus(nullptr, "local:///f", nullptr); }},
      {"setLock", [] { qvo_setLock(nullptr, "local:///f", nullptr, nullptr); }},
      {"checkPermission", [] { qvo_checkPermission(nullptr, "local:///f", 1, nullptr); }},
      {"getBatchJobResult", [] { qvo_getBatchJobResult(nullptr, "local:///f", "RENAME", "j", "", nullptr, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The statement runs in a child process, so the loop goes on after each death. The empty
    // pattern matches whatever the child writes to stderr.
    EXPECT_DEATH(c.run(), "");
  }
}

}  // namespace
