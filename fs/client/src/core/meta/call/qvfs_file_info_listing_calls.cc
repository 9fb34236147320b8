#include "core/meta/call/qvfs_file_info_listing_calls.h"

#include <ostream>
#include <string>

#include "ccapi/qvfs_file_status.h"

QvfsGetFileInfoCall::~QvfsGetFileInfoCall() = default;

void QvfsGetFileInfoCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"getFileInfo path ", "Successfully getFileInfo path ", "Failed to getFileInfo path "}};
  plan.parseFailureText = "execute failed to parse xml";
  run(ctx, plan);
}

QvfsGetFileLinkInfoCall::~QvfsGetFileLinkInfoCall() = default;

void QvfsGetFileLinkInfoCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"getFileLinkInfo path ", "Successfully getFileLinkInfo path ", "Failed to getFileLinkInfo path "}};
  plan.parseFailureText = "execute failed to parse xml";
  run(ctx, plan);
}

QvfsGetLinkTargetInnerCall::~QvfsGetLinkTargetInnerCall() = default;

void QvfsGetLinkTargetInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"GetLinkTarget for ", "Successfully GetLinkTarget ", "Failed to NS META GetLinkTarget for "}};
  plan.values = [this](std::ostream& os) {
    os << path() << " clientName " << QvoStrUtil::toPrint(_request->getClientName()) << " from bucket " << bucket();
  };
  run(ctx, plan);
}

QvfsGetListingCall::~QvfsGetListingCall() = default;

void QvfsGetListingCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  QvfsCallPlan plan{{"getListing path ", "Successfully getListing path ", "Failed to getListing path "}};
  plan.logClientFailure = false;
  run(ctx, plan);
}

void QvfsGetListingCall::setContinuation(const std::string& marker) {
  const auto slash = marker.rfind('/');
  const bool whole = slash == std::string::npos || slash + 1 == marker.size();
  setMarker(std::make_shared<std::string>(whole ? marker : marker.substr(slash + 1)));
}

QvfsGetListingCall::Statuses QvfsGetListingCall::getDirectoryListing() {
  if (_fullListing != nullptr) return _fullListing;
  _fullListing = std::make_shared<std::vector<std::shared_ptr<QvfsFileStatus>>>();
  const auto& entries = _response->getDirectoryListing();
  if (entries == nullptr) return _fullListing;
  const std::string dir = QvoStrUtil::toStrAllowingEmtpy(_request->getPath());
  for (const auto& entry : *entries) {
    if (entry == nullptr) continue;
    const std::string local = QvoStrUtil::toStrAllowingEmtpy(entry->getLocalName());
    std::string full;
    if (dir.empty() || dir == "/") {
      full = "/" + local;
    } else if (local.empty()) {
      full = dir;
    } else {
      full = dir + "/" + local;
    }
    entry->setPath(std::make_shared<std::string>(std::move(full)));
    _fullListing->push_back(entry);
  }
  return _fullListing;
}
