#include "ccapi/meta/qvfs_list_dir_call.h"

#include <cstdint>
#include <limits>
#include <string>

#include "ccapi/meta/qvfs_meta_call_frame.h"
#include "ccapi/qvfs_file_status.h"
#include "ccapi/qvfs_util.h"
#include "core/meta/call/qvfs_list_directory_call.h"
#include "core/qvcom_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr int32_t kDefaultPageSize = 100;

// A page size from the 64-bit per-call value; one that 32 bits cannot hold is malformed.
int32_t pageSizeOf(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    return kDefaultPageSize;
  }
  return static_cast<int32_t>(value);
}

}  // namespace

void QvfsListDirCall::execute(std::shared_ptr<QvoStoreHandleCtx> ctx) {
  QvfsMetaCallFrame frame(ctx, _options);
  if (!frame.ok()) return;
  QvfsMetaCallFrame::Target at;
  if (!frame.resolve(_options->getPath(), &at)) return;
  const char* bucket = QvfsMetaCallFrame::text(at.bucket);

  const bool recursive = _options->isRecursive();
  bool iterative = _options->isIterative();
  const bool needLocation = _options->isNeedLocation();
  int32_t maxKeys = _options->getMaxKeys();
  QvoSharedString marker = _options->getMarker();
  bool isCmd = false;
  for (const auto& [key, value] : _options->getAll()) {
    if (key == "QVO_LIST_OPTS_IS_CMD") {
      isCmd = _options->getBool(key, false);
    } else if (key == "QVO_LIST_OPTS_IS_ITERATIVE") {
      iterative = _options->getBool(key, false);
    } else if (key == "QVO_LIST_OPTS_MAX_KEYS") {
      maxKeys = pageSizeOf(_options->getInt64(key, kDefaultPageSize));
    } else if (key == "QVO_LIST_OPTS_MARKER") {
      marker = QvoStrUtil::toPtr(value);
    } else {
      QvfsMetaCallFrame::traceUnknownOption(key, value);
    }
  }

  frame.run(_result, at.path, RESOLVE_ALL, [&](const QvoSharedString& path) -> std::shared_ptr<QvoListDirResult> {
    const char* shown = QvfsMetaCallFrame::text(path);
    VLOG(3) << "listdir " << shown << " from bucket " << bucket;
    CommonTimer timer;
    QvfsListDirectoryInnerCall call(frame.http());
    call.setPath(path);
    call.setRecursive(recursive);
    call.setIterative(iterative);
    call.setNeedLocation(needLocation);
    call.setMaxKeys(maxKeys);
    call.setMarker(marker);
    call.setIsCmd(isCmd);
    call.execute(frame.ctx());
    if (!frame.ctx()->isOk()) {
      frame.logFailure(std::string("Failed to listdir ") + shown + " from bucket " + bucket);
      return nullptr;
    }
    VLOG(3) << "Successfully listdir " << shown << " from bucket " << bucket << " dur " << timer.elapsed2();
    auto entries = std::make_shared<QvoFileStatusList>();
    const auto& listed = call.getListResult();
    entries->reserve(listed->size());
    // Named under the caller's URL (its scheme and namespace), whichever attempt listed it.
    const QvfsStatusConverter convert(at.url);
    for (const auto& entry : *listed) {
      if (auto converted = convert(entry)) entries->push_back(std::move(converted));
    }
    auto result = std::make_shared<QvoListDirResult>();
    result->setQvoFileStatuss(entries);
    result->setNextMarker(call.getNextMarker());
    result->setTruncated(call.isTruncated());
    return result;
  });
}
