#include "core/meta/call/qvfs_file_info_listing_calls.h"

#include <ostream>
#include <string>
#include <string_view>

#include "ccapi/qvfs_file_status.h"
#include "core/object/qvdc_object_http_response.h"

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

namespace {

// The text the service positions a page on: the last component of a marker with a "/" before its
// end, else the whole marker.
std::string_view continuationKey(std::string_view marker) {
  const auto slash = marker.rfind('/');
  const bool whole = slash == std::string_view::npos || slash + 1 == marker.size();
  return whole ? marker : marker.substr(slash + 1);
}

}  // namespace

void QvfsGetListingCall::setContinuation(const std::string& marker) {
  setMarker(std::make_shared<std::string>(continuationKey(marker)));
}

std::string QvfsGetListingCall::followError(const std::string& marker, const std::string& next, bool noEntries) {
  const std::string prefix = "Listing made no progress";
  if (noEntries) return prefix + " after marker [" + QvdcObjectHttpResponse::escapeControl(marker) + "]";
  // Names are listed in byte order: a next marker at or before the last one repeats pages (or
  // cycles through them) without end.
  if (marker.empty() || continuationKey(next) > continuationKey(marker)) return std::string();
  return prefix + ": next marker [" + QvdcObjectHttpResponse::escapeControl(next) + "] does not sort after [" +
         QvdcObjectHttpResponse::escapeControl(marker) + "]";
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
