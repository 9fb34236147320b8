// Settles a namespace change whose reply was lost after it may have reached the service: it is
// never sent again, so the state of its paths tells whether it took effect. Where the state after
// the change could also be the state before it, the path is looked at before sending too.
#pragma once

#include <cstdint>
#include <memory>

#include "core/qvo_str_util.h"

class QvfsHttpOptions;
class QvfsStoreHandleCtx;

namespace qvfs_lost_reply {

enum class PathState { kMissing, kDirectory, kFile, kUnknown };

// A path's state and, when something stands there, its inode id.
struct Entry {
  PathState state = PathState::kUnknown;
  uint64_t fileId = 0;
  bool present() const { return state == PathState::kDirectory || state == PathState::kFile; }
};

// The path's state through getFileInfo on a handle context of its own (the caller's keeps the
// change's status); kUnknown when the look itself fails.
PathState stateOf(const std::shared_ptr<const QvfsHttpOptions>& options, const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
                  const QvoSharedString& path);

// The path's own entry through getFileLinkInfo (a final symbolic link is not followed, as remove
// and rename do not follow it), on a handle context of its own.
Entry entryOf(const std::shared_ptr<const QvfsHttpOptions>& options, const std::shared_ptr<QvfsStoreHandleCtx>& ctx,
              const QvoSharedString& path);

// ctx := success when `applied`, else 3005 "reply lost, outcome unknown".
void settle(const std::shared_ptr<QvfsStoreHandleCtx>& ctx, bool applied);

// ctx := success: the path the change needed was missing before sending, so the service refused it
// (the reply's result stays false).
void settleRefused(const std::shared_ptr<QvfsStoreHandleCtx>& ctx);

}  // namespace qvfs_lost_reply
