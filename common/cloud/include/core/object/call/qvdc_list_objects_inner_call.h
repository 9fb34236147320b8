// One page of a listing (ListObjects, ListObjectsV2, ListObjectVersions) and one batch delete
// (DeleteMultipleObjects), both dialects. The caller pages, feeding the markers of one page into
// the next call.
//
// Paging never loops: a truncated page that names no way on (no next marker and no entry, no next
// continuation token, no next key marker) or that hands back the marker it was asked for fails
// the call (3005), as does a page that cannot be read. ListObjects takes the last entry's key as
// the next marker when a truncated page names none.
//
// DeleteMultipleObjects reads the per-key "Error" entries in quiet mode too: when the store could
// not delete some keys the call fails (3005, the keys and their codes in the message) and
// getDeleteErrors lists them, so a recursive delete never reports success with keys left. An
// empty or null object list sends nothing and succeeds; a null entry is 4120.
#pragma once

#include <cstdint>
#include <memory>

#include "core/object/call/qvdc_object_rest_call.h"
#include "core/object/request/qvdc_copy_delete_request.h"
#include "core/object/request/qvdc_list_objects_request.h"
#include "core/object/response/qvdc_copy_delete_response.h"
#include "core/object/response/qvdc_list_objects_response.h"

class QvdcListObjectsInnerCall : public QvdcObjectRestCall<QvdcListObjectsInnerRequest, QvdcListObjectsInnerResponse> {
 public:
  explicit QvdcListObjectsInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcListObjectsInnerCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setPrefix(QvoSharedString prefix) { _request->setPrefix(prefix); }
  void setDelimter(QvoSharedString delimiter) { _request->setDelimter(delimiter); }
  void setMarker(QvoSharedString marker) { _request->setMarker(marker); }
  void setMaxKeys(int32_t maxKeys) { _request->setMaxKeys(maxKeys); }
  void setEncodingType(QvoSharedString type);
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcListObjectsV2InnerCall
    : public QvdcObjectRestCall<QvdcListObjectsV2InnerRequest, QvdcListObjectsV2InnerResponse> {
 public:
  explicit QvdcListObjectsV2InnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcListObjectsV2InnerCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setPrefix(QvoSharedString prefix) { _request->setPrefix(prefix); }
  void setDelimiter(QvoSharedString delimiter) { _request->setDelimiter(delimiter); }
  void setMaxKeys(int32_t maxKeys) { _request->setMaxKeys(maxKeys); }
  void setStartAfter(QvoSharedString startAfter) { _request->setStartAfter(startAfter); }
  void setContinuationToken(QvoSharedString token) { _request->setContinuationToken(token); }
  void setFetchOwner(bool fetchOwner) { _request->setFetchOwner(fetchOwner); }
  void setEncodingType(QvoSharedString type);
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcListObjectVersionsInnerCall
    : public QvdcObjectRestCall<QvdcListObjectVersionsInnerRequest, QvdcListObjectVersionsInnerResponse> {
 public:
  explicit QvdcListObjectVersionsInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcListObjectVersionsInnerCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setPrefix(QvoSharedString prefix) { _request->setPrefix(prefix); }
  void setDelimiter(QvoSharedString delimiter) { _request->setDelimiter(delimiter); }
  void setKeyMarker(QvoSharedString marker) { _request->setKeyMarker(marker); }
  void setVersionIdMarker(QvoSharedString marker) { _request->setVersionIdMarker(marker); }
  void setMaxKeys(int32_t maxKeys) { _request->setMaxKeys(maxKeys); }
  void setEncodingType(QvoSharedString type);
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};

class QvdcDeleteMultipleObjectsInnerCall
    : public QvdcObjectRestCall<QvdcDeleteMultipleObjectsInnerRequest, QvdcDeleteMultipleObjectsInnerResponse> {
 public:
  explicit QvdcDeleteMultipleObjectsInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcDeleteMultipleObjectsInnerCall() override;
  void setBucket(QvoSharedString bucket) { _request->setBucket(bucket); }
  void setObjects(QvoObjectSummaryListPtr objects) { _request->setObjects(objects); }
  void setDeleteVersions(bool flag) { _request->setDeleteVersions(flag); }
  void setQuiet(bool flag) { _request->setQuiet(flag); }
  void setEncodingType(QvoSharedString type);
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
};
