#include "core/meta/call/qvfs_list_directory_call.h"

#include <string>
#include <utility>
#include <vector>

#include "ccapi/qvfs_file_status.h"
#include "core/vev2_glog.h"

QvfsListDirectoryInnerCall::QvfsListDirectoryInnerCall(std::shared_ptr<const QvfsHttpOptions> options)
    : QvfsHttpBaseCall(std::move(options)),
      _listResult(std::make_shared<Statuses::element_type>()),
      _nextMarker(std::make_shared<std::string>()) {}

QvfsListDirectoryInnerCall::~QvfsListDirectoryInnerCall() = default;

void QvfsListDirectoryInnerCall::execute(const std::shared_ptr<QvfsStoreHandleCtx>& ctx) {
  if (_iterative && _recursive) {
    ctx->setStatus(QvfsStatus::InvalidArgument("not support iterative and recursive at same time."));
    return;
  }
  if (_recursive) {
    listDirectoryRecursive(ctx, _path);
  } else {
    listAllDirectoryItems(ctx, _path, _listResult, _iterative);
  }
  VLOG(1) << "listDirectory in " << QvoStrUtil::toPrint(_path) << " result " << _listResult->size();
}

std::shared_ptr<QvfsGetListingCall> QvfsListDirectoryInnerCall::newPage(const QvoSharedString& dir) const {
  auto page = std::make_shared<QvfsGetListingCall>(_httpOptions);
  page->setPath(dir);
  page->setNeedLocation(_needLocation);
  page->setIsCmd(_isCmd);
  return page;
}

void QvfsListDirectoryInnerCall::listAllDirectoryItems(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                                       const QvoSharedString& dir, const Statuses& result,
                                                       bool iterative) {
  const auto describe = [&] {
    return QvoStrUtil::toStrAllowingEmtpy(_path) + " iterative " + (iterative ? "1" : "0") + " marker " +
           QvoStrUtil::toStrAllowingEmtpy(_marker) + " maxKeys " + std::to_string(_maxKeys) + " isCmd " +
           (_isCmd ? "1" : "0");
  };
  VLOG(3) << "List directory path " << describe();
  if (iterative) {
    auto page = newPage(dir);
    page->setMarker(_marker);
    page->setMaxKeys(_maxKeys);
    page->execute(ctx);
    if (!ctx->isOk()) return;
    _nextMarker = page->getNextMarker();
    _truncated = page->isIsTruncated();
    const auto entries = page->getDirectoryListing();
    result->insert(result->end(), entries->begin(), entries->end());
  } else {
    std::string marker;
    bool truncated = true;
    while (truncated) {
      auto page = newPage(dir);
      if (!marker.empty()) page->setContinuation(marker);
      page->execute(ctx);
      if (!ctx->isOk()) return;
      const auto entries = page->getDirectoryListing();
      std::string next = QvoStrUtil::toStrAllowingEmtpy(page->getNextMarker());
      truncated = page->isIsTruncated();
      // A truncated page that moves the listing no further would be asked for forever.
      if (const std::string message = truncated ? QvfsGetListingCall::followError(marker, next, entries->empty()) : "";
          !message.empty()) {
        LOG(WARNING) << message << " on " << QvoStrUtil::toPrint(dir);
        ctx->setStatus(QvfsStatus::IOError(message));
        return;
      }
      marker = std::move(next);
      result->insert(result->end(), entries->begin(), entries->end());
    }
  }
  VLOG(3) << "Successfully list directory path " << describe();
}

void QvfsListDirectoryInnerCall::listDirectoryRecursive(const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                                                        const QvoSharedString& dir) {
  // Pre-order on an explicit stack, so the depth of the tree never reaches the caller's stack.
  struct Level {
    std::string dir;
    Statuses entries;
    size_t next = 0;
  };
  std::vector<Level> stack;
  stack.push_back({QvoStrUtil::toStrAllowingEmtpy(dir), std::make_shared<Statuses::element_type>()});
  listAllDirectoryItems(ctx, dir, stack.back().entries, false);
  if (!ctx->isOk()) return;
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.entries->size()) {
      stack.pop_back();
      continue;
    }
    auto entry = (*level.entries)[level.next++];
    _listResult->push_back(entry);
    // A directory reported under its own name (an empty local name) is not listed again.
    const std::string path = QvoStrUtil::toStrAllowingEmtpy(entry->getLocalName());
    if (!entry->isDir() || path == level.dir) continue;
    auto below = std::make_shared<Statuses::element_type>();
    listAllDirectoryItems(ctx, entry->getLocalName(), below, false);
    if (!ctx->isOk()) return;
    stack.push_back({path, std::move(below)});
  }
}
