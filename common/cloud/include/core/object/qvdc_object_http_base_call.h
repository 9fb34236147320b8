// Base of every object-store REST call: the per-call options, the SDK's HTTP client service, the
// copy of the options into a new request, and the common part of a call's execute: getting the
// cached client, sending, and putting the reply's status on the handle context.
//
// Requests that are not idempotent (complete a multipart upload, put with forbid-overwrite,
// append) may have been carried out although their reply was lost; a retry then meets a conflict
// (NoSuchUpload, FileAlreadyExists, PositionNotEqualToLength) or the lost reply is the last word.
// A call that sends such a request supplies a reconcile step: when the request failed after it
// may have reached the store (a reply lost after sending, or a failure after earlier attempts),
// the step looks at the object and, when the store holds what the request would have made, the
// call reports success instead of failed work.
//
//   QvdcPutObjectInnerCall : QvdcObjectHttpBaseCall
//     ctor:     request_ = ...; request_->setOperation(...); initRequestWithOptions(request_);
//     execute:  auto client = getObjectHttpClient(ctx); if (!client) return;
//               request_->prepareRequest();
//               setReconciler(objectHolds(bucket, key, md5Hex, size));   // forbid-overwrite only
//               send(client, ctx, request_, response_);
//               if (ctx->isOk()) ... parse the reply (isReconciled(): the probe's headers only)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_str_util.h"
#include "runtime/coro/lazy.h"

class QvdcObjectHttpClient;
class QvdcObjectHttpOptions;
class QvdcObjectHttpRequest;
class QvdcObjectHttpResponse;
class QvoHandleCtx;
class QvoHttpClient;
class QvoHttpClientService;

class QvdcObjectHttpBaseCall {
 public:
  // Looks at the store after a request that may have been carried out without its reply reaching
  // us. Returns true when the store holds what the request would have made; it may then fill the
  // response's headers from what it read. Sends through the given client.
  using Reconciler = std::function<qvrt::coro::Lazy<bool>(std::shared_ptr<QvdcObjectHttpClient> client,
                                                          std::shared_ptr<QvdcObjectHttpResponse> response)>;

  // Null options: default options.
  explicit QvdcObjectHttpBaseCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  virtual ~QvdcObjectHttpBaseCall();
  QvdcObjectHttpBaseCall(const QvdcObjectHttpBaseCall&) = delete;
  QvdcObjectHttpBaseCall& operator=(const QvdcObjectHttpBaseCall&) = delete;

  // Copies endpoint, second-level domain, HTTPS, MD5, user request headers, signer version, the
  // region (the options' own, else the one the dialect derives from the endpoint) and a non-empty
  // S3 SLD signed endpoint into the request. Object type and operation are the request's own.
  void initRequestWithOptions(const std::shared_ptr<QvdcObjectHttpRequest>& request) const;
  // A null or empty endpoint becomes the options' endpoint.
  void checkRequestEndpoint(QvoSharedString& endpoint) const;

  const std::shared_ptr<QvdcObjectHttpOptions>& getOptions() const { return _options; }
  const std::shared_ptr<QvoHttpClientService>& getClientService() const { return _clientService; }
  // Replaces the client service (null: none, so every execute fails with 1001).
  void setClientService(std::shared_ptr<QvoHttpClientService> service) { _clientService = std::move(service); }

  // Steps before the send. No client service: 1001 "Failed to get QvdcObjectClientService, please
  // check your configuration." on the context. Otherwise the service's client for the options
  // (the context cleared first); no client: the error line "getHttpClient failed" and the
  // service's error on the context. Null in both failure cases.
  std::shared_ptr<QvdcObjectHttpClient> getObjectHttpClient(const std::shared_ptr<QvoHandleCtx>& ctx) const;

  // The send and its status: the client's attempts, the reconcile step when one is set and the
  // request failed after it may have been carried out, then the response's status on the context
  // (the same status object, so later remapping through the context reaches the response).
  void send(const std::shared_ptr<QvdcObjectHttpClient>& client, const std::shared_ptr<QvoHandleCtx>& ctx,
            const std::shared_ptr<QvdcObjectHttpRequest>& request,
            const std::shared_ptr<QvdcObjectHttpResponse>& response);
  qvrt::coro::Lazy<void> asyncSend(std::shared_ptr<QvdcObjectHttpClient> client, std::shared_ptr<QvoHandleCtx> ctx,
                                   std::shared_ptr<QvdcObjectHttpRequest> request,
                                   std::shared_ptr<QvdcObjectHttpResponse> response);

  void setReconciler(Reconciler reconciler) { _reconciler = std::move(reconciler); }
  // Whether the last send was reported successful by its reconcile step rather than by a reply.
  bool isReconciled() const { return _reconciled; }

  // Whether a failed response leaves open that its request was carried out: bytes were sent and
  // no reply came back, or earlier attempts failed in ways that do not prove the opposite.
  static bool mayHaveBeenApplied(const QvdcObjectHttpResponse& response);

  // A HEAD of bucket/key with these options, sent through the client.
  qvrt::coro::Lazy<std::shared_ptr<QvdcObjectHttpResponse>> asyncHeadObject(std::shared_ptr<QvdcObjectHttpClient> client,
                                                                            QvoSharedString bucket,
                                                                            QvoSharedString key) const;

  // Reconcile steps built on asyncHeadObject. Each copies the probe's ETag, version, CRC-64 and
  // append-position headers into the response when it finds the expected object.
  // The object has the ETag (quotes and letter case ignored) and, when length >= 0, that length:
  // a put with forbid-overwrite (ETag = MD5 of the body in hex) or a completed multipart upload
  // (ETag = multipartEtag of its parts).
  Reconciler objectHolds(QvoSharedString bucket, QvoSharedString key, std::string etag, int64_t length) const;
  // An appendable object whose next append position is position + length and, when crc64 is
  // not empty, whose CRC-64 (decimal) is that value.
  Reconciler appendReached(QvoSharedString bucket, QvoSharedString key, int64_t position, int64_t length,
                           std::string crc64) const;
  // The ETag a store gives a completed multipart upload: hex MD5 of the parts' binary MD5s, "-",
  // the number of parts. Part ETags are hex MD5s, quoted or not. Empty when one is not.
  static std::string multipartEtag(const std::vector<std::string>& partEtags);

 private:
  // Runs the reconcile step when it applies; true when it turned the failure into success.
  qvrt::coro::Lazy<bool> reconcile(std::shared_ptr<QvdcObjectHttpClient> client,
                                   std::shared_ptr<QvdcObjectHttpRequest> request,
                                   std::shared_ptr<QvdcObjectHttpResponse> response);
  void takeStatus(const std::shared_ptr<QvoHandleCtx>& ctx, const std::shared_ptr<QvdcObjectHttpResponse>& response);

  std::shared_ptr<QvdcObjectHttpOptions> _options;
  std::shared_ptr<QvoHttpClientService> _clientService;
  Reconciler _reconciler;
  bool _reconciled = false;
};
