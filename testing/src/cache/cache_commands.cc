/*
 * Checks and answers the fake cluster's command calls: slicelet reads, file status, listings,
 * batch caching and atomic cache tasks. A call passes isCommandRequest, then verifyCommandRequest,
 * then its Store handler; that order matters because handlers such as slicelet, batch and
 * atomicCache dereference fields that only the checks prove present. Tests load answers through
 * the setters, and the handlers look them up by path or by the id of a batch or task. Slicelet
 * reads, batches and atomic steps are also recorded, for tests to read back as copies. One mutex
 * guards all of this, so setters may run while calls are being answered.
 */
#include "cache_commands.h"

#include <algorithm>

#include <flatbuffers/flatbuffers.h>

#include "cache_tables.h"
#include "cache_wire.h"
#include "fbs/cache_fs_wire_generated.h"
#include "fbs/cache_reply_wire_generated.h"
#include "fbs/qvfsx_cache_commands_generated.h"
#include "fbs/qvfsx_fs_generated.h"
#include "fbs/qvfsx_records_generated.h"

namespace qvtest::cachecommands {

namespace fb = qvfsx::fb;
// Replies are built with the fake's own schema.
namespace rw = qvtest::fsw;
using cachetables::checkTable;
using cachetables::finish;
using cachetables::nested;
using cachetables::rootOf;
using cachetables::verifies;

namespace {

// Method ids. The functions below always pair an id with its service: 2016 sent to the namespace
// is not one of these calls.
constexpr int kSlicelet = 8;
constexpr int kBatch = 2014;
constexpr int kStsStatus = 2016;
constexpr int kStsLinkStatus = 2017;
constexpr int kNsStatus = 3009;
constexpr int kNsLinkStatus = 3045;
constexpr int kList = 3010;
constexpr int kPutMeta = 3017;
constexpr int kDataCacheOpen = 3019;
constexpr int kAtomic = 3024;
// Answered for a path, batch or task the store does not hold. Storage status and listing do not
// use it: they succeed with the field left out.
constexpr int kNotFound = 13001;

// An int field written even when it equals its default (a "default" it never equals).
void written(flatbuffers::FlatBufferBuilder& b, flatbuffers::voffset_t vt, std::int32_t v) {
  // FlatBuffers drops a field equal to the default it is given. Flipping the low bit gives a
  // different value for every int (0 gives 1, -1 gives -2), so v is always stored. Call it only
  // while the table is open, between its builder's construction and Finish.
  b.AddElement<std::int32_t>(vt, v, v ^ 1);
}

// Tells a field that was sent with its default value from one left out, which the generated
// getters cannot do. Generated tables derive privately from flatbuffers::Table, hence the detour
// through a void pointer.
bool present(const void* table, flatbuffers::voffset_t vt) {
  return static_cast<const flatbuffers::Table*>(table)->CheckField(vt);
}

// A template because the request tables share no base that offers path(). An empty path passes;
// only an absent one fails.
template <typename T>
bool checkPath(const T* r, std::string* error) {
  if (r->path() == nullptr) {
    *error = "request names no path";
    return false;
  }
  return true;
}

// The status travels as a string field holding a serialized table of its own, so verifying the
// outer request says nothing about it; it is unpacked and verified separately.
bool checkStatus(const flatbuffers::String* s, std::string* error) {
  if (s == nullptr || !verifies<fb::QvfsxFileletStatus>(nested(s))) {
    *error = "request's status is not a valid QvfsxFileletStatus";
    return false;
  }
  return true;
}

// One method carries two commands with opposite needs: "add" brings tasks and no batch id,
// "progress" brings no tasks. A missing command reads as "" and is refused. A progress request
// without an id passes here and is answered kNotFound by Store::batch.
bool checkBatch(std::string_view bytes, std::string* user, std::string* error) {
  if (!checkTable<fb::QvfsxStsBatchCacheFileletRequest>(bytes, "QvfsxStsBatchCacheFileletRequest", user, error)) {
    return false;
  }
  const auto* r = rootOf<fb::QvfsxStsBatchCacheFileletRequest>(bytes);
  const std::string cmd = r->cmd() ? r->cmd()->str() : std::string();
  if (cmd == "progress") {
    if (r->batchTaskList() != nullptr) {
      *error = "progress request carries a task list";
      return false;
    }
    return true;
  }
  if (cmd != "add") {
    *error = "batch command \"" + cmd + "\" is neither add nor progress";
    return false;
  }
  if (r->batchId() != nullptr) {
    *error = "add request carries a batch id";
    return false;
  }
  const std::string list = nested(r->batchTaskList());
  if (!verifies<fb::QvfsxBatchTaskList>(list) || rootOf<fb::QvfsxBatchTaskList>(list)->batchTasks() == nullptr) {
    *error = "add request's task list is not a valid QvfsxBatchTaskList with tasks";
    return false;
  }
  // The tasks are pointers into `list`, which therefore has to outlive the loop. An empty task
  // vector passes.
  for (const auto* t : *rootOf<fb::QvfsxBatchTaskList>(list)->batchTasks()) {
    if (!checkStatus(t->file(), error)) return false;
  }
  return true;
}

bool checkAtomic(std::string_view bytes, std::string* user, std::string* error) {
  if (!checkTable<fb::QvfsxNssAtomicCacheRequest>(bytes, "QvfsxNssAtomicCacheRequest", user, error)) return false;
  const auto* r = rootOf<fb::QvfsxNssAtomicCacheRequest>(bytes);
  if (!checkPath(r, error)) return false;
  const int cmd = static_cast<int>(r->cmd());
  if (cmd < 0 || cmd > 3) {
    *error = "atomic cache command " + std::to_string(cmd) + " is unknown";
    return false;
  }
  // Command 0 opens a task and gets its id in the reply; 1 to 3 act on an existing one.
  // Store::atomicCache dereferences the id for those without testing it again.
  if (cmd != 0 && r->taskId() == nullptr) {
    *error = "atomic cache request names no task";
    return false;
  }
  return true;
}

}  // namespace

bool isCommandRequest(CacheService s, int id) {
  switch (s) {
    case CacheService::kNamespace:
      return id == kNsStatus || id == kNsLinkStatus || id == kList || id == kPutMeta || id == kDataCacheOpen ||
             id == kAtomic;
    case CacheService::kStorage: return id == kBatch || id == kStsStatus || id == kStsLinkStatus;
    case CacheService::kTransfer: return id == kSlicelet;
    case CacheService::kPeer: return false;
  }
  // Reached only when s holds a value outside the enumerators.
  return false;
}

// Picks the table by service and id, then checks the fields the handlers rely on. On failure
// `error` holds the reason.
bool verifyCommandRequest(CacheService s, int id, std::string_view bytes, std::string* user, std::string* error) {
  if (s == CacheService::kTransfer && id == kSlicelet) {
    // The slicelet request is verified without checkTable, so `user` is left as the caller passed
    // it.
    if (bytes.empty() || !verifies<fb::QvfsxStsGetSliceletRequest>(bytes)) {
      *error = "attachment is not a valid QvfsxStsGetSliceletRequest";
      return false;
    }
    const auto* r = rootOf<fb::QvfsxStsGetSliceletRequest>(bytes);
    if (!checkPath(r, error)) return false;
    // Store::slicelet converts both numbers to size_t, where a negative one would become huge.
    if (r->offset() < 0 || r->size() < 0) {
      *error = "slicelet request asks for a negative range";
      return false;
    }
    return true;
  }
  if (s == CacheService::kStorage && id == kBatch) return checkBatch(bytes, user, error);
  if ((s == CacheService::kStorage && id == kStsStatus) || (s == CacheService::kNamespace && id == kNsStatus)) {
    // The namespace takes any request of header and path under 3009; the status table reads it.
    if (!checkTable<fb::QvfsxCltStatusRequest>(bytes, "QvfsxCltStatusRequest", user, error)) return false;
    return checkPath(rootOf<fb::QvfsxCltStatusRequest>(bytes), error);
  }
  if ((s == CacheService::kStorage && id == kStsLinkStatus) || (s == CacheService::kNamespace && id == kNsLinkStatus)) {
    if (!checkTable<fb::QvfsxCltLinkStatusRequest>(bytes, "QvfsxCltLinkStatusRequest", user, error)) return false;
    return checkPath(rootOf<fb::QvfsxCltLinkStatusRequest>(bytes), error);
  }
  if (s == CacheService::kNamespace && id == kList) {
    if (!checkTable<fb::QvfsxNssFileletListRequest>(bytes, "QvfsxNssFileletListRequest", user, error)) return false;
    return checkPath(rootOf<fb::QvfsxNssFileletListRequest>(bytes), error);
  }
  if (s == CacheService::kNamespace && id == kPutMeta) {
    if (!checkTable<fb::QvfsxNssFileletPutMetaRequest>(bytes, "QvfsxNssFileletPutMetaRequest", user, error)) {
      return false;
    }
    const auto* r = rootOf<fb::QvfsxNssFileletPutMetaRequest>(bytes);
    return checkPath(r, error) && checkStatus(r->status(), error);
  }
  if (s == CacheService::kNamespace && id == kDataCacheOpen) {
    if (!checkTable<fb::QvfsxNssDataCacheFileletOpenRequest>(bytes, "QvfsxNssDataCacheFileletOpenRequest", user,
                                                              error)) {
      return false;
    }
    // The path is not required here; Store::dataCacheOpen reads a missing one as "".
    return checkStatus(rootOf<fb::QvfsxNssDataCacheFileletOpenRequest>(bytes)->status(), error);
  }
  if (s == CacheService::kNamespace && id == kAtomic) return checkAtomic(bytes, user, error);
  // Any other pair passes unchecked, so ask isCommandRequest first.
  return true;
}

// The bytes are shared, not copied, and replace earlier ones of the path. The pointer must not be
// null, as slicelet dereferences it.
void Store::putSlicelet(const std::string& path, std::shared_ptr<const std::string> bytes) {
  std::lock_guard<std::mutex> lock(_mu);
  _slicelets[path] = std::move(bytes);
}

void Store::setSliceletAnswer(CacheSliceletAnswer a) {
  std::lock_guard<std::mutex> lock(_mu);
  _sliceletAnswer = a;
}

std::vector<CacheSliceletRead> Store::sliceletReads() const {
  std::lock_guard<std::mutex> lock(_mu);
  return _sliceletReads;
}

// One status per path serves namespaceStatus, storageStatus and dataCacheOpen. It is sent as
// given, with no check that it is a valid table.
void Store::putFileletStatus(const std::string& path, std::string status) {
  std::lock_guard<std::mutex> lock(_mu);
  _statuses[path] = std::move(status);
}

void Store::putListing(const std::string& path, std::string list) {
  std::lock_guard<std::mutex> lock(_mu);
  _listings[path] = std::move(list);
}

// Steps are indexed by each batch's own count of progress calls. Setting new steps does not reset
// that count, so a batch already asked twice goes on at the third step.
void Store::setBatchProgress(std::vector<CacheBatchProgress> steps) {
  std::lock_guard<std::mutex> lock(_mu);
  _progress = std::move(steps);
}

std::vector<CacheBatch> Store::batches() const {
  std::lock_guard<std::mutex> lock(_mu);
  return _batches;
}

// Running tasks keep their fetch counts and continue in the new script from there.
void Store::setAtomicScript(CacheAtomicScript s) {
  std::lock_guard<std::mutex> lock(_mu);
  _atomic = std::move(s);
}

std::vector<CacheAtomicStep> Store::atomicSteps() const {
  std::lock_guard<std::mutex> lock(_mu);
  return _steps;
}

CacheReply Store::slicelet(const CacheCall& c, const std::string& raw) {
  const auto* r = rootOf<fb::QvfsxStsGetSliceletRequest>(c.attachment);
  CacheSliceletRead read;
  read.node = c.node;
  read.path = r->path()->str();
  if (r->etag() != nullptr) read.etag = r->etag()->str();
  read.offset = r->offset();
  read.size = r->size();
  std::lock_guard<std::mutex> lock(_mu);
  // Recorded before the lookup, so reads of unknown paths show up in sliceletReads too.
  _sliceletReads.push_back(read);
  CacheReply reply;
  reply.data = true;
  const auto file = _slicelets.find(read.path);
  if (file == _slicelets.end()) {
    // `raw` stands in only for a path without a slicelet, and goes out whole: neither the range
    // nor the slicelet answer's settings apply to it.
    if (raw.empty()) return CacheReply{kNotFound, "No slicelet of " + read.path};
    reply.attachment = raw;
    return reply;
  }
  const std::string& bytes = *file->second;
  // substr throws when the start lies past the end; the clamp turns such an offset into an empty
  // range. The end needs no clamp: 4 bytes from offset 8 of a 10-byte file give 2.
  const auto from = static_cast<std::size_t>(std::min<std::int64_t>(read.offset, static_cast<std::int64_t>(bytes.size())));
  std::string range = bytes.substr(from, static_cast<std::size_t>(read.size));
  // Capped at the range's length, so that the subtraction cannot wrap below zero.
  range.resize(range.size() - std::min(range.size(), _sliceletAnswer.short_by));
  // An overlong answer goes on with the file's real bytes and pads with '#' only past its end.
  // With 10 bytes, offset 2, size 4 and long_by 6, wanted is 10: 8 bytes from the file, then 2
  // '#'. The count starts from the length left after short_by.
  if (_sliceletAnswer.long_by > 0) {
    const std::size_t wanted = range.size() + _sliceletAnswer.long_by;
    range = bytes.substr(from, wanted);
    range.resize(wanted, '#');
  }
  if (!_sliceletAnswer.dht_reply) {
    reply.attachment = std::move(range);
    return reply;
  }
  flatbuffers::FlatBufferBuilder b(1024 + range.size());
  auto data = b.CreateString(range);
  // The size sent is the whole file's, not the range's.
  b.Finish(rw::CreateQvfsxStsDHTReply(b, static_cast<std::int64_t>(bytes.size()), data, _sliceletAnswer.backend));
  reply.attachment = finish(b);
  return reply;
}

namespace {

std::string statusReply(const std::string* status) {
  flatbuffers::FlatBufferBuilder b(1024);
  // A null offset makes FlatBuffers leave the field out, so a null `status` yields a valid reply
  // without one.
  auto s = status ? b.CreateString(*status) : flatbuffers::Offset<flatbuffers::String>();
  b.Finish(rw::CreateQvfsxNssFileletStatusReply(b, s));
  return finish(b);
}

// The path of a verified request of header and path (status, link status, listing, data open).
std::string pathOf(const std::string& bytes) {
  // FlatBuffers finds a field by its slot, not its name, so reading the other requests through
  // this table holds only while path has the same slot in each.
  const auto* r = rootOf<fb::QvfsxCltStatusRequest>(bytes);
  return r->path() ? r->path()->str() : std::string();
}

}  // namespace

CacheReply Store::namespaceStatus(const CacheCall& c) {
  const std::string path = pathOf(c.attachment);
  std::lock_guard<std::mutex> lock(_mu);
  const auto it = _statuses.find(path);
  if (it == _statuses.end()) return CacheReply{kNotFound, "File does not exist: " + path};
  return CacheReply{0, {}, statusReply(&it->second)};
}

CacheReply Store::storageStatus(const CacheCall& c) {
  const std::string path = pathOf(c.attachment);
  std::lock_guard<std::mutex> lock(_mu);
  const auto it = _statuses.find(path);
  // Unlike the namespace, a storage node answers an unknown path with success and no status.
  return CacheReply{0, {}, statusReply(it == _statuses.end() ? nullptr : &it->second)};
}

CacheReply Store::listing(const CacheCall& c) {
  const std::string path = pathOf(c.attachment);
  std::lock_guard<std::mutex> lock(_mu);
  const auto it = _listings.find(path);
  flatbuffers::FlatBufferBuilder b(1024 + (it == _listings.end() ? 0 : it->second.size()));
  auto s = it == _listings.end() ? flatbuffers::Offset<flatbuffers::String>() : b.CreateString(it->second);
  b.Finish(rw::CreateQvfsxNssFileletListReply(b, s));
  return CacheReply{0, {}, finish(b)};
}

CacheReply Store::dataCacheOpen(const CacheCall& c) {
  const auto* r = rootOf<fb::QvfsxNssDataCacheFileletOpenRequest>(c.attachment);
  const std::string path = r->path() ? r->path()->str() : std::string();
  std::lock_guard<std::mutex> lock(_mu);
  // Answers with the status set for the path; the one in the request is neither compared nor kept.
  const auto it = _statuses.find(path);
  if (it == _statuses.end()) return CacheReply{kNotFound, "File does not exist: " + path};
  flatbuffers::FlatBufferBuilder b(1024);
  auto s = b.CreateString(it->second);
  b.Finish(rw::CreateQvfsxNssDataCacheFileletOpenReply(b, s));
  return CacheReply{0, {}, finish(b)};
}

CacheReply Store::batch(const CacheCall& c) {
  const auto* r = rootOf<fb::QvfsxStsBatchCacheFileletRequest>(c.attachment);
  const std::string cmd = r->cmd()->str();
  std::lock_guard<std::mutex> lock(_mu);
  flatbuffers::FlatBufferBuilder b(1024);
  if (cmd == "add") {
    CacheBatch added;
    added.node = c.node;
    added.batch_id = "batch-" + std::to_string(_batches.size() + 1);
    const std::string list = nested(r->batchTaskList());
    for (const auto* t : *rootOf<fb::QvfsxBatchTaskList>(list)->batchTasks()) {
      CacheBatchTask task;
      task.file = nested(t->file());
      task.offset = t->offset();
      task.length = t->length();
      task.load_memory = t->loadMemory();
      if (present(t, fb::QvfsxBatchTask::VT_ISSMALLFILE)) task.is_small_file = t->isSmallFile();
      task.should_pin = t->shouldPin();
      added.tasks.push_back(std::move(task));
    }
    // Taken before the push, so the size is the new batch's position: "batch-1" maps to 0. Batches
    // are never removed, which keeps positions and ids valid.
    _batchIndex[added.batch_id] = _batches.size();
    // Has to precede the push, which moves `added` away.
    auto id = b.CreateString(added.batch_id);
    _batches.push_back(std::move(added));
    b.Finish(rw::CreateQvfsxStsBatchCacheFileletReply(b, id));
    return CacheReply{0, {}, finish(b)};
  }
  const std::string batchId = r->batchId() ? r->batchId()->str() : std::string();
  const auto it = _batchIndex.find(batchId);
  if (it == _batchIndex.end()) return CacheReply{kNotFound, "No batch \"" + batchId + "\""};
  CacheBatch& batch = _batches[it->second];
  const int k = batch.progress_calls++;
  CacheBatchProgress p{static_cast<std::int32_t>(batch.tasks.size()), 0, 0};
  // The last step repeats once the steps run out: with two steps, calls 1, 2 and 3 get steps 0, 1
  // and 1.
  if (!_progress.empty()) p = _progress[std::min<std::size_t>(static_cast<std::size_t>(k), _progress.size() - 1)];
  // FlatBuffers forbids creating a string while a table is open, so the id is made before the
  // reply builder.
  auto id = b.CreateString(batchId);
  rw::QvfsxStsBatchCacheFileletReplyBuilder rb(b);
  rb.add_batchId(id);
  rb.add_finishCount(p.finish);
  rb.add_errorCount(p.error);
  if (p.state) written(b, rw::QvfsxStsBatchCacheFileletReply::VT_STATE, *p.state);
  b.Finish(rb.Finish());
  return CacheReply{0, {}, finish(b)};
}

CacheReply Store::atomicCache(const CacheCall& c) {
  const auto* r = rootOf<fb::QvfsxNssAtomicCacheRequest>(c.attachment);
  CacheAtomicStep step;
  step.cmd = static_cast<int>(r->cmd());
  if (r->taskId() != nullptr) step.task_id = r->taskId()->str();
  if (r->path() != nullptr) step.path = r->path()->str();
  step.recursive = r->recursive();
  // The markers stay unset unless the request carried them, so a test can tell an explicit default
  // from an omitted marker.
  if (present(r, fb::QvfsxNssAtomicCacheRequest::VT_STARTMARKER4UPDATED)) step.start_updated = r->startMarker4Updated();
  if (present(r, fb::QvfsxNssAtomicCacheRequest::VT_STARTMARKER4UNCHANGED)) {
    step.start_unchanged = r->startMarker4Unchanged();
  }
  std::lock_guard<std::mutex> lock(_mu);
  // Recorded before the task is looked up, so steps naming an unknown task are kept as well.
  _steps.push_back(step);
  flatbuffers::FlatBufferBuilder b(1024);
  if (step.cmd == 0) {
    const std::string id = "task-" + std::to_string(_tasks.size() + 1);
    _tasks[id];
    auto tid = b.CreateString(id);
    b.Finish(rw::CreateQvfsxNssAtomicCacheReply(b, tid));
    return CacheReply{0, {}, finish(b)};
  }
  const auto task = _tasks.find(*step.task_id);
  if (task == _tasks.end()) return CacheReply{kNotFound, "No atomic cache task \"" + *step.task_id + "\""};
  auto tid = b.CreateString(*step.task_id);
  // Commands 2 and 3 are treated alike: the task and its counts go, and the reply carries just the
  // id.
  if (step.cmd != 1) {
    _tasks.erase(task);
    b.Finish(rw::CreateQvfsxNssAtomicCacheReply(b, tid));
    return CacheReply{0, {}, finish(b)};
  }
  // With unsynced_fetches 2, the first two fetches report metadata not yet synced and the third
  // gets the first batch.
  if (task->second.fetches++ < _atomic.unsynced_fetches) {
    b.Finish(rw::CreateQvfsxNssAtomicCacheReply(b, tid, false));
    return CacheReply{0, {}, finish(b)};
  }
  // Counts synced fetches alone, so batches start at index 0 however many unsynced replies came
  // before. The last batch repeats; without any, the reply has no lists and both next markers are
  // -1.
  const std::size_t k = static_cast<std::size_t>(task->second.synced++);
  CacheAtomicBatch batch{std::nullopt, -1, std::nullopt, -1};
  if (!_atomic.batches.empty()) batch = _atomic.batches[std::min(k, _atomic.batches.size() - 1)];
  auto updated = batch.updated ? b.CreateString(*batch.updated) : flatbuffers::Offset<flatbuffers::String>();
  auto unchanged = batch.unchanged ? b.CreateString(*batch.unchanged) : flatbuffers::Offset<flatbuffers::String>();
  rw::QvfsxNssAtomicCacheReplyBuilder rb(b);
  rb.add_taskId(tid);
  rb.add_metaSynced(true);
  // Tests the optional, not the text, so a list set to an empty string is still sent.
  if (batch.updated) rb.add_updatedFiles(updated);
  if (batch.unchanged) rb.add_unchangedFiles(unchanged);
  using R = rw::QvfsxNssAtomicCacheReply;
  // A marker the script sets goes out even when it equals the schema's default; one it leaves
  // unset is absent from the reply.
  if (batch.next_updated) written(b, R::VT_NEXTMARKER4UPDATED, *batch.next_updated);
  if (batch.next_unchanged) written(b, R::VT_NEXTMARKER4UNCHANGED, *batch.next_unchanged);
  b.Finish(rb.Finish());
  return CacheReply{0, {}, finish(b)};
}

}  // namespace qvtest::cachecommands
