// The two bases of the cache call logic's calls and their path checks: each check verifies the
// connection to the namespace service, the URL, its scheme and endpoint (completing an object URL
// that names none), builds the request header, has the backend service parse the converted path
// and derive the backend file-store context, and finds the governing cache set by the rule of the
// operation's kind. It leaves its results, or an exported status, for its call.
//
// QvfsxCallCommon2 works on the handle context of one call. QvfsxCallCommon works on the store
// context and keeps its results and status in the call's own state (QvfsxCallState), never in the
// store context that every call shares.
//
// Codes: the checks set internal codes (SDK code + 10000) through setStatus, which exports them:
// 0 clears, a network code (not 0 and not above 10000) becomes 2000 with "ErrorCode=<code>,
// ErrorMsg: <message>", any other code loses 10000.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvfsxContext;
class QvfsxStoreHandleCtx;
class QvfsxRequestHeaderProto;
class QvfsxPath;
class QvfsxFileStoreOpContext;
class QvfsxCacheSetInfo;

class QvfsxCallCommon2 : public std::enable_shared_from_this<QvfsxCallCommon2> {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using Ctx = std::shared_ptr<QvfsxStoreHandleCtx>;

  virtual ~QvfsxCallCommon2() = default;
  virtual void execute(Ctx ctx) = 0;

  // Each check writes `out` (the converted path) once, when the URL check passed, and leaves the
  // header, parsed path, backend context and cache set in ctx; a failure leaves the status.
  static void checkAndConvertPath(const Ctx& ctx, const StrPtr& path, StrPtr& out);
  static void checkAndConvertPath4Rename(const Ctx& ctx, const StrPtr& src, const StrPtr& dst, StrPtr& outSrc,
                                         StrPtr& outDst);
  static void checkAndConvertPath4Remove(const Ctx& ctx, const StrPtr& path, bool recursive, StrPtr& out);
  static void checkAndConvertPath4List(const Ctx& ctx, const StrPtr& path, bool recursive, StrPtr& out);
  static void checkAndConvertPath4Cache(const Ctx& ctx, const StrPtr& path, StrPtr& out);
  static void checkAndConvertPath4Uncache(const Ctx& ctx, const StrPtr& path, StrPtr& out);
  // The URL check only; nothing is stored.
  static void checkAndConvertPath4Mount(const Ctx& ctx, const StrPtr& path, StrPtr& out);
  // A cache-set file's path: "tarvo://" through the mount points (as the store context resolves
  // it; 4112 for a path that would leave its mount), other paths by the URL check.
  static void checkAndConvertPath4Cacheset(const Ctx& ctx, const StrPtr& path, StrPtr& out);
  static void checkAndConvertPathInternal(const Ctx& ctx, const StrPtr& path, StrPtr& out);
  static void convertFsxPathInternal(const Ctx& ctx, const StrPtr& converted);
  static void setStatus(const Ctx& ctx, int32_t code, const StrPtr& message);

  // The encoded request header of the store's requests: the runtime's login user, else the
  // effective operating-system user; without either, no user name (one WARNING). Built once per
  // store; every call shares the bytes.
  static StrPtr makeHeaderData(const std::shared_ptr<QvfsxContext>& storeContext);
};

// What a store-context check leaves for its call.
struct QvfsxCallState {
  std::shared_ptr<QvfsxRequestHeaderProto> header;
  std::shared_ptr<QvfsxPath> fsxPath;
  std::shared_ptr<QvfsxFileStoreOpContext> opContext;
  std::shared_ptr<QvfsxCacheSetInfo> cacheSet;
  int32_t errCode = 0;
  std::shared_ptr<std::string> errMsg;

  bool isOk() const { return errCode == 0; }
  void clear() {
    errCode = 0;
    errMsg.reset();
  }
};

class QvfsxCallCommon : public std::enable_shared_from_this<QvfsxCallCommon> {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  using Ctx = std::shared_ptr<QvfsxContext>;

  virtual ~QvfsxCallCommon() = default;
  virtual void execute(Ctx ctx) = 0;

  // As QvfsxCallCommon2's, on the store context; the results and the status go to getState().
  void checkAndConvertPath(const Ctx& ctx, const StrPtr& path, StrPtr& out);
  void checkAndConvertPath4Rename(const Ctx& ctx, const StrPtr& src, const StrPtr& dst, StrPtr& outSrc,
                                  StrPtr& outDst);
  void checkAndConvertPath4Remove(const Ctx& ctx, const StrPtr& path, bool recursive, StrPtr& out);
  void checkAndConvertPath4List(const Ctx& ctx, const StrPtr& path, bool recursive, StrPtr& out);
  void checkAndConvertPath4Cache(const Ctx& ctx, const StrPtr& path, StrPtr& out);
  void checkAndConvertPath4Uncache(const Ctx& ctx, const StrPtr& path, StrPtr& out);
  void checkAndConvertPath4Mount(const Ctx& ctx, const StrPtr& path, StrPtr& out);
  void checkAndConvertPath4Cacheset(const Ctx& ctx, const StrPtr& path, StrPtr& out);
  void setStatus(int32_t code, const StrPtr& message);
  static StrPtr makeHeaderData(const Ctx& storeContext) { return QvfsxCallCommon2::makeHeaderData(storeContext); }

  const QvfsxCallState& getState() const { return _state; }

 protected:
  QvfsxCallState _state;
};
