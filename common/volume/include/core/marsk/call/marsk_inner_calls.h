// The four catalog API calls. Each owns one request and one reply, fills the request from the
// catalog HTTP options when made, sends it once through the catalog client of the repository and
// leaves the status in the caller's handle context and the read body in its reply.
#pragma once

#include <memory>
#include <string>

#include "core/marsk/marsk_http_options.h"
#include "core/marsk/marsk_http_request.h"
#include "core/marsk/response/marsk_inner_responses.h"

class QvoHandleCtx;
class QvoHttpClientService;

class MarskHttpBaseCall {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  explicit MarskHttpBaseCall(std::shared_ptr<MarskHttpOptions> options);
  virtual ~MarskHttpBaseCall();

  // Endpoint, HTTPS flag, extra headers, service ("marsk" when unset), region, signer version and
  // the fixed headers from the options into the request.
  void initRequestWithOptions(const std::shared_ptr<MarskHttpRequest>& request);
  // An absent or empty endpoint becomes the options' endpoint.
  void checkRequestEndpoint(StrPtr& endpoint);

 protected:
  // Sends `request` through the repository's client; the outcome in ctx and `response`.
  // `what` names the call in the log lines; `detail` describes its parameters.
  void send(std::shared_ptr<QvoHandleCtx> ctx, const std::shared_ptr<MarskHttpRequest>& request,
            const std::shared_ptr<MarskHttpResponse>& response, const char* action, const StrPtr& filePath,
            const StrPtr& catalogId, const std::string& beforeLine);

  // `send` for the calls that name a file path, their parameters read back from the request.
  void sendPathCall(std::shared_ptr<QvoHandleCtx> ctx, const std::shared_ptr<class MarskGetVolumeFileInfoInnerRequest>& request,
                    const std::shared_ptr<MarskHttpResponse>& response, const char* action,
                    const std::string& beforeLineSuffix);

  std::shared_ptr<MarskHttpOptions> _options;
  std::shared_ptr<QvoHttpClientService> _httpClientService;
};

// Requests: the query parameters of each call. Catalog and volume ids are put whatever their
// value; file path, start-after and continuation token only when not empty.
class MarskInitVolumeInnerRequest : public MarskHttpRequest {
 public:
  MarskInitVolumeInnerRequest();
  void setCatalogId(const StrPtr& v) { addQueryParam("CatalogId", v); }
  void setVolumeId(const StrPtr& v) { addQueryParam("VolumeId", v); }
  StrPtr getCatalogId() const { return getQueryParam("CatalogId"); }
  StrPtr getVolumeId() const { return getQueryParam("VolumeId"); }
  void prepareRequest() {}

 protected:
  MarskInitVolumeInnerRequest(const char* action, const char* pathname);
  void putIfNotEmpty(const char* name, const StrPtr& v);
};

class MarskGetVolumeFileInfoInnerRequest : public MarskInitVolumeInnerRequest {
 public:
  MarskGetVolumeFileInfoInnerRequest();
  void setFilePath(const StrPtr& v) { putIfNotEmpty("FilePath", v); }
  StrPtr getFilePath() const { return getQueryParam("FilePath"); }

 protected:
  using MarskInitVolumeInnerRequest::MarskInitVolumeInnerRequest;
};

class MarskListVolumeFilesInnerRequest : public MarskGetVolumeFileInfoInnerRequest {
 public:
  MarskListVolumeFilesInnerRequest();
};

class MarskListVolumeFilesBatchInnerRequest : public MarskGetVolumeFileInfoInnerRequest {
 public:
  MarskListVolumeFilesBatchInnerRequest();
  void setStartAfter(const StrPtr& v) { putIfNotEmpty("StartAfter", v); }
  void setContinuationToken(const StrPtr& v) { putIfNotEmpty("ContinuationToken", v); }
  StrPtr getStartAfter() const { return getQueryParam("StartAfter"); }
  StrPtr getContinuationToken() const { return getQueryParam("ContinuationToken"); }
};

class MarskInitVolumeInnerCall : public MarskHttpBaseCall {
 public:
  explicit MarskInitVolumeInnerCall(std::shared_ptr<MarskHttpOptions> options);
  ~MarskInitVolumeInnerCall() override;
  void setCatalogId(const StrPtr& v) { _request->setCatalogId(v); }
  void setVolumeId(const StrPtr& v) { _request->setVolumeId(v); }
  void execute(std::shared_ptr<QvoHandleCtx> ctx);
  const std::shared_ptr<MarskInitVolumeInnerResponse>& getResponse() const { return _response; }
  const std::shared_ptr<MarskInitVolumeInnerRequest>& getRequest() const { return _request; }

 private:
  std::shared_ptr<MarskInitVolumeInnerRequest> _request;
  std::shared_ptr<MarskInitVolumeInnerResponse> _response;
};

class MarskGetVolumeFileInfoInnerCall : public MarskHttpBaseCall {
 public:
  explicit MarskGetVolumeFileInfoInnerCall(std::shared_ptr<MarskHttpOptions> options);
  ~MarskGetVolumeFileInfoInnerCall() override;
  void setCatalogId(const StrPtr& v) { _request->setCatalogId(v); }
  void setVolumeId(const StrPtr& v) { _request->setVolumeId(v); }
  void setFilePath(const StrPtr& v) { _request->setFilePath(v); }
  void execute(std::shared_ptr<QvoHandleCtx> ctx);
  const std::shared_ptr<MarskGetVolumeFileInfoInnerResponse>& getResponse() const { return _response; }
  const std::shared_ptr<MarskGetVolumeFileInfoInnerRequest>& getRequest() const { return _request; }

 private:
  std::shared_ptr<MarskGetVolumeFileInfoInnerRequest> _request;
  std::shared_ptr<MarskGetVolumeFileInfoInnerResponse> _response;
};

class MarskListVolumeFilesInnerCall : public MarskHttpBaseCall {
 public:
  explicit MarskListVolumeFilesInnerCall(std::shared_ptr<MarskHttpOptions> options);
  ~MarskListVolumeFilesInnerCall() override;
  void setCatalogId(const StrPtr& v) { _request->setCatalogId(v); }
  void setVolumeId(const StrPtr& v) { _request->setVolumeId(v); }
  void setFilePath(const StrPtr& v) { _request->setFilePath(v); }
  void execute(std::shared_ptr<QvoHandleCtx> ctx);
  const std::shared_ptr<MarskListVolumeFilesInnerResponse>& getResponse() const { return _response; }
  const std::shared_ptr<MarskListVolumeFilesInnerRequest>& getRequest() const { return _request; }

 private:
  std::shared_ptr<MarskListVolumeFilesInnerRequest> _request;
  std::shared_ptr<MarskListVolumeFilesInnerResponse> _response;
};

class MarskListVolumeFilesBatchInnerCall : public MarskHttpBaseCall {
 public:
  explicit MarskListVolumeFilesBatchInnerCall(std::shared_ptr<MarskHttpOptions> options);
  ~MarskListVolumeFilesBatchInnerCall() override;
  void setCatalogId(const StrPtr& v) { _request->setCatalogId(v); }
  void setVolumeId(const StrPtr& v) { _request->setVolumeId(v); }
  void setFilePath(const StrPtr& v) { _request->setFilePath(v); }
  void setStartAfter(const StrPtr& v) { _request->setStartAfter(v); }
  void setContinuationToken(const StrPtr& v) { _request->setContinuationToken(v); }
  void execute(std::shared_ptr<QvoHandleCtx> ctx);
  const std::shared_ptr<MarskListVolumeFilesBatchInnerResponse>& getResponse() const { return _response; }
  const std::shared_ptr<MarskListVolumeFilesBatchInnerRequest>& getRequest() const { return _request; }

 private:
  std::shared_ptr<MarskListVolumeFilesBatchInnerRequest> _request;
  std::shared_ptr<MarskListVolumeFilesBatchInnerResponse> _response;
};
