// The file status of a path and of its own entry, a link's target, and one page of a directory
// listing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/meta/call/qvfs_namespace_call.h"
#include "core/meta/qvfs_namespace_messages.h"

class QvfsGetFileInfoCall : public QvfsNamespaceCall<QvfsGetFileInfoRequest, QvfsGetFileInfoResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsGetFileInfoCall() override;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

// The status of the path's own entry (a final symbolic link is not followed).
class QvfsGetFileLinkInfoCall : public QvfsNamespaceCall<QvfsGetFileLinkInfoRequest, QvfsGetFileLinkInfoResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsGetFileLinkInfoCall() override;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsGetLinkTargetInnerCall
    : public QvfsNamespaceCall<QvfsGetLinkTargetInnerRequest, QvfsGetLinkTargetInnerResponse> {
 public:
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsGetLinkTargetInnerCall() override;
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
};

class QvfsGetListingCall : public QvfsNamespaceCall<QvfsGetListingRequest, QvfsGetListingResponse> {
 public:
  using Statuses = std::shared_ptr<std::vector<std::shared_ptr<QvfsFileStatus>>>;
  using QvfsNamespaceCall::QvfsNamespaceCall;
  ~QvfsGetListingCall() override;
  void setMarker(QvoSharedString marker) { _request->setMarker(std::move(marker)); }
  // Continues after `marker`: a marker with a "/" before its end is sent as its last component.
  void setContinuation(const std::string& marker);
  // Why the listing cannot go on from a truncated page read after `marker` (empty on the first
  // page) that named `next`: the page had no entries, or `next` does not sort after `marker` as
  // the service positions on them. Empty when it can go on; the markers appear escaped.
  static std::string followError(const std::string& marker, const std::string& next, bool noEntries);
  void setMaxKeys(int32_t maxKeys) { _request->setMaxKeys(maxKeys); }
  void setNeedLocation(bool needLocation) { _request->setNeedLocation(needLocation); }
  void setIsCmd(bool isCmd) { _request->setIsCmd(isCmd); }
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);
  const QvoSharedString& getNextMarker() const { return _response->getNextMarker(); }
  bool isIsTruncated() const { return _response->isIsTruncated(); }
  // The page's entries named by full path (the directory, "/", the local name; an empty local
  // name: the directory itself). Computed once; later calls return the same list.
  Statuses getDirectoryListing();

 private:
  Statuses _fullListing;
};
