#include "core/marsk/call/marsk_inner_calls.h"

#include "core/marsk/marsk_http_client.h"
#include "core/object/qvdc_object_http_response.h"
#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/qvo_http_client_service.h"
#include "core/qvo_store_core.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

namespace {

MarskHttpBaseCall::StrPtr text(const char* s) { return std::make_shared<std::string>(s); }

// A parameter or service text as log lines show it: "<null>" when absent, control characters
// escaped.
std::string shown(const MarskHttpBaseCall::StrPtr& s) {
  return QvdcObjectHttpResponse::escapeControl(QvoStrUtil::toPrint(s));
}

}  // namespace

MarskHttpBaseCall::MarskHttpBaseCall(std::shared_ptr<MarskHttpOptions> options)
    : _options(options ? std::move(options) : std::make_shared<MarskHttpOptions>()),
      _httpClientService(QvoStoreCore::getInstance().getHttpClientService()) {}

MarskHttpBaseCall::~MarskHttpBaseCall() = default;

void MarskHttpBaseCall::initRequestWithOptions(const std::shared_ptr<MarskHttpRequest>& request) {
  using namespace marsk_headers;
  request->setEndpoint(_options->getEndpoint());
  request->setEnableHttps(_options->getEnableHttps());
  request->setUserRequestHeaders(_options->getRequestHeaders());
  const auto& service = _options->getService();
  request->setService(QvoStrUtil::isEmpty(service) ? text("marsk") : service);
  request->setRegion(_options->getRegion());
  request->setSignerVersion(_options->getSignerVersion());
  request->setHeader(MARSK_ACCEPT, text("application/json"));
  request->setHeader(MARSK_ZCS_VERSION_KEY, MARSK_ZCS_VERSION_VAL);
  request->setHeader(MARSK_ZCS_SIGNATURE_METHOD_KEY, MARSK_ZCS_SIGNATURE_METHOD_VAL);
  request->setHeader(MARSK_ZCS_SIGNATURE_VERSION_KEY, MARSK_ZCS_SIGNATURE_VERSION_VAL);
  request->setHeader(MARSK_SDK_INVOKE_TYPE_KEY, MARSK_SDK_INVOKE_TYPE_VAL);
  request->setHeader(MARSK_SDK_CLIENT_KEY, MARSK_SDK_CLIENT_VAL);
}

void MarskHttpBaseCall::checkRequestEndpoint(StrPtr& endpoint) {
  if (QvoStrUtil::isEmpty(endpoint)) endpoint = _options->getEndpoint();
}

void MarskHttpBaseCall::send(std::shared_ptr<QvoHandleCtx> ctx, const std::shared_ptr<MarskHttpRequest>& request,
                             const std::shared_ptr<MarskHttpResponse>& response, const char* action,
                             const StrPtr& filePath, const StrPtr& catalogId, const std::string& beforeLine) {
  if (!ctx) ctx = std::make_shared<QvoHandleCtx>();
  if (!_httpClientService) {
    ctx->setErrCode(1001);
    ctx->setErrMsg(text("Failed to get MarskHttpClientService, please check your configuration."));
    return;
  }
  auto client = _httpClientService->getHttpClient(ctx, _options);
  if (!client) {
    LOG(ERROR) << "getHttpClient failed";
    return;
  }
  VLOG(3) << beforeLine;
  CommonTimer timer;
  client->sendRequest(request, response);
  ctx->setStatus(response->getStatus());
  auto requestId = response->getRequestId();
  std::string prefix = "[ RequestId : " + shown(requestId) + " ] ";
  std::string target = filePath ? " filePath " + shown(filePath) : std::string();
  if (response->getStatus()->isOk()) {
    VLOG(3) << prefix << "Successfully " << action << target << (filePath ? "" : " for catalog ") << (filePath ? " from catalog " : "")
            << shown(catalogId) << " dur " << timer.elapsed2();
  } else {
    VLOG(3) << prefix << "Failed to " << action << target << (filePath ? " from catalog " : " for catalog ")
            << shown(catalogId) << ", errorCode: " << response->getStatus()->code()
            << ", errorMessage: " << response->getStatus()->toString();
  }
}

MarskInitVolumeInnerRequest::MarskInitVolumeInnerRequest()
    : MarskInitVolumeInnerRequest("InitVolume", "/marsk/api/posix/initVolume") {}

MarskInitVolumeInnerRequest::MarskInitVolumeInnerRequest(const char* action, const char* pathname) {
  setMethod(QvoHttpMethod::GET);
  setAction(text(action));
  setPathname(text(pathname));
}

void MarskInitVolumeInnerRequest::putIfNotEmpty(const char* name, const StrPtr& v) {
  if (!QvoStrUtil::isEmpty(v)) addQueryParam(name, v);
}

MarskGetVolumeFileInfoInnerRequest::MarskGetVolumeFileInfoInnerRequest()
    : MarskInitVolumeInnerRequest("GetVolumeFileInfo", "/marsk/api/posix/getVolumeFileInfo") {}

MarskListVolumeFilesInnerRequest::MarskListVolumeFilesInnerRequest()
    : MarskGetVolumeFileInfoInnerRequest("ListVolumeFiles", "/marsk/api/posix/listVolumeFiles") {}

MarskListVolumeFilesBatchInnerRequest::MarskListVolumeFilesBatchInnerRequest()
    : MarskGetVolumeFileInfoInnerRequest("ListVolumeFilesBatch", "/marsk/api/posix/listVolumeFilesBatch") {}

#define QVO_MARSK_CALL_CTOR(Call, Req, Resp)                                                         \
  Call::Call(std::shared_ptr<MarskHttpOptions> options)                                              \
      : MarskHttpBaseCall(std::move(options)), _request(std::make_shared<Req>()),                    \
        _response(std::make_shared<Resp>()) {                                                        \
    initRequestWithOptions(_request);                                                                \
  }                                                                                                  \
  Call::~Call() {                                                                                    \
    _response.reset();                                                                               \
    _request.reset();                                                                                \
  }

QVO_MARSK_CALL_CTOR(MarskInitVolumeInnerCall, MarskInitVolumeInnerRequest, MarskInitVolumeInnerResponse)
QVO_MARSK_CALL_CTOR(MarskGetVolumeFileInfoInnerCall, MarskGetVolumeFileInfoInnerRequest,
                    MarskGetVolumeFileInfoInnerResponse)
QVO_MARSK_CALL_CTOR(MarskListVolumeFilesInnerCall, MarskListVolumeFilesInnerRequest, MarskListVolumeFilesInnerResponse)
QVO_MARSK_CALL_CTOR(MarskListVolumeFilesBatchInnerCall, MarskListVolumeFilesBatchInnerRequest,
                    MarskListVolumeFilesBatchInnerResponse)

void MarskInitVolumeInnerCall::execute(std::shared_ptr<QvoHandleCtx> ctx) {
  auto c = _request->getCatalogId();
  auto v = _request->getVolumeId();
  _request->prepareRequest();
  send(ctx, _request, _response, "InitVolume", nullptr, c,
       "InitVolume for catalog " + shown(c) + " volume " + shown(v));
}

void MarskHttpBaseCall::sendPathCall(std::shared_ptr<QvoHandleCtx> ctx,
                                     const std::shared_ptr<MarskGetVolumeFileInfoInnerRequest>& request,
                                     const std::shared_ptr<MarskHttpResponse>& response, const char* action,
                                     const std::string& beforeLineSuffix) {
  auto c = request->getCatalogId();
  auto v = request->getVolumeId();
  auto p = request->getFilePath();
  request->prepareRequest();
  send(ctx, request, response, action, p ? p : text("<null>"), c,
       std::string(action) + " " + shown(p) + " from catalog " + shown(c) + " volume " + shown(v) + beforeLineSuffix);
}

void MarskGetVolumeFileInfoInnerCall::execute(std::shared_ptr<QvoHandleCtx> ctx) {
  sendPathCall(std::move(ctx), _request, _response, "GetVolumeFileInfo", "");
}

void MarskListVolumeFilesInnerCall::execute(std::shared_ptr<QvoHandleCtx> ctx) {
  sendPathCall(std::move(ctx), _request, _response, "ListVolumeFiles", "");
}

void MarskListVolumeFilesBatchInnerCall::execute(std::shared_ptr<QvoHandleCtx> ctx) {
  sendPathCall(std::move(ctx), _request, _response, "ListVolumeFilesBatch",
               " startAfter " + shown(_request->getStartAfter()) + " continuationToken " +
                   shown(_request->getContinuationToken()));
}
