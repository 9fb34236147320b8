/*
 * Runs metadata calls for tests without a real back end. A factory of SFakeMetaOperation asks
 * SFakeMeta::buildCall whether the call may be made and, if so, returns an SFakeCall, whose
 * execute takes its outcome from SFakeMeta::runCall: the scripted answer, else the in-memory tree
 * when useTree is set, else plain success. Script, tree and call logs share one mutex, and an
 * SFakeMeta must be owned by a shared_ptr for its group to work. SUnifiedStore opens a unified
 * store to drive such groups.
 */
#include "helpers/s_fake_meta.h"

#include <type_traits>

#include "core/common/unified_store_system.h"
#include "core/qvo_file_status.h"
#include "core/qvo_login_user.h"
#include "core/qvo_path.h"
#include "core/qvo_status.h"
#include "core/qvo_store_config.h"
#include "helpers/n_fake_backend.h"

namespace {

// Parent of a full path text ("local:///a/b" -> "local:///a"); the root is its own parent.
std::string parentOf(const std::string& path) {
  size_t authority = path.find("://");
  size_t start = authority == std::string::npos ? 0 : path.find('/', authority + 3);
  if (start == std::string::npos) return path;
  std::string rest = path.substr(start);
  while (rest.size() > 1 && rest.back() == '/') rest.pop_back();
  size_t cut = rest.rfind('/');
  rest = cut == 0 ? "/" : rest.substr(0, cut);
  return path.substr(0, start) + rest;
}

std::string trimSlash(std::string path) {
  size_t authority = path.find("://");
  size_t start = authority == std::string::npos ? 0 : path.find('/', authority + 3);
  if (start == std::string::npos) return path + "/";
  while (path.size() > start + 1 && path.back() == '/') path.pop_back();
  return path;
}

bool isRoot(const std::string& path) { return parentOf(path) == path; }

bool under(const std::string& child, const std::string& dir) {
  std::string prefix = dir.back() == '/' ? dir : dir + "/";
  return child.size() > prefix.size() && child.compare(0, prefix.size(), prefix) == 0;
}

// One template serves each listed operation: Base brings the options and result types, _op is the
// key for the outcome. The shared_ptr keeps the SFakeMeta alive until the call is gone.
template <typename Base>
class SFakeCall : public Base {
 public:
  SFakeCall(std::shared_ptr<typename Base::OptionsType> options, std::shared_ptr<SFakeMeta> meta, std::string op)
      : Base(std::move(options)), _meta(std::move(meta)), _op(std::move(op)) {}

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    SAnswer answer = _meta->runCall(_op, ctx, this->_options);
    // A raise with atBuild set already ran in buildCall. The mutex is free again here, so raise
    // may call into the SFakeMeta.
    if (answer.raise && !answer.atBuild) answer.raise();
    if (answer.code != 0) ctx->setError(answer.code, answer.message);
    using R = typename Base::ResultType;
    if (answer.result.has_value()) {
      // any_cast needs the exact type: an int 1 scripted for a bool call throws std::bad_any_cast.
      this->_result = std::any_cast<R>(answer.result);
    } else if constexpr (std::is_same_v<R, bool>) {
      this->_result = answer.code == 0;
    }
  }

 private:
  std::shared_ptr<SFakeMeta> _meta;
  std::string _op;
};

class SFakeMetaOperation : public QvoMetaOperation {
 public:
  // Weak because the SFakeMeta owns this group through _group; a shared_ptr back would keep both
  // alive forever. Once the SFakeMeta is gone, the factories return null and set no error.
  explicit SFakeMetaOperation(std::weak_ptr<SFakeMeta> meta) : _meta(std::move(meta)) {}

// #lower makes the factory name the operation key, so mkdirCall looks up "mkdir". Parameters not
// used here are taken because the list passes them.
#define S_FAKE_FACTORY(lower, Upper, Result, getter, factory, refusal)                                   \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,                  \
                                                std::shared_ptr<Qvo##Upper##Options> options) override { \
    auto meta = _meta.lock();                                                                            \
    if (!meta || !meta->buildCall(#lower, ctx, options)) return nullptr;                                 \
    return std::make_shared<SFakeCall<Qvo##Upper##Call>>(options, meta, #lower);                         \
  }
  QVO_META_OPERATIONS(S_FAKE_FACTORY)
#undef S_FAKE_FACTORY

 private:
  std::weak_ptr<SFakeMeta> _meta;
};

}  // namespace

std::string sPathOf(const std::shared_ptr<QvoOperationOptions>& options) {
  auto pathed = std::dynamic_pointer_cast<QvoPathedOptions>(options);
  return pathed && pathed->getPath() ? *pathed->getPath() : std::string();
}

SFakeMeta::SFakeMeta() = default;

std::shared_ptr<QvoMetaOperation> SFakeMeta::group() {
  std::lock_guard<std::mutex> lock(_mutex);
  // weak_from_this() is empty when no shared_ptr owns this object, and then each factory returns
  // null.
  if (!_group) _group = std::make_shared<SFakeMetaOperation>(weak_from_this());
  return _group;
}

SAnswer& SFakeMeta::answer(const std::string& op) {
  std::lock_guard<std::mutex> lock(_mutex);
  // operator[] creates the entry, so just calling answer("mkdir") scripts a default success and
  // keeps the tree from handling mkdir. The reference stays valid as the map grows, but the caller
  // writes through it without the lock, so script before other threads make calls.
  return _answers[op];
}

SAnswer& SFakeMeta::answer(const std::string& op, const std::string& path) {
  std::lock_guard<std::mutex> lock(_mutex);
  return _pathAnswers[op + " " + path];
}

const SAnswer* SFakeMeta::scripted(const std::string& op, const std::string& path) const {
  // An answer for this exact path wins over one for the whole operation.
  auto it = _pathAnswers.find(op + " " + path);
  if (it != _pathAnswers.end()) return &it->second;
  auto jt = _answers.find(op);
  return jt == _answers.end() ? nullptr : &jt->second;
}

std::vector<SMetaRecord> SFakeMeta::built() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _built;
}

std::vector<SMetaRecord> SFakeMeta::performed() const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _performed;
}

std::vector<std::string> SFakeMeta::performedOps() const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::vector<std::string> ops;
  for (const auto& record : _performed) ops.push_back(record.op);
  return ops;
}

std::vector<SMetaRecord> SFakeMeta::performed(const std::string& op) const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::vector<SMetaRecord> out;
  for (const auto& record : _performed) {
    if (record.op == op) out.push_back(record);
  }
  return out;
}

void SFakeMeta::clear() {
  std::lock_guard<std::mutex> lock(_mutex);
  _built.clear();
  _performed.clear();
}

void SFakeMeta::addDir(const std::string& path) {
  std::lock_guard<std::mutex> lock(_mutex);
  _tree[trimSlash(path)] = QVO_FILE_TYPE_DIRECTORY;
}

void SFakeMeta::addFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(_mutex);
  _tree[trimSlash(path)] = QVO_FILE_TYPE_FILE;
}

bool SFakeMeta::exists(const std::string& path) const {
  std::lock_guard<std::mutex> lock(_mutex);
  return _tree.count(trimSlash(path)) != 0;
}

bool SFakeMeta::isDir(const std::string& path) const {
  std::lock_guard<std::mutex> lock(_mutex);
  auto it = _tree.find(trimSlash(path));
  return it != _tree.end() && it->second == QVO_FILE_TYPE_DIRECTORY;
}

std::set<std::string> SFakeMeta::entries() const {
  std::lock_guard<std::mutex> lock(_mutex);
  std::set<std::string> out;
  for (const auto& [path, type] : _tree) out.insert(path);
  return out;
}

namespace {

std::shared_ptr<std::string> storeUriOf(const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  if (!ctx) return nullptr;
  auto store = std::dynamic_pointer_cast<NFakeStore>(ctx->getStoreSystem().lock());
  return store ? std::make_shared<std::string>(store->uri()) : nullptr;
}

}  // namespace

bool SFakeMeta::buildCall(const std::string& op, const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                          const std::shared_ptr<QvoOperationOptions>& options) {
  std::unique_lock<std::mutex> lock(_mutex);
  std::string path = sPathOf(options);
  auto uri = storeUriOf(ctx);
  // Logged before the script is read, so a build that raises shows up too.
  _built.push_back({op, path, uri ? *uri : std::string(), options, ctx});
  const SAnswer* answer = scripted(op, path);
  if (answer != nullptr && answer->raise && answer->atBuild) {
    // Copied so that it can run after the unlock, when the answer may no longer be read. A raise
    // that returns lets the call be built, even with refuse set.
    auto raise = answer->raise;
    lock.unlock();
    raise();
    return true;
  }
  if (answer != nullptr && answer->refuse) {
    ctx->setError(answer->refuseCode, answer->refuseMessage);
    return false;
  }
  return true;
}

SAnswer SFakeMeta::runCall(const std::string& op, const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                           const std::shared_ptr<QvoOperationOptions>& options) {
  std::lock_guard<std::mutex> lock(_mutex);
  std::string path = sPathOf(options);
  auto uri = storeUriOf(ctx);
  _performed.push_back({op, path, uri ? *uri : std::string(), options, ctx});
  if (const SAnswer* answer = scripted(op, path)) return *answer;
  if (useTree) return treeAnswer(op, options);
  return SAnswer{};
}

// Namespace semantics of the tree operations; called with the mutex held.
SAnswer SFakeMeta::treeAnswer(const std::string& op, const std::shared_ptr<QvoOperationOptions>& options) {
  SAnswer out;
  auto fail = [&out](int32_t code, const std::string& message) {
    out.code = code;
    out.message = message;
    return out;
  };
  std::string path = trimSlash(sPathOf(options));
  auto typeOf = [this](const std::string& p) {
    // The root is a directory without any entry in _tree, which also ends the parent loop in
    // mkdir.
    if (isRoot(p)) return static_cast<int32_t>(QVO_FILE_TYPE_DIRECTORY);
    auto it = _tree.find(p);
    return it == _tree.end() ? static_cast<int32_t>(QVO_FILE_TYPE_NOT_SET) : it->second;
  };

  if (op == "getFileStatus") {
    int32_t type = typeOf(path);
    if (type == QVO_FILE_TYPE_NOT_SET) return fail(QvoStatusCode::NOT_FOUND, "no such file: " + path);
    auto status = std::make_shared<QvoFileStatus>();
    status->type = type;
    status->path = std::make_shared<QvoPath>(std::make_shared<std::string>(path));
    status->path->init(nullptr);
    out.result = status;
    return out;
  }
  if (op == "mkdir") {
    auto record = std::dynamic_pointer_cast<QvoMkdirOptions>(options);
    int32_t type = typeOf(path);
    if (type == QVO_FILE_TYPE_DIRECTORY) return out;
    if (type != QVO_FILE_TYPE_NOT_SET) return fail(QvoStatusCode::ALREADY_EXISTS, "file exists: " + path);
    std::string parent = parentOf(path);
    if (typeOf(parent) == QVO_FILE_TYPE_NOT_SET) {
      if (!record || !record->isCreateParent()) return fail(QvoStatusCode::NOT_FOUND, "no parent: " + parent);
      for (std::string p = parent; typeOf(p) == QVO_FILE_TYPE_NOT_SET; p = parentOf(p)) {
        _tree[p] = QVO_FILE_TYPE_DIRECTORY;
      }
    } else if (typeOf(parent) != QVO_FILE_TYPE_DIRECTORY) {
      return fail(QvoStatusCode::PARENT_NOT_DIRECTORY, "parent is a file: " + parent);
    }
    _tree[path] = QVO_FILE_TYPE_DIRECTORY;
    return out;
  }
  if (op == "remove") {
    auto record = std::dynamic_pointer_cast<QvoRemoveOptions>(options);
    if (isRoot(path)) return fail(QvoStatusCode::DELETE_ROOT, "cannot delete root");
    if (typeOf(path) == QVO_FILE_TYPE_NOT_SET) return fail(QvoStatusCode::NOT_FOUND, "no such file: " + path);
    // Collected before anything is erased, so a rejected remove changes nothing and the loop never
    // erases from the map it walks.
    std::vector<std::string> doomed{path};
    for (const auto& [p, t] : _tree) {
      if (under(p, path)) doomed.push_back(p);
    }
    // doomed holds the path itself, so a size above 1 means it has entries below it. Files and
    // empty directories need no recursive flag.
    if (doomed.size() > 1 && (!record || !record->isRecursive())) {
      return fail(QvoStatusCode::DIR_NOT_EMPTY_NOT_RECURSIVE, "directory not empty: " + path);
    }
    for (const auto& p : doomed) _tree.erase(p);
    return out;
  }
  if (op == "rename") {
    auto record = std::dynamic_pointer_cast<QvoRenameOptions>(options);
    std::string from = record && record->getOldPath() ? trimSlash(*record->getOldPath()) : path;
    // A missing new path becomes "", which counts as a root and so ends in ALREADY_EXISTS below.
    std::string to = record && record->getNewPath() ? trimSlash(*record->getNewPath()) : std::string();
    if (typeOf(from) == QVO_FILE_TYPE_NOT_SET) return fail(QvoStatusCode::NOT_FOUND, "no such file: " + from);
    if (typeOf(to) != QVO_FILE_TYPE_NOT_SET) return fail(QvoStatusCode::ALREADY_EXISTS, "exists: " + to);
    if (typeOf(parentOf(to)) != QVO_FILE_TYPE_DIRECTORY) return fail(QvoStatusCode::NOT_FOUND, "no parent: " + to);
    // Moved entries wait here because new keys put into _tree during the walk could be visited and
    // moved again.
    std::map<std::string, int32_t> moved;
    for (auto it = _tree.begin(); it != _tree.end();) {
      if (it->first == from || under(it->first, from)) {
        moved[to + it->first.substr(from.size())] = it->second;
        it = _tree.erase(it);
      } else {
        ++it;
      }
    }
    _tree.insert(moved.begin(), moved.end());
    return out;
  }
  // Other operations succeed and leave the tree alone.
  return out;
}

SUnifiedStore SUnifiedStore::open(const std::string& uri, const std::map<std::string, std::string>& options) {
  auto config = std::make_shared<QvoStoreConfig>();
  for (const auto& [key, value] : options) config->setString(key, value);
  auto text = std::make_shared<std::string>(uri);
  config->setUri(text);
  SUnifiedStore out;
  out.store = std::make_shared<UnifiedStoreSystem>(config, text);
  // Kept in the result so that a test can look at the context after init; later calls take theirs
  // from newCtx.
  out.initCtx = out.store->createStoreHandleCtx(nullptr);
  out.store->init(out.initCtx, std::make_shared<QvoLoginUser>(std::make_shared<std::string>("tester")));
  return out;
}

std::shared_ptr<QvoStoreHandleCtx> SUnifiedStore::newCtx() const { return store->createStoreHandleCtx(nullptr); }

std::shared_ptr<QvoMetaOperation> SUnifiedStore::meta() const {
  return std::dynamic_pointer_cast<QvoMetaOperation>(store->getStoreOperation(QvoMetaOperation::kFamily));
}
