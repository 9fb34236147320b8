/*
 * Serves stream, object and permission calls from memory and logs them for tests. Stream and
 * object factories first look in the refuse map and return null on a hit; otherwise they return a
 * call object that, when executed, logs itself, waits at the gate if its operation is gated, looks
 * in the fail map and only then does its work. Stream calls act on the files map through the
 * TFakeIOContext that open returns, so open must come first. Everything meets in one TFakeState,
 * whose mutex is not recursive.
 */
#include "helpers/t_fake_backend.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>

#include "core/qvo_io_context.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"

void TFakeState::record(TCallRecord r) {
  std::lock_guard<std::mutex> lock(mutex);
  _calls.push_back(std::move(r));
}

std::vector<TCallRecord> TFakeState::calls() {
  std::lock_guard<std::mutex> lock(mutex);
  return _calls;
}

std::vector<std::string> TFakeState::ops() {
  std::vector<std::string> out;
  // calls() takes the mutex and returns a copy, so this loop runs unlocked; locking here as well
  // would deadlock.
  for (const auto& c : calls()) out.push_back(c.op);
  return out;
}

size_t TFakeState::count(const std::string& op) {
  auto all = ops();
  return static_cast<size_t>(std::count(all.begin(), all.end(), op));
}

void TFakeState::release() {
  std::lock_guard<std::mutex> lock(mutex);
  // One flag serves all gated operations, and it stays set: after a release, later waits pass
  // straight through.
  _released = true;
  _cv.notify_all();
}

void TFakeState::waitGate() {
  std::unique_lock<std::mutex> lock(mutex);
  // The predicate covers a release that came before the wait as well as spurious wakeups. The
  // mutex is free while waiting, so other calls go on.
  _cv.wait(lock, [this] { return _released; });
}

namespace {

// An open stream: a key into the files map and a cursor. The bytes stay in the shared state, so
// two streams on one path see each other's writes but move separately.
class TFakeIOContext : public QvoIOContext {
 public:
  explicit TFakeIOContext(std::string p) : path(std::move(p)) {}
  std::string path;
  int64_t pos = 0;
};

std::string text(const std::shared_ptr<std::string>& s) { return s ? *s : std::string(); }

// Checks refusal and returns false with the status set when the build must fail.
bool refused(const std::shared_ptr<TFakeState>& state, const std::string& op,
             const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  // True means the factory must return null, with the scripted code and message already set on
  // ctx. Such a call is never logged, since logging happens in execute.
  std::lock_guard<std::mutex> lock(state->mutex);
  auto it = state->refuse.find(op);
  if (it == state->refuse.end()) return false;
  ctx->setError(it->second.first, it->second.second);
  return true;
}

bool failed(const std::shared_ptr<TFakeState>& state, const std::string& op,
            const std::shared_ptr<QvoStoreHandleCtx>& ctx) {
  // Read in a scope of its own because waitGate locks the same mutex.
  bool gate;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    gate = state->gated.count(op) != 0;
  }
  if (gate) state->waitGate();
  std::lock_guard<std::mutex> lock(state->mutex);
  // Looked up after the gate, so a failure scripted while the call was blocked still takes effect.
  auto it = state->fail.find(op);
  if (it == state->fail.end()) return false;
  ctx->setError(it->second.first, it->second.second);
  return true;
}

// Wraps the work of one stream operation, given as fn, in the common steps of logging, gate and
// failure. fn runs without the mutex held and locks it itself when it needs the files.
template <typename Core>
class TStreamCall : public Core {
 public:
  using Result = decltype(std::declval<const Core&>().getResult());
  using Fn = std::function<Result(TStreamCall&, TFakeIOContext*, const std::shared_ptr<QvoStoreHandleCtx>&)>;

  template <typename OptionsPtr>
  TStreamCall(OptionsPtr options, std::shared_ptr<TFakeState> state, std::string op, Fn fn)
      : Core(std::move(options)), _state(std::move(state)), _op(std::move(op)), _fn(std::move(fn)) {}

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    TCallRecord r;
    r.op = _op;
    // A raw pointer, good for checking identity; the log does not keep the options alive.
    r.options = this->_options.get();
    // Each check compiles to nothing when the options type lacks the getter, and the field then
    // keeps its default.
    if constexpr (requires { this->_options->getPosition(); }) r.position = this->_options->getPosition();
    if constexpr (requires { this->_options->getLength(); }) r.length = this->_options->getLength();
    if constexpr (requires { this->_options->getFlags(); }) r.flags = this->_options->getFlags();
    if constexpr (requires { this->_options->getPath(); }) r.path = text(this->_options->getPath());
    if constexpr (requires { this->_options->getProviderOptions(); }) r.provider = this->_options->getProviderOptions();
    // Logged before the gate and the failure check, so a test can wait for a blocked call to
    // appear in calls() and then release it.
    _state->record(r);
    if (failed(_state, _op, ctx)) return;
    // Null when ctx holds no TFakeIOContext. Open, close and flush ignore it, but the other stream
    // operations dereference it, so ctx must carry the context open returned.
    auto* io = dynamic_cast<TFakeIOContext*>(ctx->getIOContext().get());
    this->_result = _fn(*this, io, ctx);
  }
  // Runs on the caller's thread, so a gated operation blocks the caller here too.
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override { execute(ctx); }
  auto& options() { return *this->_options; }

 private:
  std::shared_ptr<TFakeState> _state;
  std::string _op;
  Fn _fn;
};

template <typename Core, typename OptionsPtr, typename Fn>
std::shared_ptr<Core> makeStream(const std::shared_ptr<TFakeState>& state, const std::shared_ptr<QvoStoreHandleCtx>& ctx,
                                 OptionsPtr options, const std::string& op, Fn fn) {
  if (refused(state, op, ctx)) return nullptr;
  return std::make_shared<TStreamCall<Core>>(std::move(options), state, op, std::move(fn));
}

}  // namespace

std::shared_ptr<QvoOpenCall> TFakeIOOperation::openCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                         std::shared_ptr<QvoOpenOptions> options) {
  // The lambda captures the shared_ptr and not this, so the call may outlive the operation object.
  auto state = _state;
  return makeStream<QvoOpenCall>(state, ctx, options, "open",
                                 [state](auto& call, TFakeIOContext*, const auto& c) -> std::shared_ptr<QvoIOContext> {
                                   std::string path = text(call.options().getPath());
                                   std::lock_guard<std::mutex> lock(state->mutex);
                                   // Without this flag bit the file is created or emptied; with it
                                   // the file must already exist and keeps its content.
                                   if ((call.options().getFlags() & 0x10000) == 0) {
                                     state->files[path].clear();
                                   } else if (state->files.count(path) == 0) {
                                     c->setError(QvoStatusCode::NOT_FOUND, "no such file " + path);
                                     return nullptr;
                                   }
                                   return std::make_shared<TFakeIOContext>(path);
                                 });
}

std::shared_ptr<QvoCloseCall> TFakeIOOperation::closeCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                           std::shared_ptr<QvoCloseOptions> options) {
  return makeStream<QvoCloseCall>(_state, ctx, options, "close", [](auto&, TFakeIOContext*, const auto&) { return true; });
}

std::shared_ptr<QvoReadCall> TFakeIOOperation::readCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                         std::shared_ptr<QvoReadOptions> options) {
  auto state = _state;
  return makeStream<QvoReadCall>(state, ctx, options, "read", [state](auto& call, TFakeIOContext* io, const auto&) {
    std::lock_guard<std::mutex> lock(state->mutex);
    const std::string& data = state->files[io->path];
    // Clamps to what is left: with 10 bytes, pos 8 and length 5 it takes min(5, 2) = 2, and the
    // next read gives 0. A cursor past the end makes the difference negative, which max turns into
    // 0.
    int64_t n = std::max<int64_t>(0, std::min<int64_t>(call.options().getLength(),
                                                       static_cast<int64_t>(data.size()) - io->pos));
    if (n > 0) std::memcpy(call.options().getBuf(), data.data() + io->pos, static_cast<size_t>(n));
    io->pos += n;
    return n;
  });
}

std::shared_ptr<QvoPreadCall> TFakeIOOperation::preadCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                           std::shared_ptr<QvoPreadOptions> options) {
  auto state = _state;
  return makeStream<QvoPreadCall>(state, ctx, options, "pread", [state](auto& call, TFakeIOContext* io, const auto& c) {
    std::lock_guard<std::mutex> lock(state->mutex);
    const std::string& data = state->files[io->path];
    const int64_t pos = call.options().getPosition();
    // Needed before the clamp: position -3 on 10 bytes would allow up to 13 and copy from before
    // the buffer. The stream's cursor is neither used nor moved.
    if (pos < 0 || call.options().getLength() < 0) {
      c->setError(QvoStatusCode::INVALID_ARGUMENT, "bad range");
      return int64_t{-1};
    }
    int64_t n = std::max<int64_t>(0, std::min<int64_t>(call.options().getLength(),
                                                       static_cast<int64_t>(data.size()) - pos));
    if (n > 0) std::memcpy(call.options().getBuf(), data.data() + pos, static_cast<size_t>(n));
    return n;
  });
}

std::shared_ptr<QvoPreadvCall> TFakeIOOperation::preadvCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                             std::shared_ptr<QvoPreadvOptions> options) {
  auto state = _state;
  return makeStream<QvoPreadvCall>(state, ctx, options, "preadv", [state](auto& call, TFakeIOContext* io, const auto&) {
    std::lock_guard<std::mutex> lock(state->mutex);
    const std::string& data = state->files[io->path];
    int64_t total = 0;
    // Each range is clamped on its own, so a short one does not stop the rest: on 10 bytes, offset
    // 0 length 4 and offset 8 length 5 give 4 + 2 = 6.
    for (const auto& range : call.options().getRanges()) {
      int64_t n = std::max<int64_t>(
          0, std::min<int64_t>(range->getLength(), static_cast<int64_t>(data.size()) - range->getOffset()));
      if (n > 0) std::memcpy(range->getBuf(), data.data() + range->getOffset(), static_cast<size_t>(n));
      total += n;
    }
    return total;
  });
}

std::shared_ptr<QvoWriteCall> TFakeIOOperation::writeCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                           std::shared_ptr<QvoWriteOptions> options) {
  auto state = _state;
  return makeStream<QvoWriteCall>(state, ctx, options, "write", [state](auto& call, TFakeIOContext* io, const auto&) {
    std::lock_guard<std::mutex> lock(state->mutex);
    std::string& data = state->files[io->path];
    const int64_t len = call.options().getLength();
    // Grows only when the write passes the end, filling a gap with zero bytes: size 3, pos 5 and
    // length 2 give size 7 with bytes 3 and 4 zero. A write inside the file keeps its tail.
    if (static_cast<int64_t>(data.size()) < io->pos + len) data.resize(static_cast<size_t>(io->pos + len));
    std::memcpy(data.data() + io->pos, call.options().getBuf(), static_cast<size_t>(len));
    io->pos += len;
    return len;
  });
}

std::shared_ptr<QvoFlushCall> TFakeIOOperation::flushCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                           std::shared_ptr<QvoFlushOptions> options) {
  return makeStream<QvoFlushCall>(_state, ctx, options, "flush", [](auto&, TFakeIOContext*, const auto&) { return true; });
}

std::shared_ptr<QvoSeekCall> TFakeIOOperation::seekCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                         std::shared_ptr<QvoSeekOptions> options) {
  return makeStream<QvoSeekCall>(_state, ctx, options, "seek", [](auto& call, TFakeIOContext* io, const auto&) {
    // Not checked against the file size: past the end, a read returns 0 and a write fills the gap.
    // No lock, as only the stream's own cursor changes.
    io->pos = call.options().getPosition();
    return io->pos;
  });
}

std::shared_ptr<QvoTellCall> TFakeIOOperation::tellCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                         std::shared_ptr<QvoTellOptions> options) {
  return makeStream<QvoTellCall>(_state, ctx, options, "tell", [](auto&, TFakeIOContext* io, const auto&) { return io->pos; });
}

std::shared_ptr<QvoGetFileLengthCall> TFakeIOOperation::getFileLengthCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                                           std::shared_ptr<QvoGetFileLengthOptions> options) {
  auto state = _state;
  // The operation name has spaces, and refuse, fail and gated must use this same text as their
  // key.
  return makeStream<QvoGetFileLengthCall>(state, ctx, options, "get file length",
                                          [state](auto&, TFakeIOContext* io, const auto&) {
                                            std::lock_guard<std::mutex> lock(state->mutex);
                                            return static_cast<int64_t>(state->files[io->path].size());
                                          });
}

std::shared_ptr<QvoCopyCall> TFakeIOOperation::copyCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                         std::shared_ptr<QvoCopyOptions> options) {
  // Refused whatever the refuse map says, and nothing is logged.
  ctx->setError(QvoStatusCode::NOT_SUPPORTED, "fake store not support copy yet.");
  return nullptr;
}

std::shared_ptr<QvoGetFinalizeReplyCall> TFakeIOOperation::getFinalizeReplyCall(
    std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoGetFinalizeReplyOptions> options) {
  // Without the offer the base class answers, and the scripted state plays no part.
  if (!offerFinalizeReply) return QvoIOOperation::getFinalizeReplyCall(ctx, options);
  return makeStream<QvoGetFinalizeReplyCall>(_state, ctx, options, "get finalize reply",
                                             [](auto&, TFakeIOContext* io, const auto&) {
                                               auto reply = std::make_shared<QvoGetFinalizeReplyResult>();
                                               reply->setUri(std::make_shared<std::string>(io->path));
                                               return reply;
                                             });
}

namespace {

// One template serves each object operation. Only get object touches the files map; the others log
// themselves and report success, so a test must put the content there itself.
template <typename Core, typename OptionsT>
class TObjectCall : public Core {
 public:
  using Result = decltype(std::declval<const Core&>().getResult());

  TObjectCall(std::shared_ptr<OptionsT> options, std::shared_ptr<TFakeState> state, std::string op)
      : Core(std::move(options)), _state(std::move(state)), _op(std::move(op)) {}

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    auto& o = *this->_options;
    TCallRecord r;
    r.op = _op;
    r.options = &o;
    r.path = text(o.getPath());
    r.bucket = text(o.getBucket());
    r.key = text(o.getObjectKey());
    r.provider = o.getProviderOptions();
    if constexpr (requires { o.getSrcBucket(); }) {
      r.srcBucket = text(o.getSrcBucket());
      r.srcKey = text(o.getSrcObjectKey());
    }
    _state->record(r);
    if (failed(_state, _op, ctx)) return;
    if constexpr (std::is_same_v<OptionsT, QvoGetObjectOptions>) {
      std::lock_guard<std::mutex> lock(_state->mutex);
      // Objects share the map with stream paths, under "bucket/key". A missing key is created
      // empty, so the call succeeds and copies nothing.
      const std::string& data = _state->files[r.bucket + "/" + r.key];
      auto view = o.getBufferView();
      // The smaller size wins: a view of 4 bytes on an object of 10 gets the first 4.
      const size_t n = std::min(view.size(), data.size());
      if (n > 0) std::memcpy(view.data(), data.data(), n);
    }
    if constexpr (std::is_same_v<Result, bool>) {
      this->_result = true;
    } else {
      // Any result that is not bool must be a shared_ptr to a default constructible type; the test
      // gets an empty object.
      this->_result = std::make_shared<typename Result::element_type>();
    }
  }
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override { execute(ctx); }

 private:
  std::shared_ptr<TFakeState> _state;
  std::string _op;
};

// Turns a factory name into the operation name used in the log and scripts: "getObject" becomes
// "get object".
std::string words(const char* lower) {
  std::string out;
  for (const char* p = lower; *p; ++p) {
    // The cast matters because isupper is undefined for negative char values.
    if (std::isupper(static_cast<unsigned char>(*p))) {
      out.push_back(' ');
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

}  // namespace

#define T_FAKE_OBJECT_DEFINE(lower, Upper, ResultT, init)                                                      \
  std::shared_ptr<Qvo##Upper##Call> TFakeObjectOperation::lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx,  \
                                                                     std::shared_ptr<Qvo##Upper##Options> options) { \
    const std::string op = words(#lower);                                                                      \
    if (refused(_state, op, ctx)) return nullptr;                                                              \
    return std::make_shared<TObjectCall<Qvo##Upper##Call, Qvo##Upper##Options>>(std::move(options), _state, op); \
  }
// An operation added to the list gets its fake from this line, provided its options have the
// getters that TObjectCall reads unconditionally.
QVO_OBJECT_OPERATIONS(T_FAKE_OBJECT_DEFINE)
#undef T_FAKE_OBJECT_DEFINE

namespace {

class TAuthCall : public QvoCheckPermissionCall {
 public:
  // deny is copied when the call is built, so later changes to the set do not reach it, and
  // reading it needs no lock.
  TAuthCall(std::shared_ptr<QvoCheckPermissionOptions> options, std::shared_ptr<TFakeState> state,
            std::set<std::string> deny)
      : QvoCheckPermissionCall(std::move(options)), _state(std::move(state)), _deny(std::move(deny)) {}
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    TCallRecord r;
    r.op = "check permission";
    r.path = text(_options->getPath());
    r.action = _options->getActionType();
    r.options = _options.get();
    // Logged before the check, so denied requests count too. The refuse, fail and gated scripts
    // are not consulted here.
    _state->record(r);
    if (_deny.count(r.path) != 0) {
      ctx->setError(QvoStatusCode::PERMISSION_DENIED, "denied " + r.path);
      return;
    }
    // The path goes into the result, so a test can tell which check a grant came from: "/a" gives
    // "granted:/a".
    _result = std::make_shared<TFakeProviderOptions>("granted:" + r.path);
  }

 private:
  std::shared_ptr<TFakeState> _state;
  std::set<std::string> _deny;
};

}  // namespace

std::shared_ptr<QvoCheckPermissionCall> TFakeAuthOperation::checkPermissionCall(
    std::shared_ptr<QvoStoreHandleCtx> ctx, std::shared_ptr<QvoCheckPermissionOptions> options) {
  return std::make_shared<TAuthCall>(std::move(options), _state, deny);
}
