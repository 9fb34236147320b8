// The fake cluster's cache commands: requests checked as strictly as the services do, the batch
// protocol's ids and scripted progress, and the atomic-cache task's states.
#include <gtest/gtest.h>

#include "fakecache_client.h"
#include "fbs/qvfsx_cache_commands_generated.h"
#include "fbs/qvfsx_fs_generated.h"

namespace fakecache {
namespace {

// Sets nothing but the path, which is enough for the bytes to count as a valid status when a task
// nests them.
std::string statusBytes(const std::string& path) {
  flatbuffers::FlatBufferBuilder b(256);
  auto p = b.CreateString(path);
  b.Finish(fb::CreateQvfsxFileletStatus(b, 0, p));
  return fbBytes(b);
}

// Nests a status in each task as a byte string, so the outer list does not vouch for what is
// inside. With validFile false the list is still well formed and only the nested status is
// unreadable. taskList(3) yields /f0, /f1 and /f2 with offsets 0, 1 and 2.
std::string taskList(int n, bool validFile = true) {
  flatbuffers::FlatBufferBuilder b(1024);
  std::vector<flatbuffers::Offset<fb::QvfsxBatchTask>> tasks;
  for (int i = 0; i < n; ++i) {
    // The string has to exist before the task table is begun, since FlatBuffers cannot build one
    // object inside another. statusBytes uses a builder of its own for the same reason.
    auto f = b.CreateString(validFile ? statusBytes("/f" + std::to_string(i)) : std::string("garbage"));
    tasks.push_back(fb::CreateQvfsxBatchTask(b, f, i, 10));
  }
  b.Finish(fb::CreateQvfsxBatchTaskList(b, b.CreateVector(tasks)));
  return fbBytes(b);
}

// Leaves out whichever fields the caller does not supply: a zero Offset makes the generated Create
// function skip the field. An optional holding "" would still write a present, empty string, which
// is a different request from nullopt.
std::string batchRequest(const std::string& header, const std::optional<std::string>& cmd,
                         const std::optional<std::string>& batchId, const std::optional<std::string>& list) {
  flatbuffers::FlatBufferBuilder b(1024);
  // The header has no optional, so an empty string stands for its absence; a header that is
  // present but empty cannot be asked for here.
  auto h = header.empty() ? flatbuffers::Offset<flatbuffers::String>() : b.CreateString(header);
  auto c = cmd ? b.CreateString(*cmd) : flatbuffers::Offset<flatbuffers::String>();
  auto id = batchId ? b.CreateString(*batchId) : flatbuffers::Offset<flatbuffers::String>();
  auto l = list ? b.CreateString(*list) : flatbuffers::Offset<flatbuffers::String>();
  b.Finish(fb::CreateQvfsxStsBatchCacheFileletRequest(b, h, c, id, l));
  return fbBytes(b);
}

// Always carries a header for alice, so a refusal comes from the task or the path. The path
// defaults to "/p", and a caller has to pass nullopt to leave it out.
std::string atomicRequest(fb::QvfsxAtomicCacheCmd cmd, const std::optional<std::string>& task,
                          const std::optional<std::string>& path = std::string("/p")) {
  flatbuffers::FlatBufferBuilder b(1024);
  auto h = b.CreateString(headerBytes("alice"));
  auto t = task ? b.CreateString(*task) : flatbuffers::Offset<flatbuffers::String>();
  auto p = path ? b.CreateString(*path) : flatbuffers::Offset<flatbuffers::String>();
  b.Finish(fb::CreateQvfsxNssAtomicCacheRequest(b, h, cmd, t, p));
  return fbBytes(b);
}

// Passes offset and size through unchecked, so that a negative range reaches the node and is
// refused there.
std::string sliceletRequest(const std::optional<std::string>& path, std::int64_t offset, std::int64_t size) {
  flatbuffers::FlatBufferBuilder b(256);
  auto p = path ? b.CreateString(*path) : flatbuffers::Offset<flatbuffers::String>();
  b.Finish(fb::CreateQvfsxStsGetSliceletRequest(b, p, 0, offset, size));
  return fbBytes(b);
}

// One malformed request and the refusal it must get. There is no code field because the loop
// expects 1003 for all rows; text is a fragment of the error text, not the whole.
struct Refusal {
  const char* name;
  CacheService service;
  int id;
  std::string attachment;
  const char* text;
};

TEST(FakeCacheCommands, RequestsAreCheckedAsTheServicesDo) {
  const std::string alice = headerBytes("alice");
  // Rows keep the rest of the request plausible so that the named defect is what gets reported.
  // AddWithBatchId, for instance, has a valid task list, and AddTaskFileUnreadable has a valid
  // list around a bad status. The NotATable rows send 16 bytes of plain text, since an empty
  // attachment would be a different mistake.
  const std::vector<Refusal> cases = {
      {"BatchWithoutHeader", CacheService::kStorage, 2014, batchRequest("", "add", std::nullopt, taskList(1)),
       "request has no request header"},
      {"BatchUnknownCommand", CacheService::kStorage, 2014, batchRequest(alice, "drop", std::nullopt, std::nullopt),
       "is neither add nor progress"},
      {"AddWithBatchId", CacheService::kStorage, 2014, batchRequest(alice, "add", "b-1", taskList(1)),
       "add request carries a batch id"},
      {"AddWithoutTasks", CacheService::kStorage, 2014, batchRequest(alice, "add", std::nullopt, std::nullopt),
       "not a valid QvfsxBatchTaskList"},
      {"AddTaskFileUnreadable", CacheService::kStorage, 2014, batchRequest(alice, "add", std::nullopt, taskList(1, false)),
       "not a valid QvfsxFileletStatus"},
      {"ProgressWithTasks", CacheService::kStorage, 2014, batchRequest(alice, "progress", "b-1", taskList(1)),
       "progress request carries a task list"},
      {"AtomicWithoutTask", CacheService::kNamespace, 3024, atomicRequest(fb::QvfsxAtomicCacheCmd_COMPLETE, std::nullopt),
       "names no task"},
      {"AtomicWithoutPath", CacheService::kNamespace, 3024,
       atomicRequest(fb::QvfsxAtomicCacheCmd_INIT, std::nullopt, std::nullopt), "names no path"},
      {"SliceletWithoutPath", CacheService::kTransfer, 8, sliceletRequest(std::nullopt, 0, 1), "names no path"},
      {"SliceletNegativeRange", CacheService::kTransfer, 8, sliceletRequest("/p", -1, 1), "negative range"},
      {"StatusNotATable", CacheService::kNamespace, 3009, "0123456789abcdef", "not a valid QvfsxCltStatusRequest"},
      {"StorageStatusNotATable", CacheService::kStorage, 2017, "0123456789abcdef",
       "not a valid QvfsxCltLinkStatusRequest"},
  };
  // Shared by all rows, so the three checks after the loop cover every refusal at once.
  qvtest::FakeCacheCluster cluster;
  for (const auto& c : cases) {
    auto r = cacheCall(c.service, cluster.address(c.service, 0), c.id, 1, c.attachment);
    EXPECT_EQ(r.code, 1003) << c.name;
    EXPECT_NE(r.text.find(c.text), std::string::npos) << c.name << ": " << r.text;
  }
  // A request refused with 1003 leaves no record in these lists. That differs from a well-formed
  // step refused for its state, which the atomic test below does find in atomicSteps().
  EXPECT_TRUE(cluster.batches().empty());
  EXPECT_TRUE(cluster.atomicSteps().empty());
  EXPECT_TRUE(cluster.sliceletReads().empty());
}

TEST(FakeCacheCommands, BatchesAnswerTheirScriptedProgress) {
  qvtest::FakeCacheCluster cluster;
  const std::string sts = cluster.address(CacheService::kStorage, 0);
  const std::string alice = headerBytes("alice");
  // Entries are finish count, error count and an optional state. There are two entries for three
  // polls, so the third poll shows that the last entry repeats.
  cluster.setBatchProgress({{1, 0, 7}, {2, 1, std::nullopt}});
  auto added = cacheCall(CacheService::kStorage, sts, 2014, 0, batchRequest(alice, "add", std::nullopt, taskList(3)));
  // Fatal on failure, because the next lines read the attachment as a reply table.
  ASSERT_EQ(added.code, 0);
  // GetRoot returns a pointer into added.attachment without copying, so added must outlive reply.
  const auto* reply = flatbuffers::GetRoot<fb::QvfsxStsBatchCacheFileletReply>(added.attachment.data());
  ASSERT_TRUE(reply->batchId());
  const std::string id = reply->batchId()->str();
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    auto p = cacheCall(CacheService::kStorage, sts, 2014, 0, batchRequest(alice, "progress", id, std::nullopt));
    ASSERT_EQ(p.code, 0);
    const auto* r = flatbuffers::GetRoot<fb::QvfsxStsBatchCacheFileletReply>(p.attachment.data());
    // state() gives the schema default when the field is missing, so its value cannot tell an
    // absent state from a default one. CheckField looks in the vtable instead. The cast is needed
    // because generated tables inherit from flatbuffers::Table privately.
    const bool hasState = reinterpret_cast<const flatbuffers::Table*>(r)->CheckField(
        fb::QvfsxStsBatchCacheFileletReply::VT_STATE);
    seen.push_back(std::to_string(r->finishCount()) + "/" + std::to_string(r->errorCount()) + "/" +
                   (hasState ? std::to_string(r->state()) : std::string("-")));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1/0/7", "2/1/-", "2/1/-"}));
  // The request is well formed but names a batch the cluster did not hand out, so the code is
  // 13001 rather than the 1003 of a malformed one.
  auto unknown = cacheCall(CacheService::kStorage, sts, 2014, 0, batchRequest(alice, "progress", "nope", std::nullopt));
  EXPECT_EQ(unknown.code, 13001);
  const auto batches = cluster.batches();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].tasks.size(), 3u);
  // taskList uses the index as offset, so the third task must come back with 2; this shows that
  // order and fields survive the nesting.
  EXPECT_EQ(batches[0].tasks[2].offset, 2);
  // The poll for the unknown id is not counted here.
  EXPECT_EQ(batches[0].progress_calls, 3);
}

TEST(FakeCacheCommands, AtomicTasksMoveThroughTheirStates) {
  qvtest::FakeCacheCluster cluster;
  const std::string ns = cluster.address(CacheService::kNamespace, 0);
  // The leading 1 is the number of fetches answered as not yet synced: the first fetch below
  // reports false, the second true.
  cluster.setAtomicScript({1, {}});
  // INIT names no task; the id comes back in the reply and the later commands have to repeat it.
  auto init = cacheCall(CacheService::kNamespace, ns, 3024, 1, atomicRequest(fb::QvfsxAtomicCacheCmd_INIT, std::nullopt));
  ASSERT_EQ(init.code, 0);
  const std::string task = flatbuffers::GetRoot<fb::QvfsxNssAtomicCacheReply>(init.attachment.data())->taskId()->str();
  // The loop values are the expected answers in order, so the length of this list must match the
  // script set above.
  for (bool synced : {false, true}) {
    auto f = cacheCall(CacheService::kNamespace, ns, 3024, 1, atomicRequest(fb::QvfsxAtomicCacheCmd_FETCH_FILES, task));
    ASSERT_EQ(f.code, 0);
    const auto* r = flatbuffers::GetRoot<fb::QvfsxNssAtomicCacheReply>(f.attachment.data());
    EXPECT_EQ(r->metaSynced(), synced);
    // Both markers are pinned at -1 for the synced reply alone; the unsynced one is left
    // unchecked.
    if (synced) {
      EXPECT_EQ(r->nextMarker4Updated(), -1);
      EXPECT_EQ(r->nextMarker4Unchanged(), -1);
    }
  }
  EXPECT_EQ(cacheCall(CacheService::kNamespace, ns, 3024, 1, atomicRequest(fb::QvfsxAtomicCacheCmd_ABORT, task)).code, 0);
  EXPECT_EQ(cacheCall(CacheService::kNamespace, ns, 3024, 1, atomicRequest(fb::QvfsxAtomicCacheCmd_COMPLETE, task)).code,
            13001)
      << "an aborted task is gone";
  const auto steps = cluster.atomicSteps();
  // INIT, two FETCH_FILES, ABORT and the refused COMPLETE: a step is recorded even when its task
  // no longer exists.
  ASSERT_EQ(steps.size(), 5u);
  // Index 3 is the ABORT. Steps hold the command as a plain number, so this also fixes the
  // enumerator's value.
  EXPECT_EQ(steps[3].cmd, 3);
  EXPECT_EQ(steps[3].task_id, std::optional<std::string>(task));
}

}  // namespace
}  // namespace fakecache
