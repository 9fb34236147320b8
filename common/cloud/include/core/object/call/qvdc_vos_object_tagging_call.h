// Tagging (vendor), restore (both dialects), the archive-direct-read switch and bucket info
// (vendor).
//
// The tagging calls report a 404 as not found (3001). RestoreObject keeps every code, a restore in
// progress included. A successful reply that cannot be read (not XML, an Error document, no
// element) fails the call with 3005 instead of handing back defaults as if they were the store's.
#pragma once

#include <cstdint>
#include <memory>

#include "core/object/call/qvdc_object_rest_call.h"
#include "core/object/request/qvdc_copy_delete_request.h"
#include "core/object/request/qvdc_vos_bucket_request.h"
#include "core/object/response/qvdc_copy_delete_response.h"
#include "core/object/response/qvdc_vos_bucket_response.h"

class QvdcVosPutObjectTaggingCall
    : public QvdcObjectRestCall<QvdcVosPutObjectTaggingRequest, QvdcVosPutObjectTaggingResponse> {
 public:
  explicit QvdcVosPutObjectTaggingCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcVosPutObjectTaggingCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) { _request->setObject(key); }
  // Pairs with an empty key or value are dropped; a key already held keeps its first value.
  void setTagPair(QvoStringPairMapPtr tags) { _request->setTagPair(tags); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcVosGetObjectTaggingCall
    : public QvdcObjectRestCall<QvdcVosGetObjectTaggingRequest, QvdcVosGetObjectTaggingResponse> {
 public:
  explicit QvdcVosGetObjectTaggingCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcVosGetObjectTaggingCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) { _request->setObject(key); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcVosDeleteObjectTaggingCall
    : public QvdcObjectRestCall<QvdcVosDeleteObjectTaggingRequest, QvdcVosDeleteObjectTaggingResponse> {
 public:
  explicit QvdcVosDeleteObjectTaggingCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcVosDeleteObjectTaggingCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) { _request->setObject(key); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcRestoreObjectInnerCall
    : public QvdcObjectRestCall<QvdcRestoreObjectInnerRequest, QvdcRestoreObjectInnerResponse> {
 public:
  explicit QvdcRestoreObjectInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcRestoreObjectInnerCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) { _request->setObject(key); }
  void setDays(int32_t days) { _request->setDays(days); }
  // Vendor only ("Expedited", "Standard", "Bulk"); the S3 request does not send it.
  void setTier(QvoSharedString tier) { _request->setTier(tier); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcVosPutArchiveDirectReadCall
    : public QvdcObjectRestCall<QvdcVosPutArchiveDirectReadRequest, QvdcVosPutArchiveDirectReadResponse> {
 public:
  explicit QvdcVosPutArchiveDirectReadCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcVosPutArchiveDirectReadCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setArchiveDirectRead(bool flag) { _request->setArchiveDirectRead(flag); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcVosGetArchiveDirectReadCall
    : public QvdcObjectRestCall<QvdcVosGetArchiveDirectReadRequest, QvdcVosGetArchiveDirectReadResponse> {
 public:
  explicit QvdcVosGetArchiveDirectReadCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcVosGetArchiveDirectReadCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcVosGetBucketInfoCall : public QvdcObjectRestCall<QvdcVosGetBucketInfoRequest, QvdcVosGetBucketInfoResponse> {
 public:
  explicit QvdcVosGetBucketInfoCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcVosGetBucketInfoCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};
