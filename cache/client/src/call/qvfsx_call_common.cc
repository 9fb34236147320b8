#include "call/qvfsx_call_common.h"

#include <functional>

#include "client/qvfsx_client_backend_service.h"
#include "client/qvfsx_client_main.h"
#include "client/qvfsx_client_mount_points_manager.h"
#include "common/qvfsx_cache_set_manager.h"
#include "common/qvfsx_error_code_parser.h"
#include "common/qvfsx_util.h"
#include "context/qvfsx_context.h"
#include "context/qvfsx_store_handle_ctx.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"
#include "fbproto/qvfsx_request_header_proto.h"
#include "filestore/qvfsx_file_store_manager.h"
#include "filestore/qvfsx_file_store_op_context.h"
#include "format/qvfsx_path.h"

namespace {

using StrPtr = std::shared_ptr<std::string>;
using PathPtr = std::shared_ptr<QvfsxPath>;
using SetPtr = std::shared_ptr<QvfsxCacheSetInfo>;
using Scratch = std::shared_ptr<QvoHandleCtx>;

constexpr char kProductScheme[] = "tarvo://";

// Where a check leaves its results: a call's handle context, or a store-context call's state.
class Target {
 public:
  virtual ~Target() = default;
  virtual bool isOk() const = 0;
  // Stores the exported code and message (code 0 clears).
  virtual void setExported(int32_t code, StrPtr message) = 0;
  virtual std::shared_ptr<QvoAuthCredentialsProviderOptions> credentialInfo() const = 0;
  virtual void store(std::shared_ptr<QvfsxRequestHeaderProto> header, PathPtr path,
                     std::shared_ptr<QvfsxFileStoreOpContext> opContext) = 0;
  virtual PathPtr storedPath() const = 0;
  virtual void storeCacheSet(SetPtr set) = 0;

  void setStatus(int32_t code, const StrPtr& message) {
    if (code == 0) {
      setExported(0, nullptr);
      return;
    }
    StrPtr text = message;
    if (QvfsxErrorCodeParser::isNetworkErr(code)) {
      text = std::make_shared<std::string>("ErrorCode=" + std::to_string(code) +
                                           ", ErrorMsg: " + QvoStrUtil::toStrAllowingEmtpy(message));
    }
    setExported(QvfsxErrorCodeParser::toExport(code), std::move(text));
  }
  void setStatus(int32_t code, const std::string& message) {
    setStatus(code, std::make_shared<std::string>(message));
  }

  // The runtime's backend service, loaded once for the steps of one check.
  const std::shared_ptr<QvfsxClientBackendService>& backendOf(const std::shared_ptr<QvfsxClientMain>& runtime) {
    if (!_backendLoaded) {
      _backend = runtime->getBackendService();
      _backendLoaded = true;
    }
    return _backend;
  }

 private:
  std::shared_ptr<QvfsxClientBackendService> _backend;
  bool _backendLoaded = false;
};

class HandleTarget final : public Target {
 public:
  explicit HandleTarget(const QvfsxCallCommon2::Ctx& ctx) : _ctx(ctx) {}
  bool isOk() const override { return _ctx->isOk(); }
  void setExported(int32_t code, StrPtr message) override {
    if (code == 0) {
      _ctx->clear();
    } else {
      _ctx->setError(code, std::move(message));
    }
  }
  std::shared_ptr<QvoAuthCredentialsProviderOptions> credentialInfo() const override {
    return _ctx->getCredentialInfo();
  }
  void store(std::shared_ptr<QvfsxRequestHeaderProto> header, PathPtr path,
             std::shared_ptr<QvfsxFileStoreOpContext> opContext) override {
    _ctx->setHeader(std::move(header));
    _ctx->setFsxPath(std::move(path));
    _ctx->setFileStoreOpContext(std::move(opContext));
  }
  PathPtr storedPath() const override { return _ctx->getFsxPath(); }
  void storeCacheSet(SetPtr set) override { _ctx->setCacheSet(std::move(set)); }

 private:
  const QvfsxCallCommon2::Ctx& _ctx;
};

class StateTarget final : public Target {
 public:
  StateTarget(QvfsxCallState& state, const std::shared_ptr<QvfsxContext>& context)
      : _state(state), _context(context) {}
  bool isOk() const override { return _state.isOk(); }
  void setExported(int32_t code, StrPtr message) override {
    _state.errCode = code;
    _state.errMsg = code == 0 ? nullptr : std::move(message);
  }
  std::shared_ptr<QvoAuthCredentialsProviderOptions> credentialInfo() const override {
    return _context ? _context->getCredentialInfo() : nullptr;
  }
  void store(std::shared_ptr<QvfsxRequestHeaderProto> header, PathPtr path,
             std::shared_ptr<QvfsxFileStoreOpContext> opContext) override {
    _state.header = std::move(header);
    _state.fsxPath = std::move(path);
    _state.opContext = std::move(opContext);
  }
  PathPtr storedPath() const override { return _state.fsxPath; }
  void storeCacheSet(SetPtr set) override { _state.cacheSet = std::move(set); }

 private:
  QvfsxCallState& _state;
  const std::shared_ptr<QvfsxContext>& _context;
};

// The runtime of the store context, or null with 4120 in the target.
// The runtime is shared by every call of the store: it is referred to, not copied.
const std::shared_ptr<QvfsxClientMain>& runtimeOf(const std::shared_ptr<QvfsxContext>& context, Target& t) {
  static const std::shared_ptr<QvfsxClientMain> kNone;
  const auto& runtime = context ? context->getClientMain() : kNone;
  if (!runtime) t.setStatus(QvfsxErrorCode::kInvalidArgument, "Store context is not a cache store context.");
  return runtime;
}

// Steps 5 to 8 of the URL check: parse, scheme, endpoint completion, the trailing "/" rule.
void checkUrl(const std::shared_ptr<QvfsxClientMain>& runtime, Target& t, const StrPtr& path, StrPtr& out) {
  auto parsed = std::make_shared<QvfsxPath>(path);
  if (!parsed->isValid()) {
    t.setStatus(QvfsxErrorCode::kInvalidPath, "Input path is not valid");
    return;
  }
  const std::string scheme = parsed->getScheme();
  if (!QvfsxFileStoreManager::supportScheme(scheme)) {
    t.setStatus(QvfsxErrorCode::kBadRequest, "Scheme " + scheme + " not supported");
    return;
  }
  if (scheme != "local" && parsed->getEndpoint().empty()) {
    const auto& backend = t.backendOf(runtime);
    std::string endpoint;
    if (!backend || !backend->getEndpoint(parsed, endpoint)) {
      LOG(WARNING) << "Endpoint can not be empty.";
      t.setStatus(QvfsxErrorCode::kLackOfComponent, "Lack of endpoint.");
      return;
    }
    VLOG(99) << "using endpoint " << endpoint;
    parsed->setHost(parsed->getBucket() + "." + endpoint);
  }
  std::string converted = parsed->toString();
  if (!QvfsxUtil::hasTrailingSlash(path) && !converted.empty() && converted.back() == '/') converted.pop_back();
  out = std::make_shared<std::string>(std::move(converted));
}

// Step A: the connection, the product scheme, then the URL.
void checkInternal(const std::shared_ptr<QvfsxContext>& context, Target& t, const StrPtr& path, StrPtr& out) {
  if (QvoStrUtil::isEmpty(path)) {
    t.setStatus(QvfsxErrorCode::kInvalidPath, "Input path is empty.");
    return;
  }
  const auto& runtime = runtimeOf(context, t);
  if (!runtime) return;
  if (!runtime->checkConnectedValid(nullptr)) {
    t.setStatus(QvfsxErrorCode::kNoCacheSet, "server not connected");
    return;
  }
  if (QvoStrUtil::startsWith(path, kProductScheme)) {
    t.setStatus(QvfsxErrorCode::kInvalidPath, "Not support fsx scheme currently.");
    return;
  }
  checkUrl(runtime, t, path, out);
}

std::shared_ptr<QvfsxRequestHeaderProto> headerOf(const std::shared_ptr<QvfsxContext>& context) {
  return QvfsxRequestHeaderProto::fromData(QvfsxCallCommon2::makeHeaderData(context));
}

// Step B: the header, the backend's parse of the converted path and its backend context.
void convert(const std::shared_ptr<QvfsxContext>& context, Target& t, const StrPtr& converted) {
  const auto& runtime = runtimeOf(context, t);
  if (!runtime) return;
  auto header = headerOf(context);
  std::shared_ptr<QvfsxFileStoreOpContext> opContext;
  const auto& backend = t.backendOf(runtime);
  auto parsed = backend ? backend->formatCacheModeUrl(converted, header, opContext) : nullptr;
  if (!parsed || !parsed->isValid()) {
    t.setStatus(QvfsxErrorCode::kInvalidPath, "Invalid path.");
    return;
  }
  if (auto credentials = t.credentialInfo(); credentials && opContext) opContext->setCredential(credentials);
  t.store(std::move(header), std::move(parsed), std::move(opContext));
}

using Rule = std::function<SetPtr(QvfsxCacheSetManager&, const Scratch&, const PathPtr&)>;

// The cache-set rule on a scratch context: the set found, or the rule's status.
void applyRule(const std::shared_ptr<QvfsxContext>& context, Target& t, const Rule& rule) {
  const auto& runtime = runtimeOf(context, t);
  if (!runtime) return;
  auto manager = runtime->getCacheSetManager();
  if (!manager) {
    t.setStatus(QvfsxErrorCode::kNoCacheSet, "No cache set available");
    return;
  }
  Scratch scratch = std::make_shared<QvoHandleCtx>();
  SetPtr set = rule(*manager, scratch, t.storedPath());
  if (scratch->isOk()) {
    t.storeCacheSet(std::move(set));
  } else {
    t.setStatus(scratch->getErrCode(), scratch->getErrMsg());
  }
}

// A, B, then the rule, each step only while the target is OK.
void checkConvertAndMatch(const std::shared_ptr<QvfsxContext>& context, Target& t, const StrPtr& path, StrPtr& out,
                          const Rule& rule) {
  checkInternal(context, t, path, out);
  if (!t.isOk()) return;
  convert(context, t, out);
  if (!t.isOk()) return;
  applyRule(context, t, rule);
}

void checkRename(const std::shared_ptr<QvfsxContext>& context, Target& t, const StrPtr& src, const StrPtr& dst,
                 StrPtr& outSrc, StrPtr& outDst) {
  checkInternal(context, t, src, outSrc);
  if (!t.isOk()) return;
  checkInternal(context, t, dst, outDst);
  if (!t.isOk()) return;
  const auto& runtime = runtimeOf(context, t);
  if (!runtime) return;
  auto backend = runtime->getBackendService();
  auto header = headerOf(context);
  std::shared_ptr<QvfsxFileStoreOpContext> opContext;
  auto parsedSrc = backend ? backend->formatCacheModeUrl(outSrc, header, opContext) : nullptr;
  if (!parsedSrc || !parsedSrc->isValid()) {
    t.setStatus(QvfsxErrorCode::kInvalidPath, "Invalid src path.");
    return;
  }
  auto parsedDst = backend->formatCacheModeUrl(outDst, header, opContext);
  if (!parsedDst || !parsedDst->isValid()) {
    t.setStatus(QvfsxErrorCode::kInvalidPath, "Invalid dst path.");
    return;
  }
  if (parsedSrc->getRoot() != parsedDst->getRoot()) {
    LOG(ERROR) << "Rename operation on different bucket is not allowed. src " << parsedSrc->getRoot() << ", dst "
               << parsedDst->getRoot();
    t.setStatus(QvfsxErrorCode::kNotSupported, "Rename operation on different bucket is not allowed.");
    return;
  }
  if (auto credentials = t.credentialInfo(); credentials && opContext) opContext->setCredential(credentials);
  t.store(std::move(header), parsedSrc, std::move(opContext));
  auto manager = runtime->getCacheSetManager();
  if (!manager) {
    t.setStatus(QvfsxErrorCode::kNoCacheSet, "No cache set available");
    return;
  }
  Scratch scratch = std::make_shared<QvoHandleCtx>();
  manager->checkCacheSet4Rename(scratch, parsedSrc, parsedDst);
  if (scratch->isOk()) {
    t.storeCacheSet(manager->getCacheSet(parsedSrc));
  } else {
    t.setStatus(scratch->getErrCode(), scratch->getErrMsg());
  }
}

void checkCacheset(const std::shared_ptr<QvfsxContext>& context, Target& t, const StrPtr& path, StrPtr& out) {
  if (QvoStrUtil::isEmpty(path)) {
    t.setStatus(QvfsxErrorCode::kInvalidPath, "Input path is empty.");
    return;
  }
  const auto& runtime = runtimeOf(context, t);
  if (!runtime) return;
  if (!QvoStrUtil::startsWith(path, kProductScheme)) {
    checkUrl(runtime, t, path, out);
    return;
  }
  // Without a namespace connection there is no mount table: the path is not served.
  auto mounts = runtime->getClientMountPointsManager();
  if (!mounts) {
    t.setStatus(QvfsxErrorCode::kNoCacheSet, "server not connected");
    return;
  }
  auto mount = mounts->findMatchingMount(path);
  if (!mount) {
    out = path;
    return;
  }
  const std::string under = QvoStrUtil::toStrAllowingEmtpy(mount->getUnderPath());
  const std::string scheme = QvfsxPath(std::make_shared<std::string>(under)).getScheme();
  if (!QvfsxFileStoreManager::supportScheme(scheme)) {
    t.setStatus(QvfsxErrorCode::kBadRequest, "Actual scheme " + scheme + " not supported");
    return;
  }
  auto real = QvfsxClientMountPointsManager::realPathOf(path, *mount);
  if (!real) {
    t.setStatus(QvfsxErrorCode::kInvalidPath,
                "Path leaves its mount point " + QvoStrUtil::toStrAllowingEmtpy(mount->getMountPoint()));
    return;
  }
  out = std::move(real);
}

const Rule kPlainRule = [](QvfsxCacheSetManager& m, const Scratch& s, const PathPtr& p) { return m.checkCacheSet(s, p); };
const Rule kCacheRule = [](QvfsxCacheSetManager& m, const Scratch& s, const PathPtr& p) {
  return m.checkCacheSet4Cache(s, p);
};
const Rule kUncacheRule = [](QvfsxCacheSetManager& m, const Scratch& s, const PathPtr& p) {
  return m.checkCacheSet4Uncache(s, p);
};
Rule removeRule(bool recursive) {
  return [recursive](QvfsxCacheSetManager& m, const Scratch& s, const PathPtr& p) {
    return m.checkCacheSet4Remove(s, p, recursive);
  };
}
Rule listRule(bool recursive) {
  return [recursive](QvfsxCacheSetManager& m, const Scratch& s, const PathPtr& p) {
    return m.checkCacheSet4List(s, p, recursive);
  };
}

}  // namespace

// ---- handle-context family ------------------------------------------------------------------------

void QvfsxCallCommon2::checkAndConvertPath(const Ctx& ctx, const StrPtr& path, StrPtr& out) {
  HandleTarget target(ctx);
  checkConvertAndMatch(ctx->getQvfsxStoreContext(), target, path, out, kPlainRule);
}

void QvfsxCallCommon2::checkAndConvertPath4Rename(const Ctx& ctx, const StrPtr& src, const StrPtr& dst,
                                                  StrPtr& outSrc, StrPtr& outDst) {
  HandleTarget target(ctx);
  checkRename(ctx->getQvfsxStoreContext(), target, src, dst, outSrc, outDst);
}

void QvfsxCallCommon2::checkAndConvertPath4Remove(const Ctx& ctx, const StrPtr& path, bool recursive, StrPtr& out) {
  HandleTarget target(ctx);
  checkConvertAndMatch(ctx->getQvfsxStoreContext(), target, path, out, removeRule(recursive));
}

void QvfsxCallCommon2::checkAndConvertPath4List(const Ctx& ctx, const StrPtr& path, bool recursive, StrPtr& out) {
  HandleTarget target(ctx);
  checkConvertAndMatch(ctx->getQvfsxStoreContext(), target, path, out, listRule(recursive));
}

void QvfsxCallCommon2::checkAndConvertPath4Cache(const Ctx& ctx, const StrPtr& path, StrPtr& out) {
  HandleTarget target(ctx);
  checkConvertAndMatch(ctx->getQvfsxStoreContext(), target, path, out, kCacheRule);
}

void QvfsxCallCommon2::checkAndConvertPath4Uncache(const Ctx& ctx, const StrPtr& path, StrPtr& out) {
  HandleTarget target(ctx);
  checkConvertAndMatch(ctx->getQvfsxStoreContext(), target, path, out, kUncacheRule);
}

void QvfsxCallCommon2::checkAndConvertPath4Mount(const Ctx& ctx, const StrPtr& path, StrPtr& out) {
  HandleTarget target(ctx);
  checkInternal(ctx->getQvfsxStoreContext(), target, path, out);
}

void QvfsxCallCommon2::checkAndConvertPath4Cacheset(const Ctx& ctx, const StrPtr& path, StrPtr& out) {
  HandleTarget target(ctx);
  checkCacheset(ctx->getQvfsxStoreContext(), target, path, out);
}

void QvfsxCallCommon2::checkAndConvertPathInternal(const Ctx& ctx, const StrPtr& path, StrPtr& out) {
  HandleTarget target(ctx);
  checkInternal(ctx->getQvfsxStoreContext(), target, path, out);
}

void QvfsxCallCommon2::convertFsxPathInternal(const Ctx& ctx, const StrPtr& converted) {
  HandleTarget target(ctx);
  convert(ctx->getQvfsxStoreContext(), target, converted);
}

void QvfsxCallCommon2::setStatus(const Ctx& ctx, int32_t code, const StrPtr& message) {
  HandleTarget(ctx).setStatus(code, message);
}

namespace {

// The header naming the runtime's login user, else the effective operating-system user, else none.
StrPtr buildHeaderData(const std::shared_ptr<QvfsxClientMain>& runtime) {
  auto header = std::make_shared<QvfsxRequestHeaderProto>();
  StrPtr user = runtime ? runtime->getLoginUser() : nullptr;
  if (QvoStrUtil::isEmpty(user)) {
    std::string local;
    std::string error;
    if (QvfsxUtil::getLocalUser(local, &error)) {
      user = std::make_shared<std::string>(std::move(local));
    } else {
      user = nullptr;
      LOG(WARNING) << "Requests go without a user name: no login user, and " << error;
    }
  }
  if (user) header->setUsername(user);
  return header->encode();
}

}  // namespace

StrPtr QvfsxCallCommon2::makeHeaderData(const std::shared_ptr<QvfsxContext>& storeContext) {
  if (!storeContext) return buildHeaderData(nullptr);
  return storeContext->headerData([&] { return buildHeaderData(storeContext->getClientMain()); });
}

// ---- store-context family -------------------------------------------------------------------------

void QvfsxCallCommon::checkAndConvertPath(const Ctx& ctx, const StrPtr& path, StrPtr& out) {
  StateTarget target(_state, ctx);
  checkConvertAndMatch(ctx, target, path, out, kPlainRule);
}

void QvfsxCallCommon::checkAndConvertPath4Rename(const Ctx& ctx, const StrPtr& src, const StrPtr& dst,
                                                 StrPtr& outSrc, StrPtr& outDst) {
  StateTarget target(_state, ctx);
  checkRename(ctx, target, src, dst, outSrc, outDst);
}

void QvfsxCallCommon::checkAndConvertPath4Remove(const Ctx& ctx, const StrPtr& path, bool recursive, StrPtr& out) {
  StateTarget target(_state, ctx);
  checkConvertAndMatch(ctx, target, path, out, removeRule(recursive));
}

void QvfsxCallCommon::checkAndConvertPath4List(const Ctx& ctx, const StrPtr& path, bool recursive, StrPtr& out) {
  StateTarget target(_state, ctx);
  checkConvertAndMatch(ctx, target, path, out, listRule(recursive));
}

void QvfsxCallCommon::checkAndConvertPath4Cache(const Ctx& ctx, const StrPtr& path, StrPtr& out) {
  StateTarget target(_state, ctx);
  checkConvertAndMatch(ctx, target, path, out, kCacheRule);
}

void QvfsxCallCommon::checkAndConvertPath4Uncache(const Ctx& ctx, const StrPtr& path, StrPtr& out) {
  StateTarget target(_state, ctx);
  checkConvertAndMatch(ctx, target, path, out, kUncacheRule);
}

void QvfsxCallCommon::checkAndConvertPath4Mount(const Ctx& ctx, const StrPtr& path, StrPtr& out) {
  StateTarget target(_state, ctx);
  checkInternal(ctx, target, path, out);
}

void QvfsxCallCommon::checkAndConvertPath4Cacheset(const Ctx& ctx, const StrPtr& path, StrPtr& out) {
  StateTarget target(_state, ctx);
  checkCacheset(ctx, target, path, out);
}

void QvfsxCallCommon::setStatus(int32_t code, const StrPtr& message) {
  StateTarget(_state, nullptr).setStatus(code, message);
}
