// GetObject and PutObject: the data of a whole object or a byte range, to and from caller memory.
#include <string>

#include "ccapi/object/qvdc_object_call_support.h"
#include "ccapi/object/qvdc_object_calls.h"
#include "core/object/call/qvdc_get_object_inner_call.h"
#include "runtime/coro/sync_await.h"
#include "runtime/http/client.h"

namespace {

// Per-call option names. The range header and its behavior belong to GetObject, the overwrite flag
// to PutObject.
constexpr const char* kRangeHeaderKey = "QVO_GET_OBJECT_OPTS_RANGE_HEADER";
constexpr const char* kRangeBehaviorKey = "QVO_GET_OBJECT_OPTS_RANGE_BEHAVIOR_HEADER";
constexpr const char* kPutForbidOverwriteKey = "QVO_PUT_OBJECT_OPTS_FORBID_OVERWRITE";

}  // namespace

// One request that this thread waits for: its exchange may run here instead of moving to an I/O
// thread and back (on an I/O thread nothing changes).
void QvdcGetObjectCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  // A named local, so that it lives until the wait below has ended; a temporary would be gone
  // before the coroutine runs.
  qvrt::http::WaitingCallerScope waiting;
  qvrt::coro::syncAwait(lazyExecute(ctx));
}

// Reads an object, or a range of it, into the caller's buffer when there is one. The context is
// taken by value so that the coroutine frame keeps its own reference while suspended. This call
// object is used again after the suspension, to store `_result`, so it must stay alive until the
// coroutine has finished.
qvrt::coro::Lazy<void> QvdcGetObjectCall::lazyExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, true);
  if (!setup) {
    _result = nullptr;
    co_return;
  }
  QvoSharedString key = _options->getObjectKey();
  QvoSharedString bucket = _options->getBucket();
  QvoWritableByteSpan buffer = _options->getBufferView();
  std::string rangeHeader;
  // Used when a range header is given without a behavior key.
  std::string rangeBehavior = "standard";
  qvdc_object::scanOptions(*_options, [&](const std::string& k) {
    if (k == kRangeHeaderKey) {
      rangeHeader = _options->getString(k, "");
    } else if (k == kRangeBehaviorKey) {
      rangeBehavior = _options->getString(k, "standard");
    } else {
      return false;
    }
    return true;
  });

  auto call = std::make_shared<QvdcGetObjectInnerCall>(setup.http);
  call->setBucket(bucket);
  call->setObject(key);
  // The range in the options record wins over the range header key; with neither, no range is set
  // on the request. Only the record's range allows a short answer here, and the behavior is sent
  // only along with a range header. An explicitly empty behavior key suppresses it.
  if (_options->hasRange()) {
    call->setOffset(_options->getRange().first, _options->getRange().second);
    call->allowShortRange();
  } else if (!rangeHeader.empty()) {
    call->setRange(QvoStrUtil::toPtr(rangeHeader));
    if (!rangeBehavior.empty()) call->setRangeBehavior(QvoStrUtil::toPtr(rangeBehavior));
  }
  // Lets the response land directly in the caller's memory. The buffer must stay valid while the
  // request runs, and afterwards for as long as the result's view of it is used.
  if (!buffer.empty()) call->setRespBodyView(buffer.data(), buffer.size());
  qvdc_object::passBlockToken(setup, *call, _options->getBlockToken());
  std::shared_ptr<QvdcStoreHandleCtx> objectCtx = setup.ctx;
  co_await call->lazyExecute(objectCtx);

  if (!objectCtx->isOk()) {
    _result = nullptr;
    co_return;
  }
  const auto& response = call->getResponse();
  auto result = std::make_shared<QvoGetObjectResult>();
  result->setSize(response->getSize());
  result->setEtag(response->getEtag());
  result->setVersionId(response->getVersionId());
  result->setChecksumCrc64(response->getChecksumCrc64());
  result->setContentRange(response->getContentRange());
  result->setLastModified(response->getModifyTime());
  // Where the bytes ended up decides how the result refers to them, so the view's address is
  // compared as well as its size.
  std::span<char> received = response->getObjectDataView();
  // Equal addresses mean that the data was written in place, and the view is cut to what arrived.
  // A 100-byte buffer that received 40 bytes gives a view of 40, so the 60 stale bytes behind them
  // are not shown as data.
  if (!buffer.empty() && received.data() == buffer.data() && received.size() <= buffer.size()) {
    // All the bytes there are, in the caller's buffer: a range past the object's end fills less.
    result->setBodyView(QvoByteSpan(buffer.data(), received.size()));
  } else if (received.size() != buffer.size()) {
    // The bytes are not (all) in the caller's buffer: the result keeps its own copy.
    result->setBody(response->getObjectData());
  } else {
    // With no buffer and no data both sizes are 0, and the result gets an empty view.
    result->setBodyView(QvoByteSpan(buffer.data(), buffer.size()));
  }
  _result = std::move(result);
}

void QvdcPutObjectCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) { qvrt::coro::syncAwait(lazyExecute(ctx)); }

// Writes one object from caller memory or from a local file. As with the read, the context is held
// by value and this call object must outlive the coroutine, because `_result` is set after the
// suspension.
qvrt::coro::Lazy<void> QvdcPutObjectCall::lazyExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  qvdc_object::CallSetup setup = qvdc_object::setUp(ctx, _options, true);
  if (!setup) {
    _result = nullptr;
    co_return;
  }
  QvoSharedString key = _options->getObjectKey();
  QvoSharedString bucket = _options->getBucket();
  // A view owns no bytes, so the memory behind it must stay unchanged and alive until the request
  // has been awaited.
  std::string_view body = _options->getBodyView();
  const bool fromFile = _options->isBodyWithLocalFile();
  QvoSharedString checksum = _options->getChecksum();
  QvoSharedString storageClass = _options->getStorageClass();
  std::shared_ptr<QvoFileMetaInfo> metaInfo = _options->getMetaInfo();
  bool forbidOverwrite = _options->isForbidOverwrite();
  // The per-call key, when present, replaces the record's flag, even when it turns true into
  // false.
  qvdc_object::scanOptions(*_options, [&](const std::string& k) {
    if (k != kPutForbidOverwriteKey) return false;
    forbidOverwrite = _options->getBool(k, false);
    return true;
  });

  auto call = std::make_shared<QvdcPutObjectInnerCall>(setup.http);
  call->setBucket(bucket);
  call->setObject(key);
  // The two sources exclude each other: with a local file, the path, size and offset are passed
  // and the body view is ignored.
  if (fromFile) {
    call->setBodyWithLocalFile(_options->getBodyWithLocalFile(), _options->getBodySizeWithLocalFile(),
                               _options->getOffsetWithLocalFile());
  } else {
    call->setBodyView(body);
  }
  call->setChecksum(checksum);
  call->setStorageClass(storageClass);
  call->setMetaInfo(metaInfo);
  call->setForbidOverwrite(forbidOverwrite);
  qvdc_object::passBlockToken(setup, *call, _options->getBlockToken());
  std::shared_ptr<QvdcStoreHandleCtx> objectCtx = setup.ctx;
  co_await call->lazyExecute(objectCtx);

  // The response is touched only after this check; on failure the caller gets null and finds the
  // reason in the context.
  if (!objectCtx->isOk()) {
    _result = nullptr;
    co_return;
  }
  const auto& response = call->getResponse();
  auto result = std::make_shared<QvoPutObjectResult>();
  result->setEtag(response->getEtag());
  result->setVersionId(response->getVersionId());
  result->setChecksumCrc64(response->getChecksumCrc64());
  _result = std::move(result);
}
