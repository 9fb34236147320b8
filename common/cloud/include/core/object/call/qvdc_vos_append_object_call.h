// Vendor-only calls: AppendObject, PutSymlink, GetSymlink, PrefixLink and BatchCopy.
//
// PutSymlink turns a 409 whose message names "FileAlreadyExists" into 4111 and prefixes every 409
// message with "Original ErrorCode is 409. "; GetSymlink reports a 404 as not found (3001) and
// prefixes a 400 (the object is not a link) with "Original ErrorCode is 400, Not Symlink.".
// BatchCopy succeeds when the store answered, also when it lists failed pairs: those are logged
// and handed back through getCopyFailedResult for the caller to copy again. A BatchCopy without
// pairs is refused before anything is sent (4120).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/object/call/qvdc_object_rest_call.h"
#include "core/object/request/qvdc_put_object_request.h"
#include "core/object/request/qvdc_vos_bucket_request.h"
#include "core/object/response/qvdc_put_object_response.h"
#include "core/object/response/qvdc_vos_bucket_response.h"

class QvoFileMetaInfo;

class QvdcVosAppendObjectCall : public QvdcObjectRestCall<QvdcVosAppendObjectRequest, QvdcVosAppendObjectResponse> {
 public:
  explicit QvdcVosAppendObjectCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcVosAppendObjectCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) { _request->setObject(key); }
  void setBody(QvoSharedString body) { _request->setBody(body); }
  void setBody(const char* data, uint64_t size) { _request->setBodyView(std::string_view(data, size)); }
  void setBodyView(std::string_view view) { _request->setBodyView(view); }
  void setPosition(QvoSharedString position) { _request->setPosition(position); }
  void setChecksum(QvoSharedString checksum) { _request->setChecksum(checksum); }
  void setStorageClass(QvoSharedString storageClass) { _request->setStorageClass(storageClass); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcVosPutSymlinkCall : public QvdcObjectRestCall<QvdcVosPutSymlinkRequest, QvdcVosPutSymlinkResponse> {
 public:
  explicit QvdcVosPutSymlinkCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcVosPutSymlinkCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) { _request->setObject(key); }
  void setTarget(QvoSharedString target) { _request->setTarget(target); }
  void setStorageClass(QvoSharedString storageClass) { _request->setStorageClass(storageClass); }
  void setMetaInfo(std::shared_ptr<QvoFileMetaInfo> metaInfo);
  void setForbidOverwrite(bool flag) { _request->setForbidOverwrite(flag); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcVosGetSymlinkCall : public QvdcObjectRestCall<QvdcVosGetSymlinkRequest, QvdcVosGetSymlinkResponse> {
 public:
  explicit QvdcVosGetSymlinkCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcVosGetSymlinkCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObject(QvoSharedString key) { _request->setObject(key); }
  void setVersionId(QvoSharedString versionId) { _request->setVersionId(versionId); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

// A link object (the destination key) whose target is a source key of the same bucket: both
// bucket setters set the one bucket, the later call wins.
class QvdcVosPrefixLinkCall : public QvdcObjectRestCall<QvdcVosPrefixLinkRequest, QvdcVosPrefixLinkResponse> {
 public:
  explicit QvdcVosPrefixLinkCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcVosPrefixLinkCall() override;
  void setSrcBucket(QvoSharedString bucket) { _request->setSrcBucket(bucket); }
  void setDstBucket(QvoSharedString bucket) { _request->setDstBucket(bucket); }
  void setSrcObject(QvoSharedString key) { _request->setSrcObject(key); }
  void setDstObject(QvoSharedString key) { _request->setDstObject(key); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcVosBatchCopyCall : public QvdcObjectRestCall<QvdcVosBatchCopyRequest, QvdcVosBatchCopyResponse> {
 public:
  explicit QvdcVosBatchCopyCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcVosBatchCopyCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setBatchCopyObjects(QvoStringPairMapPtr pairs) { _request->setBatchCopyObjects(pairs); }
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};
