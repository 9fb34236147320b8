/*
 * Offers the file system, object store and batch operations of the C interface as methods that
 * return a status. init() creates the store and logs the user in; after that a typical method
 * tests its arguments, enters through a Call object that holds the store, a handle context and the
 * C options, makes one C call and reads the status from the context. Calls are counted in
 * _entrance, so destroy() can refuse new ones, wait a limited time for those inside, close the
 * files that streams still have open and then release the store. The streams share this store and
 * close their files through closeStreamFile().
 */
#include "qvo_system.h"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>
#include <unordered_map>

#include "convenience/qvo_convenience_call.h"
#include "convenience/qvo_system_store.h"
#include "qvo_api.h"

using qvoconv::c_str_safe;
using qvoconv::castToPtrAndFree;
using qvoconv::convertQvoCtx2Status;
using qvoconv::kBadState;
using qvoconv::kInvalidValue;
using qvoconv::kNoContext;
using qvoconv::status;

namespace {

constexpr const char* kClosed = qvoconv::kSystemClosed;
constexpr const char* kNotInited = "QvoFileSystem is not inited yet!";
constexpr const char* kPathEmpty = "path is empty!";
constexpr const char* kSrcEmpty = "src is empty!";

// Null and "" count as the same thing, so the argument tests need no separate null test for
// strings.
bool isEmpty(const QvoSharedString& s) { return s == nullptr || s->empty(); }

// Lets a message be built from a string pointer that may be null, since std::string must not be
// constructed from a null char pointer.
const char* toPrint(const QvoSharedString& s) { return s == nullptr ? "<null>" : s->c_str(); }

// Short names of the back-end store types.
const char* shortTypeName(const std::string& name) {
  // Built once, on the first call. For example "HdfsStore" gives "hdfs"; an unknown name gives
  // null, and getSysType() then keeps the name it received.
  static const std::unordered_map<std::string, const char*> names = {
      {"QvdcStore", "qvobj"}, {"QvfsStore", "wyke"},   {"LocalStore", "local"},
      {"QvauthStore", "qvauth"}, {"HdfsStore", "hdfs"}, {"MarskVolumeStore", "volume"}};
  auto it = names.find(name);
  return it == names.end() ? nullptr : it->second;
}

using BatchJobResultConverter = std::function<std::shared_ptr<QvoBatchJobResult>(void*)>;

template <typename R>
std::shared_ptr<QvoBatchJobResult> convertBatchResult(void* handle) {
  // The record is read as its concrete type R and returned as the common base, so converters of
  // different result types fit one function signature. Without a record the answer is null.
  std::shared_ptr<R> record;
  castToPtrAndFree(handle, record);
  return record;
}

// Result converters of the job types, keyed by the job-type name.
const std::unordered_map<QvoSharedString, BatchJobResultConverter, QvoStringPtrKeyHash, QvoStringPtrKeyEqual>
    batchJobResultConverter = {
        {std::make_shared<std::string>("RENAME"), convertBatchResult<QvoRenameBatchResult>},
        {std::make_shared<std::string>("REMOVE"), convertBatchResult<QvoRemoveBatchResult>},
        {std::make_shared<std::string>("GET_CONTENT_SUMMARY"), convertBatchResult<QvoGetContentSummaryBatchResult>},
        {std::make_shared<std::string>("GET_FILE_INFO"), convertBatchResult<QvoGetFileStatusBatchResult>},
        {std::make_shared<std::string>("LIST_DIRECTORY"), convertBatchResult<QvoListDirBatchResult>},
};

}  // namespace

// One call of the pattern: entered, tested against the system's state, with its own handle
// context and C options record, both released when the call ends (the context first).
struct QvoSystem::Call {
  // Declared first and so destroyed last: the system's count drops only after the context, the
  // options and the store reference are gone. Moving it down would let destroy() stop waiting
  // while this call is still cleaning up.
  QvoSystem::EntranceCounter enter;
  // Holding a reference keeps the Store object alive for the whole call, even if the system lets
  // go of its own meanwhile.
  std::shared_ptr<QvoSystem::Store> store;
  void* ctx = nullptr;
  void* opts = nullptr;
  // Null means the call may go on. Otherwise ctx and opts are both null and the method has to
  // return this status, which QVO_ENTER does.
  QvoStatusPtr refusal;

  Call(QvoSystem* system, const QvoOptionsPtr& options) : enter(system) {
    // Each branch fills a member while testing it, so the order matters: the context needs the
    // store, and the options are made only once a context exists. A refused call therefore has
    // nothing for the destructor to free. The count was raised before this test, so destroy()
    // either is noticed here or sees this call.
    if (system->_closed.load()) {
      refusal = status(kBadState, kClosed);
    } else if ((store = system->loadStore()) == nullptr) {
      refusal = status(kBadState, kNotInited);
    } else if ((ctx = qvo_createHandleCtx1(store->handle)) == nullptr) {
      refusal = status(kNoContext, "qvo_createHandleCtx1 error, ctx is null!");
    } else {
      opts = qvoconv::newCOptions(options);
    }
  }
  ~Call() {
    if (ctx != nullptr) qvo_freeHandleCtx(ctx);
    if (opts != nullptr) qvo_freeOptions(opts);
  }
  // A copy would free the same context and options a second time.
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // The status is read from the context, so this has to run after the C call and before the Call
  // object ends. In "return call.result()" the value is built before the destructor frees the
  // context.
  QvoStatusPtr result() const { return convertQvoCtx2Status(ctx); }
};

// A macro and not a function because it returns from the method that uses it. It stands before
// QVO_ENTER, so a bad argument is refused without creating a context, and even on a closed system
// the argument message comes first.
#define QVO_REQUIRE(value, message) \
  if (isEmpty(value)) return status(kInvalidValue, message)
// Tests only for null. An empty list behind a valid pointer passes, although the messages used
// with it say "is empty!".
#define QVO_REQUIRE_PTR(value, message) \
  if ((value) == nullptr) return status(kInvalidValue, message)
// Declares the local variable "call" in the method's own scope, so the context lives until the
// method returns. It expands to several statements: use it once per scope, and not as the body of
// an if without braces.
#define QVO_ENTER(options)       \
  Call call(this, options);      \
  if (call.refusal != nullptr) return call.refusal

// Holds a bare pointer, so the system has to outlive the counter. Streams ensure this by keeping a
// shared pointer beside it.
QvoSystem::EntranceCounter::EntranceCounter(QvoSystem* system) : _system(system) { _system->_entrance.fetch_add(1); }

QvoSystem::EntranceCounter::~EntranceCounter() { _system->_entrance.fetch_sub(1); }

// _cOptions is built from _options, and members are initialised in the order of their declaration,
// so _options has to be declared before _cOptions in the class. Null options are replaced by an
// empty record.
QvoSystem::QvoSystem(QvoOptionsPtr options)
    : _options(options != nullptr ? std::move(options) : std::make_shared<QvoOptions>()),
      _cOptions(qvoconv::newCOptions(_options)) {}

// Does not go through destroy(): it neither waits nor closes files that are still open. After
// destroy() the store is already gone and _cOptions is null, so nothing is released twice.
QvoSystem::~QvoSystem() {
  exchangeStore(nullptr);
  if (_cOptions != nullptr) qvo_freeOptions(_cOptions);
}

QvoStatusPtr QvoSystem::init(QvoSharedString uri, std::shared_ptr<QvoLoginUser> loginUser) {
  return initWith(std::move(uri), std::move(loginUser), false, nullptr);
}

QvoStatusPtr QvoSystem::init(QvoSharedString uri, std::shared_ptr<QvoLoginUser> loginUser, void* javaVm) {
  // The flag and not the pointer chooses the Java variant, so a null javaVm still goes to
  // qvo_createStoreJava.
  return initWith(std::move(uri), std::move(loginUser), true, javaVm);
}

// Runs in two steps: create the store and publish it, then enter like any other call and log the
// user in on a context of that store. It cannot use Call, since the store does not exist when it
// starts.
QvoStatusPtr QvoSystem::initWith(QvoSharedString uri, std::shared_ptr<QvoLoginUser> loginUser, bool host,
                                 void* javaVm) {
  // Comes before the argument tests, so a second init is refused whatever it passes, and the
  // message names the URI of the first one.
  if (loadStore() != nullptr) return status(kBadState, ("already inited with " + std::string(toPrint(_uri))).c_str());
  QVO_REQUIRE(uri, "uri is empty!");
  QVO_REQUIRE_PTR(loginUser, "loginUser is empty!");
  QVO_REQUIRE(loginUser->getUserName(), "loginUser->getUserName() is empty!");
  if (_closed.load()) return status(kBadState, kClosed);
  // Kept before the store is created, so _uri holds the last URI tried even when creation fails.
  _uri = uri;
  void* handle = host ? qvo_createStoreJava(_cOptions, uri->c_str(), javaVm) : qvo_createStore(_cOptions, uri->c_str());
  // A null handle is not reported here. The store stays empty, and the test after entering answers
  // that the system is not inited.
  if (handle != nullptr) exchangeStore(std::make_shared<Store>(handle));
  EntranceCounter enter(this);
  // Tested a second time because destroy() may have run while the store was being created, which
  // happens before this call is counted.
  if (_closed.load()) return status(kBadState, kClosed);
  std::shared_ptr<Store> store = loadStore();
  if (store == nullptr) return status(kBadState, kNotInited);
  void* ctx = qvo_createHandleCtx1(store->handle);
  if (ctx == nullptr) return status(kNoContext, "qvo_createHandleCtx1 error, ctx is null!");
  // The C interface takes the address of the shared pointer itself, not of the user object.
  // loginUser is a parameter of this method and so lives until the call is over.
  qvo_init2(ctx, &loginUser);
  // The status has to be taken before the context it is read from is freed.
  QvoStatusPtr result = convertQvoCtx2Status(ctx);
  qvo_freeHandleCtx(ctx);
  return result;
}

// Tells whether a store is present, not whether the login worked: the store is published before
// qvo_init2 runs and stays if that reports a failure.
bool QvoSystem::isInited() const { return loadStore() != nullptr; }

// The order is the point: refuse new calls, wait for running ones, close the open files while the
// store exists, then release the store and finally the options. A second call finds an empty file
// list, no store and null options, and so does nothing more than set the flag and wait.
void QvoSystem::destroy() {
  _closed.store(true);
  // The wait is limited to _drainRounds sleeps of 10 ms, so 200 rounds would last about two
  // seconds. After that the work goes on even if a call is still inside.
  for (int32_t round = 0; _entrance.load() > 0 && round < _drainRounds; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Files the streams still have open are closed while the store is there: what they wrote is
  // stored, or their stream's close reports the failure.
  std::vector<std::weak_ptr<qvoconv::IoContext>> files;
  {
    // The list is taken out under the lock and worked on outside it, so a slow close does not hold
    // up addOpenFile().
    std::lock_guard<std::mutex> lock(_storeMutex);
    files.swap(_openFiles);
  }
  if (std::shared_ptr<Store> store = loadStore()) {
    for (const auto& entry : files) {
      // Entries are weak: a file that no stream holds any more is skipped. The locked reference
      // keeps the others alive during their close, and the close status they record is what
      // closeStreamFile() later finds.
      if (std::shared_ptr<qvoconv::IoContext> file = entry.lock()) file->close(store->handle);
    }
  }
  // A call still inside holds its own reference: the store is released when it returns.
  if (std::shared_ptr<Store> store = exchangeStore(nullptr)) qvo_destroyStore(store->handle);
  if (_cOptions != nullptr) {
    qvo_freeOptions(_cOptions);
    // Set to null so that the destructor, or another destroy(), does not free the record again.
    _cOptions = nullptr;
  }
}

// Gives streams a reference of their own. It is null before init() and after destroy(), so callers
// have to test it even after they have entered the system.
std::shared_ptr<QvoSystem::Store> QvoSystem::store() const { return loadStore(); }

// Closes the file of either stream kind and calls closed() only when the stream may regard itself
// as closed. The cases are tried in this order: the file has a close status already, it can be
// closed now with the store, the system is closed or has no store, or there is no file at all.
QvoStatusPtr QvoSystem::closeStreamFile(const std::shared_ptr<QvoSystem>& system,
                                        const std::shared_ptr<qvoconv::IoContext>& file, bool enter,
                                        const std::function<void()>& closed) {
  if (file != nullptr) {
    // Typically destroy() has closed the file already. The stream then gets the outcome of that
    // close, failure included, and this works even when the store is gone.
    if (QvoStatusPtr earlier = file->closeStatus()) {
      closed();
      return earlier;
    }
  }
  if (system == nullptr) return status(kBadState, qvoconv::kSystemEmpty);
  // Optional because only some callers want to be counted: the output stream passes true, the
  // input stream false. Once filled, it counts until the method returns.
  std::optional<EntranceCounter> entered;
  if (enter) entered.emplace(system.get());
  std::shared_ptr<Store> store = system->loadStore();
  // Comes before the test of _closed on purpose: while destroy() is still waiting, a stream can
  // close its file as long as the store is there.
  if (file != nullptr && store != nullptr) {
    QvoStatusPtr result = file->close(store->handle);
    // Without a recorded close status the close did not take effect, so closed() is not called and
    // the stream can try again.
    if (file->closeStatus() != nullptr) closed();
    return result;
  }
  // Reached only when the file or the store is missing. With the store missing, one of the next
  // two lines answers; with only the file missing and the system open, the close goes on with a
  // context that has no file.
  if (system->_closed.load()) return status(kBadState, kClosed);
  if (store == nullptr) return status(kBadState, qvoconv::kMayBeClosed);
  return qvoconv::onStreamContext(store->handle, nullptr, [&](void* ctx) {
    qvo_close(ctx, nullptr);
    closed();
  });
}

void QvoSystem::addOpenFile(const std::shared_ptr<qvoconv::IoContext>& file) {
  std::lock_guard<std::mutex> lock(_storeMutex);
  // Dead entries are removed only when the list reaches the limit, not on every open, so the cost
  // of the scan is spread over many additions.
  if (_openFiles.size() >= _openFilesPruneAt) {
    std::erase_if(_openFiles, [](const std::weak_ptr<qvoconv::IoContext>& entry) { return entry.expired(); });
    // The next limit is twice the number of live entries, but at least 16. With 5 left it is
    // max(16, 10) = 16; with 40 left it is 80, so at least 40 more files are added before the next
    // scan.
    _openFilesPruneAt = std::max<size_t>(16, 2 * _openFiles.size());
  }
  // Stored as a weak pointer, so the list does not keep a file alive after its stream has dropped
  // it.
  _openFiles.push_back(file);
}

QvoStatusPtr QvoSystem::hasCapOf(const QvoSharedString& path, int32_t capabilityId, bool& result,
                                 const QvoOptionsPtr& options) {
  QVO_ENTER(options);
  // The path is not required here: an empty one is passed on through c_str_safe. The C call takes
  // no options record, so call.opts is made and released unused.
  result = qvo_hasCapOf(call.ctx, c_str_safe(path), capabilityId);
  return call.result();
}

QvoStatusPtr QvoSystem::getSysType(const QvoSharedString& path, std::shared_ptr<QvoStoreType>& result,
                                   const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // The record is moved into the caller's pointer and the C handle is freed in the same step, so
  // nothing is left to release here. The same helper serves the other methods that return records.
  castToPtrAndFree(qvo_getStoreType(call.ctx, c_str_safe(path)), result);
  if (result != nullptr && result->getName() != nullptr) {
    // Only known type names are replaced, so "LocalStore" becomes "local" while any other name
    // reaches the caller as it came.
    if (const char* shortName = shortTypeName(*result->getName())) result->setName(std::make_shared<std::string>(shortName));
  }
  return call.result();
}

// ---- namespace and metadata ----------------------------------------------------------------------

QvoStatusPtr QvoSystem::remove(const QvoSharedString& path, bool recursive, bool& result,
                               const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // The answer is stored before the status is known, so result means something only if the
  // returned status reports success. A call refused earlier leaves it untouched.
  result = qvo_remove(call.ctx, c_str_safe(path), recursive, call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::mkdir(const QvoSharedString& path, int16_t permission, bool& result,
                              const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // The fixed false is the only difference from mkdirs(), which passes true to the same C
  // function.
  result = qvo_mkdir(call.ctx, c_str_safe(path), false, permission, call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::mkdirs(const QvoSharedString& path, int16_t permission, bool& result,
                               const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  result = qvo_mkdir(call.ctx, c_str_safe(path), true, permission, call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::getFileStatus(const QvoSharedString& path, std::shared_ptr<QvoFileStatus>& result,
                                      const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  castToPtrAndFree(qvo_getFileStatus(call.ctx, c_str_safe(path), call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::listDirectory(const QvoSharedString& path, bool recursive,
                                      std::shared_ptr<QvoListDirResult>& result, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  castToPtrAndFree(qvo_listDir(call.ctx, c_str_safe(path), recursive, call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::mknod(const QvoSharedString& path, int16_t permission, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  qvo_mknod(call.ctx, c_str_safe(path), permission, call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::getContentSummary(const QvoSharedString& path, std::shared_ptr<QvoContentSummary>& result,
                                          const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // The true is fixed here and passed to the C call; callers of this method cannot change it.
  castToPtrAndFree(qvo_getContentSummary(call.ctx, c_str_safe(path), true, call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::setOwner(const QvoSharedString& path, const QvoSharedString& userName,
                                 const QvoSharedString& groupName, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  // One of the two names is enough. A user name with a null group passes, and the missing group
  // goes on through c_str_safe; only when both are empty is there nothing to change.
  if (isEmpty(userName) && isEmpty(groupName)) return status(kInvalidValue, "both username and groupname are empty!");
  QVO_ENTER(options);
  qvo_setOwner(call.ctx, c_str_safe(path), c_str_safe(userName), c_str_safe(groupName), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::setTimes(const QvoSharedString& path, int64_t modificationTime, int64_t accessTime,
                                 const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // Both times are passed on unconverted, so the caller has to use the unit the C interface
  // expects. Note the order: modification time first, then access time.
  qvo_setTimes(call.ctx, c_str_safe(path), modificationTime, accessTime, call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::setPermission(const QvoSharedString& path, int16_t permission,
                                      const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  qvo_setPermission(call.ctx, c_str_safe(path), permission, call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::rename(const QvoSharedString& src, const QvoSharedString& dst, bool& result,
                               const QvoOptionsPtr& options) {
  QVO_REQUIRE(src, kSrcEmpty);
  QVO_REQUIRE(dst, "dst is empty!");
  QVO_ENTER(options);
  result = qvo_rename(call.ctx, c_str_safe(src), c_str_safe(dst), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::exists(const QvoSharedString& path, bool& result, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  result = qvo_exists(call.ctx, c_str_safe(path), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::truncate(const QvoSharedString& path, int64_t length, bool& result,
                                 const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_ENTER(options);
  result = qvo_truncate(call.ctx, c_str_safe(path), length, call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::concat(const QvoSharedString& target, QvoConcatSourceListPtr sources, bool& result,
                               const QvoOptionsPtr& options) {
  QVO_REQUIRE(target, "trg is empty!");
  QVO_REQUIRE_PTR(sources, "srcs is empty!");
  QVO_ENTER(options);
  // Hands over the address of the parameter, which is this method's own shared pointer. It keeps
  // the list alive until the C call is back, even if the caller lets go of the list.
  result = qvo_concat(call.ctx, c_str_safe(target), &sources, call.opts);
  return call.result();
}

namespace {

// qvo_getFileChecksum's record viewed as the kind asked for: null when it is of another kind,
// untouched when none came back.
template <typename Kind>
void deliverChecksum(void* handle, std::shared_ptr<Kind>& result) {
  // Received as the common base first, because the handle does not tell which kind of checksum
  // came back; the dynamic cast then finds out.
  std::shared_ptr<QvoFileChecksum> record;
  if (castToPtrAndFree(handle, record) && record != nullptr) result = std::dynamic_pointer_cast<Kind>(record);
}

}  // namespace

QvoStatusPtr QvoSystem::getFileChecksum(const QvoSharedString& path, int64_t blockSize,
                                        std::shared_ptr<QvoMD5MD5CRC32FileChecksum>& result,
                                        const QvoOptionsPtr& options) {
  // The block size reaches the C call as an option, so a record is created if the caller gave
  // none. A record the caller did give is changed and keeps the setting afterwards. The path is
  // tested only in the overload called below.
  QvoOptionsPtr callOptions = options != nullptr ? options : std::make_shared<QvoOptions>();
  callOptions->setInt64("QVO_CHECKSUM_OPTS_BLOCK_SIZE", blockSize);
  return getFileChecksum(path, result, callOptions);
}

QvoStatusPtr QvoSystem::getFileChecksum(const QvoSharedString& path,
                                        std::shared_ptr<QvoMD5MD5CRC32FileChecksum>& result,
                                        const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // The number tells the C call which checksum is wanted: 1 here, 0 in getFileChecksum2(). The
  // caller should test result for null even on success, since a record of another kind is
  // delivered as null.
  deliverChecksum(qvo_getFileChecksum(call.ctx, c_str_safe(path), 1, call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::getFileChecksum2(const QvoSharedString& path,
                                         std::shared_ptr<QvoCompositeCrcFileChecksum>& result,
                                         const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // Same C function as getFileChecksum(), with 0 instead of 1 and another kind of record expected.
  // Changing the number without the result type would make the cast give null.
  deliverChecksum(qvo_getFileChecksum(call.ctx, c_str_safe(path), 0, call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::createSymlink(const QvoSharedString& target, const QvoSharedString& link, bool createParents,
                                      const QvoOptionsPtr& options) {
  QVO_REQUIRE(target, "trg is empty!");
  QVO_REQUIRE(link, "link is empty!");
  QVO_ENTER(options);
  qvo_createSymlink(call.ctx, c_str_safe(target), c_str_safe(link), createParents, call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::getLinkTarget(const QvoSharedString& path, QvoSharedString& result,
                                      const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // Text results come back from C as a raw pointer and not as a record, so they go through
  // takeText instead of castToPtrAndFree.
  qvoconv::takeText(qvo_getLinkTarget(call.ctx, c_str_safe(path), call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::getFileLinkStatus(const QvoSharedString& path, std::shared_ptr<QvoFileStatus>& result,
                                          const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  castToPtrAndFree(qvo_getFileLinkStatus(call.ctx, c_str_safe(path), call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::setMeta(const QvoSharedString& path, std::shared_ptr<QvoFileMetaInfo> meta,
                                const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_ENTER(options);
  // Passes the address of the shared pointer. meta is not tested, so a null one reaches the C call
  // as a valid address of an empty pointer.
  qvo_setMeta(call.ctx, c_str_safe(path), &meta, call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::fallocate(const QvoSharedString& path, int64_t offset, int64_t length, int32_t flag,
                                  const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_ENTER(options);
  qvo_fallocate(call.ctx, c_str_safe(path), offset, length, flag, call.opts);
  return call.result();
}

namespace {

// A C lock-info record holding the five values; released with the object.
struct LockInfoRecord {
  // The member initialiser runs before the constructor body, so the record exists when the setters
  // below use it.
  void* handle = qvo_createLockInfo();
  LockInfoRecord(int64_t offset, int64_t length, int16_t type, int64_t pid, uint64_t owner) {
    qvo_setLockInfoOffset(handle, offset);
    qvo_setLockInfoLength(handle, length);
    qvo_setLockInfoType(handle, type);
    qvo_setLockInfoPid(handle, pid);
    qvo_setLockInfoOwner(handle, owner);
  }
  ~LockInfoRecord() { qvo_freeLockInfo(handle); }
  // Two objects with the same handle would both free it.
  LockInfoRecord(const LockInfoRecord&) = delete;
  LockInfoRecord& operator=(const LockInfoRecord&) = delete;
};

}  // namespace

QvoStatusPtr QvoSystem::setLock(const QvoSharedString& path, int64_t offset, int64_t length, int16_t type,
                                int64_t pid, uint64_t owner, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_ENTER(options);
  // Declared after call, so it is destroyed first: the lock record is released while the context
  // still exists.
  LockInfoRecord lock(offset, length, type, pid, owner);
  qvo_setLock(call.ctx, c_str_safe(path), lock.handle, call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::getLock(const QvoSharedString& path, int64_t& offset, int64_t& length, int16_t& type,
                                int64_t& pid, uint64_t& owner, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_ENTER(options);
  // The five reference parameters work both ways. Their values on entry describe the lock that is
  // asked about, so the caller has to set them before the call.
  LockInfoRecord lock(offset, length, type, pid, owner);
  std::shared_ptr<QvoLockInfo> answer;
  castToPtrAndFree(qvo_getLock(call.ctx, c_str_safe(path), lock.handle, call.opts), answer);
  // The caller's values are replaced together or not at all. Without an answer they still hold the
  // question, so only the status tells the two cases apart.
  if (answer != nullptr) {
    offset = answer->getOffset();
    length = answer->getLength();
    type = answer->getType();
    pid = answer->getPid();
    owner = answer->getOwner();
  }
  return call.result();
}

QvoStatusPtr QvoSystem::recoverLease(const QvoSharedString& path, bool& result, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_ENTER(options);
  result = qvo_recoverLease(call.ctx, c_str_safe(path), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::isFileClosed(const QvoSharedString& path, bool& result, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_ENTER(options);
  result = qvo_isFileClosed(call.ctx, c_str_safe(path), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::getListingCorruptFileBlocks(const QvoSharedString& path, const QvoSharedString& marker,
                                                    int32_t maxKeys,
                                                    std::shared_ptr<QvoGetListingCorruptFileBlocksResult>& result,
                                                    const QvoOptionsPtr& options) {
  // Neither path nor marker is required, so both may be null or empty and are passed on through
  // c_str_safe. maxKeys goes on unchanged.
  QVO_ENTER(options);
  castToPtrAndFree(qvo_getListingCorruptFileBlocks(call.ctx, c_str_safe(path), c_str_safe(marker), maxKeys, call.opts),
                   result);
  return call.result();
}

// ---- snapshots, attributes, ACLs, archive tiers, storage policies ------------------------------

QvoStatusPtr QvoSystem::createSnapshot(const QvoSharedString& path, const QvoSharedString& snapshotName,
                                       const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_REQUIRE(snapshotName, "snapshotName is empty!");
  QVO_ENTER(options);
  qvo_createSnapshot(call.ctx, c_str_safe(path), c_str_safe(snapshotName), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::renameSnapshot(const QvoSharedString& path, const QvoSharedString& snapshotOldName,
                                       const QvoSharedString& snapshotNewName, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_REQUIRE(snapshotOldName, "snapshotOldName is empty!");
  QVO_REQUIRE(snapshotNewName, "snapshotNewName is empty!");
  QVO_ENTER(options);
  // Old name first, new name second. Both are strings, so the compiler would not notice if they
  // were swapped.
  qvo_renameSnapshot(call.ctx, c_str_safe(path), c_str_safe(snapshotOldName), c_str_safe(snapshotNewName), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::removeSnapshot(const QvoSharedString& path, const QvoSharedString& snapshotName,
                                       const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_REQUIRE(snapshotName, "snapshotName is empty!");
  QVO_ENTER(options);
  // The C interface calls this operation delete, not remove.
  qvo_deleteSnapshot(call.ctx, c_str_safe(path), c_str_safe(snapshotName), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::snapshotDiff(const QvoSharedString& path, const QvoSharedString& fromSnapshot,
                                     const QvoSharedString& toSnapshot, std::shared_ptr<QvoSnapshotDiffReport>& report,
                                     const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_REQUIRE(fromSnapshot, "fromSnapshot is empty!");
  QVO_REQUIRE(toSnapshot, "toSnapshot is empty!");
  QVO_ENTER(options);
  // The report describes the way from the first snapshot to the second, so the order of the two
  // names matters.
  castToPtrAndFree(qvo_snapshotDiff(call.ctx, c_str_safe(path), c_str_safe(fromSnapshot), c_str_safe(toSnapshot),
                                    call.opts),
                   report);
  return call.result();
}

QvoStatusPtr QvoSystem::allowSnapshot(const QvoSharedString& path, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  qvo_allowSnapshot(call.ctx, c_str_safe(path), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::disallowSnapshot(const QvoSharedString& path, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  qvo_disallowSnapshot(call.ctx, c_str_safe(path), call.opts);
  return call.result();
}

namespace {

// The address of a caller's shared pointer as the C interface takes it (only read there).
template <typename T>
void* handleOf(const std::shared_ptr<T>& p) {
  // This is the address of the shared pointer, not of the object it holds, so it is valid only
  // while the caller's pointer exists. The uses below take it directly in the argument list of the
  // C call and do not keep it.
  return const_cast<std::shared_ptr<T>*>(&p);
}

}  // namespace

QvoStatusPtr QvoSystem::setXAttr(const QvoSharedString& path, const std::shared_ptr<QvoXAttr>& xAttr, int32_t flag,
                                 const QvoOptionsPtr& options) {
  // The attribute is tested before the path, so a call with both missing reports the attribute.
  QVO_REQUIRE_PTR(xAttr, "xAttr is empty!");
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_ENTER(options);
  qvo_setXAttr(call.ctx, c_str_safe(path), handleOf(xAttr), flag, call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::getXAttrs(const QvoSharedString& path, QvoXAttrListPtr& result, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_ENTER(options);
  castToPtrAndFree(qvo_getXAttrs(call.ctx, c_str_safe(path), call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::getXAttrs2(const QvoSharedString& path, QvoXAttrListPtr names, QvoXAttrListPtr& result,
                                   const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_ENTER(options);
  // names is this method's own copy of the pointer. It is not tested, so &names is a valid address
  // even when the list itself is null.
  castToPtrAndFree(qvo_getXAttrs2(call.ctx, c_str_safe(path), &names, call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::listXAttrs(const QvoSharedString& path, QvoXAttrListPtr& result, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_ENTER(options);
  castToPtrAndFree(qvo_listXAttrs(call.ctx, c_str_safe(path), call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::removeXAttr(const QvoSharedString& path, const std::shared_ptr<QvoXAttr>& xAttr,
                                    const QvoOptionsPtr& options) {
  QVO_REQUIRE_PTR(xAttr, "xAttr is empty!");
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_ENTER(options);
  qvo_removeXAttr(call.ctx, c_str_safe(path), handleOf(xAttr), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::setAcl(const QvoSharedString& path, const QvoAclEntryListPtr& aclSpec,
                               const QvoOptionsPtr& options) {
  // Here the list is tested before the path, while modifyAclEntries() and removeAclEntries() test
  // the path first. This decides only which message a call with both missing gets.
  QVO_REQUIRE_PTR(aclSpec, "aclSpec is empty!");
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_ENTER(options);
  qvo_setAcl(call.ctx, c_str_safe(path), handleOf(aclSpec), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::modifyAclEntries(const QvoSharedString& path, const QvoAclEntryListPtr& aclSpec,
                                         const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_REQUIRE_PTR(aclSpec, "aclSpec is empty!");
  QVO_ENTER(options);
  qvo_modifyAclEntries(call.ctx, c_str_safe(path), handleOf(aclSpec), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::removeAclEntries(const QvoSharedString& path, const QvoAclEntryListPtr& aclSpec,
                                         const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_REQUIRE_PTR(aclSpec, "aclSpec is empty!");
  QVO_ENTER(options);
  qvo_removeAclEntries(call.ctx, c_str_safe(path), handleOf(aclSpec), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::removeDefaultAcl(const QvoSharedString& path, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_ENTER(options);
  // Needs no entry list, unlike removeAclEntries(): the path alone says what is to be removed.
  qvo_removeDefaultAcl(call.ctx, c_str_safe(path), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::removeAcl(const QvoSharedString& path, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_ENTER(options);
  qvo_removeAcl(call.ctx, c_str_safe(path), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::getAclStatus(const QvoSharedString& path, std::shared_ptr<QvoAclStatus>& result,
                                     const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kSrcEmpty);
  QVO_ENTER(options);
  castToPtrAndFree(qvo_getAclStatus(call.ctx, c_str_safe(path), call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::getObjectChecksum(const QvoSharedString& path, std::shared_ptr<QvoObjectChecksum>& result,
                                          const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // Asks with the number 2, which no other method here uses, and expects a QvoObjectChecksum.
  deliverChecksum(qvo_getFileChecksum(call.ctx, c_str_safe(path), 2, call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::getObjectChecksum2(const QvoSharedString& path, std::shared_ptr<QvoObjectChecksum>& result,
                                           const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // Sends the same number 1 as getFileChecksum() but expects a QvoObjectChecksum. If the record
  // that comes back is of another kind, result becomes null even though the status is the one of
  // the C call.
  deliverChecksum(qvo_getFileChecksum(call.ctx, c_str_safe(path), 1, call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::archive(const QvoSharedString& path, int8_t storageClass,
                                std::shared_ptr<QvoArchiveResult>& result, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // storageClass is passed on without a test of its range, so a value the store does not know has
  // to show in the status.
  castToPtrAndFree(qvo_archive(call.ctx, c_str_safe(path), storageClass, call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::unarchive(const QvoSharedString& path, int8_t storageClass,
                                  std::shared_ptr<QvoUnarchiveResult>& result, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  castToPtrAndFree(qvo_unarchive(call.ctx, c_str_safe(path), storageClass, call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::restore(const QvoSharedString& path, int32_t days, std::shared_ptr<QvoRestoreResult>& result,
                                const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  castToPtrAndFree(qvo_restore(call.ctx, c_str_safe(path), days, call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::setStoragePolicy(const QvoSharedString& path, int8_t policyId, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  qvo_setStoragePolicy(call.ctx, c_str_safe(path), policyId, call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::unsetStoragePolicy(const QvoSharedString& path, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  qvo_unsetStoragePolicy(call.ctx, c_str_safe(path), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::getStoragePolicy(const QvoSharedString& path, int8_t& policyId, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // The value is stored even when the call failed, so check the status before using policyId. A
  // refused call does not touch it.
  policyId = qvo_getStoragePolicy(call.ctx, c_str_safe(path), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::checkStoragePolicy(const QvoSharedString& path, QvoSharedString& result,
                                           const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  qvoconv::takeText(qvo_checkStoragePolicy(call.ctx, c_str_safe(path), call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::getLocalStoragePolicy(const QvoSharedString& path, int8_t& policyId,
                                              const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  policyId = qvo_getLocalStoragePolicy(call.ctx, c_str_safe(path), call.opts);
  return call.result();
}

// ---- objects, multipart uploads, services -------------------------------------------------------

QvoStatusPtr QvoSystem::initMultipartUpload(const QvoSharedString& path, QvoSharedString& uploadId,
                                            const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // The record is needed only for the upload id, so it stays local and is released on return.
  std::shared_ptr<QvoInitiateMultipartUploadResult> started;
  castToPtrAndFree(qvo_initMultipartUpload(call.ctx, c_str_safe(path), call.opts), started);
  // The id is what ties the later steps together: uploadPart() and copyPart() need it for each
  // part, and completeMultipartUpload() or abortMultipartUpload() ends the upload with it. Without
  // a record the caller's id is unchanged, so an old one must not be mistaken for a new one.
  if (started != nullptr) uploadId = started->getUploadId();
  return call.result();
}

QvoStatusPtr QvoSystem::uploadPart(const QvoSharedString& path, const QvoSharedString& uploadId, int64_t partNumber,
                                   const char* data, int64_t length, std::shared_ptr<QvoObjectPartInfo>& result,
                                   const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_REQUIRE(uploadId, "uploadId is empty!");
  QVO_ENTER(options);
  // data stays the caller's and has to hold length bytes until this returns. Keep the part info
  // that comes back: completeMultipartUpload() takes a list of such records.
  castToPtrAndFree(
      qvo_uploadPart(call.ctx, c_str_safe(path), c_str_safe(uploadId), partNumber, data, length, call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::copyPart(const QvoSharedString& srcPath, const QvoSharedString& dstPath,
                                 const QvoSharedString& uploadId, int64_t partNumber, int64_t firstByte,
                                 int64_t lastByte, std::shared_ptr<QvoObjectPartInfo>& result,
                                 const QvoOptionsPtr& options) {
  QVO_REQUIRE(srcPath, "srcPath is empty!");
  QVO_REQUIRE(dstPath, "dstPath is empty!");
  QVO_REQUIRE(uploadId, "uploadId is empty!");
  QVO_ENTER(options);
  // Fills a part from an existing object and not from memory, so there is no data buffer. The
  // arguments go source first, then destination, and the upload id belongs to the destination.
  castToPtrAndFree(qvo_uploadPartCopy(call.ctx, c_str_safe(srcPath), c_str_safe(dstPath), c_str_safe(uploadId),
                                      partNumber, firstByte, lastByte, call.opts),
                   result);
  return call.result();
}

QvoStatusPtr QvoSystem::completeMultipartUpload(const QvoSharedString& path, const QvoSharedString& uploadId,
                                                QvoObjectPartInfoListPtr partInfoList,
                                                std::shared_ptr<QvoCompleteMultipartUploadResult>& result,
                                                const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_REQUIRE(uploadId, "uploadId is empty!");
  // Only a null list is refused here; an empty one goes on to the C call.
  QVO_REQUIRE_PTR(partInfoList, "partInfoList is empty!");
  QVO_ENTER(options);
  castToPtrAndFree(
      qvo_completeMultipartUpload(call.ctx, c_str_safe(path), c_str_safe(uploadId), &partInfoList, call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::listMultipartUpload(const QvoSharedString& path,
                                            std::shared_ptr<QvoListMultipartUploadsResult>& result,
                                            const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  castToPtrAndFree(qvo_listMultipartUpload(call.ctx, c_str_safe(path), call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::abortMultipartUpload(const QvoSharedString& path, const QvoSharedString& uploadId,
                                             const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_REQUIRE(uploadId, "uploadId is empty!");
  QVO_ENTER(options);
  // Gives nothing back but the status. The id is required, since the path alone does not say which
  // upload is meant.
  qvo_abortMultipartUpload(call.ctx, c_str_safe(path), c_str_safe(uploadId), call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::readObject(const QvoSharedString& path, char* buffer, int64_t length, int64_t offset,
                                   int64_t& bytesRead, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // Reads by path in a single call, without a stream or an open file to close afterwards. Note
  // that length comes before offset, while the input stream's pread() takes the position first.
  bytesRead = qvo_getObject(call.ctx, c_str_safe(path), buffer, length, offset, call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::putObject(const QvoSharedString& path, const char* data, int64_t length,
                                  int64_t& bytesWritten, const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // bytesWritten is what the C call answered. Like the other direct results it is to be read only
  // after the status has been checked.
  bytesWritten = qvo_putObject(call.ctx, c_str_safe(path), data, length, call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::putTagging(const QvoSharedString& path, QvoStringPairMapPtr tags,
                                   const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_REQUIRE_PTR(tags, "tags is empty!");
  QVO_ENTER(options);
  // Differs from putObjectTagging() only in the C function it calls; tests and arguments are the
  // same, so a change to one probably belongs in the other too.
  qvo_putTagging(call.ctx, c_str_safe(path), &tags, call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::putObjectTagging(const QvoSharedString& path, QvoStringPairMapPtr tags,
                                         const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_REQUIRE_PTR(tags, "tags is empty!");
  QVO_ENTER(options);
  qvo_putObjectTagging(call.ctx, c_str_safe(path), &tags, call.opts);
  return call.result();
}

QvoStatusPtr QvoSystem::getObjectTagging(const QvoSharedString& path, QvoStringPairMapPtr& tags,
                                         const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // The tag map is delivered through the same record helper, so tags takes the place of whatever
  // map the caller's pointer held before.
  castToPtrAndFree(qvo_getObjectTagging(call.ctx, c_str_safe(path), call.opts), tags);
  return call.result();
}

QvoStatusPtr QvoSystem::getBucketInfo(const QvoSharedString& path, std::shared_ptr<QvoBucketInfo>& result,
                                      const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  castToPtrAndFree(qvo_getBucketInfo(call.ctx, c_str_safe(path), call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::checkPermission(const QvoSharedString& path, int8_t actionType,
                                        std::shared_ptr<QvoAuthCredentialsProviderOptions>& result,
                                        const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // Besides the status, which tells how the check went, the caller can receive a record of
  // credentials provider options.
  castToPtrAndFree(qvo_checkPermission(call.ctx, c_str_safe(path), actionType, call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::getServerDefaults(const QvoSharedString& path, std::shared_ptr<QvoServerDefaults>& result,
                                          const QvoOptionsPtr& options) {
  QVO_ENTER(options);
  // No path is required: a null or empty one goes on through c_str_safe.
  castToPtrAndFree(qvo_getServerDefaults(call.ctx, c_str_safe(path), call.opts), result);
  return call.result();
}

QvoStatusPtr QvoSystem::getRealPath(const QvoSharedString& path, QvoSharedString& result,
                                    const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_ENTER(options);
  // qvo_resolvePath takes no options, so the options passed to this method do not reach it.
  qvoconv::takeText(qvo_resolvePath(call.ctx, c_str_safe(path)), result);
  return call.result();
}

QvoStatusPtr QvoSystem::dumpMetrics(int8_t level, int8_t prometheus, const QvoOptionsPtr& options,
                                    QvoSharedString& result) {
  QVO_ENTER(options);
  // Both numbers are passed on without a test. Unlike in the other methods, result is the last
  // parameter, after options.
  qvoconv::takeText(qvo_dumpMetrics(call.ctx, level, prometheus, call.opts), result);
  return call.result();
}

// ---- batch jobs -----------------------------------------------------------------------------------

#define QVO_BATCH_SUBMIT(Method, TaskListPtr, Result, cFunction)                                          \
  QvoStatusPtr QvoSystem::Method(TaskListPtr taskList, std::shared_ptr<Result>& result,                   \
                                 const QvoOptionsPtr& options) {                                          \
    QVO_REQUIRE_PTR(taskList, "taskList is empty!");                                                      \
    QVO_ENTER(options);                                                                                   \
    castToPtrAndFree(cFunction(call.ctx, &taskList, call.opts), result);                                  \
    return call.result();                                                                                 \
  }

// Each use defines one complete method. This first one gives renameBatch(), which takes a
// QvoRenameBatchTaskListPtr, calls qvo_renameBatch and fills a QvoRenameBatchResult. A null task
// list is refused, an empty one is passed on. A new batch type needs a line here and, to be
// readable through getBatchJobResult(), an entry in batchJobResultConverter.
QVO_BATCH_SUBMIT(renameBatch, QvoRenameBatchTaskListPtr, QvoRenameBatchResult, qvo_renameBatch)
QVO_BATCH_SUBMIT(removeBatch, QvoRemoveBatchTaskListPtr, QvoRemoveBatchResult, qvo_removeBatch)
QVO_BATCH_SUBMIT(getContentSummaryBatch, QvoGetContentSummaryBatchTaskListPtr, QvoGetContentSummaryBatchResult,
                 qvo_getContentSummaryBatch)
QVO_BATCH_SUBMIT(getFileStatusBatch, QvoGetFileStatusBatchTaskListPtr, QvoGetFileStatusBatchResult,
                 qvo_getFileStatusBatch)
QVO_BATCH_SUBMIT(listDirectoryBatch, QvoListDirBatchTaskListPtr, QvoListDirBatchResult, qvo_listDirBatch)

#undef QVO_BATCH_SUBMIT

QvoStatusPtr QvoSystem::getBatchJobResult(const QvoSharedString& path, const QvoSharedString& jobType,
                                          const QvoSharedString& jobId, const QvoSharedString& continuationToken,
                                          QvoBatchJobTaskListPtr taskList, std::shared_ptr<QvoBatchJobResult>& result,
                                          const QvoOptionsPtr& options) {
  QVO_REQUIRE(path, kPathEmpty);
  QVO_REQUIRE(jobType, "jobType is empty!");
  QVO_REQUIRE(jobId, "jobId is empty!");
  // An empty token is refused like the other strings, so this method can only continue from a
  // token the caller already has. taskList is not tested.
  QVO_REQUIRE(continuationToken, "continuationToken is empty!");
  QVO_ENTER(options);
  // The handle does not tell its type: the record behind it depends on the job type, so it must
  // not be read before the converter for that type is known.
  void* handle = qvo_getBatchJobResult(call.ctx, c_str_safe(path), c_str_safe(jobType), c_str_safe(jobId),
                                       c_str_safe(continuationToken), &taskList, call.opts);
  // The job type chooses the concrete record: "REMOVE" leads to
  // convertBatchResult<QvoRemoveBatchResult>, so result then points to a QvoRemoveBatchResult
  // through the base type. For a name outside the table result keeps its earlier value, and the
  // status is what the caller has to go by.
  auto converter = batchJobResultConverter.find(jobType);
  // The C interface answers no handle for a name outside the table.
  if (converter != batchJobResultConverter.end()) result = converter->second(handle);
  return call.result();
}
