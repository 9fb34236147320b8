/*
 * Serves file reads from peer-to-peer storage, with an ordinary cache reader passed to the
 * downloader as backup. init gathers the engine, manager, options and inode, then publishes the
 * backup reader last, so its presence marks the reader as open. pread cuts the range into tasks of
 * at most one blocklet, grouped by object, fills what it can from local storage and gives the
 * remaining tasks to the downloader. Each task points at its own place in the call's buffer, so no
 * joining step follows. close drops the backup reader, after which pread refuses calls.
 */
#include "p2p/qvfsx_p2p_reader_impl.h"

#include <mutex>
#include <utility>
#include <vector>

#include "client/qvfsx_client_main.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"
#include "corecall/qvfsx_blocklet_reader_read_call.h"
#include "engine/qvfsx_dist_cache_engine.h"
#include "p2p/qvfsx_p2p_fetch_task.h"
#include "p2p/qvfsx_p2p_manager.h"
#include "p2p/qvfsx_p2p_options.h"
#include "p2p/qvfsx_p2p_start.h"
#include "p2p/qvfsx_p2p_storage.h"
#include "readwrite/qvfsx_read_context.h"

namespace {

constexpr int32_t kFailed = 13005;
constexpr int32_t kMissing = 13008;
// The open falls back to the ordinary read path.
constexpr int32_t kNoPeerReading = 11007;

using ObjectTasks = std::vector<std::pair<P2PObject, std::shared_ptr<QvfsxP2PReadTaskList>>>;

}  // namespace

class QvfsxP2PReaderImpl::Impl {
 public:
  Impl(std::shared_ptr<QvfsxClientMain> runtime, CacheReaderMaker maker)
      : _main(std::move(runtime)), _makeCacheReader(std::move(maker)) {}

  int32_t init(const std::shared_ptr<QvfsxReadContext>& context, const std::shared_ptr<QvoHandleCtx>& ctx);
  void pread(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call);
  // Hands out a counted reference, so a pread that has taken one keeps its reader alive even if
  // close drops the member meanwhile.
  std::shared_ptr<QvfsxP2PBackupReader> backupReader() const { return std::atomic_load(&_backupReader); }
  void dropBackupReader() { std::atomic_store(&_backupReader, std::shared_ptr<QvfsxP2PBackupReader>()); }

 private:
  void getReadTasks(int64_t offset, int64_t length, char* buffer, ObjectTasks& out) const;
  QvcomErrorStatus readFromLocal(const P2PObject& object, QvfsxP2PReadTaskList& tasks) const;

  std::shared_ptr<QvfsxClientMain> _main;
  CacheReaderMaker _makeCacheReader;
  // The stream holds the engine it reads through (its manager holds it only weakly).
  std::shared_ptr<QvfsxDistCacheEngine> _engine;
  std::shared_ptr<QvfsxP2PManager> _manager;
  std::shared_ptr<QvfsxP2POptions> _options;
  std::shared_ptr<QvfsxP2PBackupReader> _backupReader;  // atomic loads and stores
  std::shared_ptr<QvfsxInodeInfo> _inode;
};

// The checks here return -1 and put the reason in ctx if there is one; the backup reader's own
// init result is returned as it is. A failed step leaves earlier fields set but stores no backup
// reader.
int32_t QvfsxP2PReaderImpl::Impl::init(const std::shared_ptr<QvfsxReadContext>& context,
                                       const std::shared_ptr<QvoHandleCtx>& ctx) {
  const auto refuse = [&](int32_t code, const char* text) {
    if (ctx) ctx->setError(code, std::make_shared<std::string>(text));
    return -1;
  };
  if (!_main || !_main->getNsConnector()) return refuse(kMissing, "Namespace connector is nullptr.");
  const auto connector = _main->getDistCacheConnector();
  if (!connector) return refuse(kMissing, "Cache connector is nullptr.");
  const auto engine = std::dynamic_pointer_cast<QvfsxDistCacheEngine>(connector);
  if (!engine) return refuse(kMissing, "Not a dist cache connector.");
  auto made = engine->initP2PManager();
  if (!made.isOk()) {
    if (ctx) ctx->setError(made.getErrCode(), made.getErrMsg());
    return -1;
  }
  _engine = engine;
  // Looked up only after initP2PManager reported success; a part that is absent or of another type
  // comes back as null and is refused below.
  _manager = QvfsxP2PStart::managerOf(engine);
  if (!_manager) return refuse(kMissing, "P2P manager is nullptr.");
  _options = _manager->getOptions();
  if (!_options) return refuse(kMissing, "P2P _options is nullptr.");
  _inode = context ? context->getFileletStatus() : nullptr;
  if (!_inode) return refuse(kFailed, "Inode is nullptr during P2P reader init.");
  if (!_main->startClientService()) return refuse(kNoPeerReading, "Start client server failed.");
  if (!_manager->startThreadPool()) {
    LOG(WARNING) << "Cannot start a thread pool for P2P read. Will work in single-thread mode.";
  }
  auto cacheReader = _makeCacheReader ? _makeCacheReader(_main) : nullptr;
  if (!cacheReader) return refuse(kNoPeerReading, "No cache reader for P2P backup reads.");
  const int32_t result = cacheReader->init(context, ctx);
  // Stored last and only on success: pread takes a non-null backup reader as proof that _manager
  // and _options are set.
  if (result == 0) std::atomic_store(&_backupReader, std::make_shared<QvfsxP2PBackupReader>(std::move(cacheReader)));
  return result;
}

// Splits at blocklet borders because local storage answers a read from a single blocklet. With
// objects of 8 bytes and blocklets of 4, offset 3 and length 8 give object 0 the tasks 3~1 and
// 4~4, and object 8 the task 8~3, at buffer positions 0, 1 and 5.
void QvfsxP2PReaderImpl::Impl::getReadTasks(int64_t offset, int64_t length, char* buffer, ObjectTasks& out) const {
  const int64_t objectLen = _options->getObjectLen();
  const int64_t blockletLen = _options->getBlockletLen();
  const int64_t end = offset + length;
  for (int64_t o = P2PUtil::getObjectOffset(offset, objectLen); o < end; o += objectLen) {
    P2PObject object(_inode->getName(), o, _inode);
    auto tasks = std::make_shared<QvfsxP2PReadTaskList>();
    int64_t s = std::max(o, offset);
    const int64_t e = std::min(o + objectLen, end);
    int64_t b = P2PUtil::getBlockletOffset(s, blockletLen);
    while (b < e) {
      // b moves to the end of the current blocklet first, so a range that starts inside a blocklet
      // gets a short first task and later ones start on a border.
      b += blockletLen;
      tasks->push_back(std::make_shared<QvfsxP2PReadTask>(s, std::min(b, e) - s, buffer + (s - offset)));
      s = b;
    }
    out.emplace_back(std::move(object), std::move(tasks));
  }
}

// Fills the tasks that local storage holds and leaves only the misses in the list for the download
// pass. On an error the list is left as it was.
QvcomErrorStatus QvfsxP2PReaderImpl::Impl::readFromLocal(const P2PObject& object, QvfsxP2PReadTaskList& tasks) const {
  if (tasks.empty()) return QvcomErrorStatus();
  auto contexts = std::make_shared<QvfsxP2PStorage::ContextList>(tasks.begin(), tasks.end());
  std::vector<int64_t> lengths;
  _manager->getStorageBackend()->readBlocklets(object, contexts, lengths);
  QvfsxP2PReadTaskList left;
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    const auto& t = tasks[i];
    if (!t) continue;
    // Results match tasks by index; a negative or absent entry counts as a miss.
    const int64_t n = i < lengths.size() ? lengths[i] : -1;
    if (n < 0) {
      left.push_back(t);
    } else if (n != t->getLength()) {
      // A blocklet that is held but shorter than the task needs fails the whole read instead of
      // being downloaded again.
      return QvcomErrorStatus(kFailed, "Cache data does not match the read length. Invalid.");
    }
  }
  tasks.swap(left);
  return QvcomErrorStatus();
}

// Completes the call once on each path, with processError at the first failure or processReply at
// the end. After an error the buffer may already hold some of the bytes.
void QvfsxP2PReaderImpl::Impl::pread(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) {
  const auto error = [&](int32_t code, const std::shared_ptr<std::string>& text) { call->processError(code, text); };
  const auto backup = backupReader();
  if (!backup || !_inode) return error(kMissing, std::make_shared<std::string>("P2P reader is not open."));
  const int64_t offset = call->getOffset();
  const int64_t length = call->getLength();
  const int64_t size = _inode->getSize();
  if (offset < 0) return error(kFailed, std::make_shared<std::string>("Offset is negative."));
  if (length <= 0) return error(kFailed, std::make_shared<std::string>("Read length is non-positive."));
  if (offset >= size) return error(kFailed, std::make_shared<std::string>("Offset exceeds file size."));
  // Compared by subtraction, since offset + length could overflow; the checks above make size -
  // offset positive.
  if (length > size - offset) return error(kFailed, std::make_shared<std::string>("Read length exceeds file size."));
  ObjectTasks objects;
  getReadTasks(offset, length, call->getBuffer(), objects);
  // Local storage is tried for all objects before the first download starts, so a local length
  // mismatch ends the call without downloading.
  for (auto& [object, tasks] : objects) {
    auto status = readFromLocal(object, *tasks);
    if (!status.ok()) return error(status.code(), status.getErrMsg());
  }
  const auto downloader = _manager->getDownloader();
  for (auto& [object, tasks] : objects) {
    if (tasks->empty()) continue;
    auto status = downloader->download(object, tasks, backup);
    if (!status.ok()) return error(status.code(), status.getErrMsg());
  }
  call->processReply(nullptr);
}

QvfsxP2PReaderImpl::QvfsxP2PReaderImpl(std::shared_ptr<QvfsxClientMain> runtime, std::shared_ptr<std::string>,
                                       std::shared_ptr<QvfsxFileStoreOpContext>, CacheReaderMaker makeCacheReader)
    : _impl(std::make_shared<Impl>(std::move(runtime), std::move(makeCacheReader))) {}

QvfsxP2PReaderImpl::~QvfsxP2PReaderImpl() = default;

int32_t QvfsxP2PReaderImpl::init(const std::shared_ptr<QvfsxReadContext>& context,
                                 const std::shared_ptr<QvoHandleCtx>& ctx) {
  updateAccessTime();
  return _impl->init(context, ctx);
}

void QvfsxP2PReaderImpl::pread(const std::shared_ptr<QvfsxBlockletReaderReadCall>& call) {
  if (!call) return;
  updateAccessTime();
  _impl->pread(call);
}

// The backup reader goes before the base class closes; getReadContext returns null from then on.
void QvfsxP2PReaderImpl::close() {
  _impl->dropBackupReader();
  QvfsxReaderImpl::close();
}

std::shared_ptr<QvfsxReadContext> QvfsxP2PReaderImpl::getReadContext() {
  const auto backup = _impl->backupReader();
  const auto real = backup ? backup->getRealReader() : nullptr;
  return real ? real->getReadContext() : nullptr;
}
