// A directory listing built from listing pages: one page from the caller's marker (iterative), all
// pages of one directory, or the whole tree below it in pre-order (recursive). Sends nothing of its
// own; every page is a new listing call.
#pragma once

#include <cstdint>
#include <memory>

#include "ccapi/common/qvfs_store_handle_ctx.h"
#include "core/http/qvfs_http_base_call.h"
#include "core/meta/call/qvfs_file_info_listing_calls.h"

class QvfsListDirectoryInnerCall : public QvfsHttpBaseCall {
 public:
  using Statuses = QvfsGetListingCall::Statuses;
  explicit QvfsListDirectoryInnerCall(std::shared_ptr<const QvfsHttpOptions> options);
  ~QvfsListDirectoryInnerCall() override;

  void setPath(QvoSharedString path) { _path = std::move(path); }
  void setMarker(QvoSharedString marker) { _marker = std::move(marker); }
  void setRecursive(bool recursive) { _recursive = recursive; }
  void setIterative(bool iterative) { _iterative = iterative; }
  void setIsCmd(bool isCmd) { _isCmd = isCmd; }
  void setNeedLocation(bool needLocation) { _needLocation = needLocation; }
  void setMaxKeys(int32_t maxKeys) { _maxKeys = maxKeys; }

  // Iterative and recursive together are refused (30004) before anything is sent. A failed page
  // ends the listing with its status; entries of earlier pages stay in the result.
  void execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);

  // Every entry named by its full path.
  const Statuses& getListResult() const { return _listResult; }
  // Set by the iterative mode only.
  const QvoSharedString& getNextMarker() const { return _nextMarker; }
  bool isTruncated() const { return _truncated; }

 private:
  void listAllDirectoryItems(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const QvoSharedString& dir,
                             const Statuses& result, bool iterative);
  void listDirectoryRecursive(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, const QvoSharedString& dir);
  std::shared_ptr<QvfsGetListingCall> newPage(const QvoSharedString& dir) const;

  QvoSharedString _path;
  bool _recursive = false;
  bool _iterative = false;
  bool _isCmd = false;
  bool _needLocation = false;
  Statuses _listResult;
  int32_t _maxKeys = 100;
  QvoSharedString _marker;
  QvoSharedString _nextMarker;
  bool _truncated = false;
};
