// Listing of an object-store path as a directory.
//
// QvdcListPathCall asks the path status first: a file lists as one entry (itself); a directory
// lists one level (delimiter "/") or every depth (recursive), whole or one page per run
// (iterative), with or without versions, and with detail the entries of sub-directories are
// completed from their marker objects. Files come first in the store's order, then the common
// prefixes as entries holding only their key; the directory's own marker is never an entry.
//
// QvdcListDirInnerCall reads every page under a directory key (empty or ending with "/");
// QvdcListDirIteratorInnerCall reads one page and names where the next one starts. A truncated
// page that names no way on fails the listing call underneath (3005), so no loop repeats a page.
//
//   QvdcListPathCall call(options);
//   call.setBucket(bucket);
//   call.setPath(path);          // "a/b" or "a/b/"; "" is the bucket root
//   call.setRecursive(true);
//   call.execute(ctx);
//   for (auto& entry : *call.getResponse()->getObjectList()) ...
#pragma once

#include <memory>

#include "core/meta/qvdc_dir_call_records.h"
#include "core/object/qvdc_object_http_base_call.h"

class QvdcStoreHandleCtx;

#define QVDC_LIST_SETTERS                                                                             \
  void setBucket(QvoSharedString v) { _request->setBucket(std::move(v)); }                            \
  void setPath(QvoSharedString v) { _request->setPath(std::move(v)); }                                \
  void setVersions(bool v) { _request->setVersions(v); }                                              \
  void setMaxKeys(int32_t v) { _request->setMaxKeys(v); }                                             \
  void setMarker(QvoSharedString v) { _request->setMarker(std::move(v)); }                            \
  void setVersionIdMarker(QvoSharedString v) { _request->setVersionIdMarker(std::move(v)); }          \
  void setListType(int32_t v) { _request->setListType(v); }                                           \
  void setContinuationToken(QvoSharedString v) { _request->setContinuationToken(std::move(v)); }

class QvdcListPathCall : public QvdcObjectHttpBaseCall {
 public:
  explicit QvdcListPathCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcListPathCall() override;
  QVDC_LIST_SETTERS
  void setRecursive(bool v) { _request->setRecursive(v); }
  void setDetail(bool v) { _request->setDetail(v); }
  void setIterative(bool v) { _request->setIterative(v); }

  // Appends to the response's object list; a second run appends again.
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  const std::shared_ptr<QvdcListPathResponse>& getResponse() const { return _response; }

 private:
  std::shared_ptr<QvdcListPathRequest> _request;
  std::shared_ptr<QvdcListPathResponse> _response;
};

class QvdcListDirInnerCall : public QvdcObjectHttpBaseCall {
 public:
  explicit QvdcListDirInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcListDirInnerCall() override;
  QVDC_LIST_SETTERS
  void setDelimiter(QvoSharedString v) { _request->setDelimiter(std::move(v)); }

  // Every page. An empty listing of a non-root path is 3001 in the vendor dialect and an empty
  // success in S3's. A path not empty and not ending with "/" is -1.
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  const std::shared_ptr<QvdcListDirInnerResponse>& getResponse() const { return _response; }

 private:
  std::shared_ptr<QvdcListDirInnerRequest> _request;
  std::shared_ptr<QvdcListDirInnerResponse> _response;
};

class QvdcListDirIteratorInnerCall : public QvdcObjectHttpBaseCall {
 public:
  explicit QvdcListDirIteratorInnerCall(std::shared_ptr<QvdcObjectHttpOptions> options);
  ~QvdcListDirIteratorInnerCall() override;
  QVDC_LIST_SETTERS
  void setDelimiter(QvoSharedString v) { _request->setDelimiter(std::move(v)); }

  // One page; an empty page is a success.
  void execute(std::shared_ptr<QvdcStoreHandleCtx>& ctx);
  const std::shared_ptr<QvdcListDirIteratorInnerResponse>& getResponse() const { return _response; }

 private:
  std::shared_ptr<QvdcListDirIteratorInnerRequest> _request;
  std::shared_ptr<QvdcListDirIteratorInnerResponse> _response;
};

#undef QVDC_LIST_SETTERS
