// Settles a namespace change whose reply was lost after it may have reached the service: it is
// never sent again, so the state of its paths, read with getFileInfo, tells whether it took effect.
#pragma once

#include <memory>

#include "core/qvo_str_util.h"

class QvfsHttpOptions;
class QvfsStoreHandleCtx;

namespace qvfs_lost_reply {

enum class PathState { kMissing, kDirectory, kFile, kUnknown };

// The path's state through getFileInfo on a handle context of its own (the caller's keeps the
// change's status); kUnknown when the look itself fails.
PathState stateOf(const std::shared_ptr<QvfsHttpOptions>& options, const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                  const QvoSharedString& path);

// ctx := success when `applied`, else 3005 "reply lost, outcome unknown".
void settle(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, bool applied);

}  // namespace qvfs_lost_reply
