// Shared steps of the local metadata calls: resolving the caller's "local:///" path and walking a
// directory tree.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>

#include "core/qvo_path.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"

namespace local_meta {

// The parsed form of the given path through the store context of ctx; null with the status in
// ctx (and a WARNING line carrying the status message) on failure.
std::shared_ptr<QvoPath> resolvePath(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const QvoSharedString& given);

// Status code and message of ctx as trace pieces: " errorCode <code> errorMessage <message>".
std::string errorPieces(const std::shared_ptr<QvoStoreHandleCtx>& ctx);

// Visits the entries below root depth first, a directory's entry before its contents, in the order
// the directory is read; symbolic links to directories are not entered. Without `recursive` only
// the direct children are visited. `visit` returns false to end the walk. A subdirectory that
// cannot be read, or a failure to advance, goes to `onWalkError` and the walk goes on. Returns the
// error of reading root itself (the walk then visits nothing).
std::error_code walkTree(const std::filesystem::path& root, bool recursive,
                         const std::function<bool(const std::filesystem::directory_entry&)>& visit,
                         const std::function<void(const std::filesystem::path&, const std::error_code&)>& onWalkError);

}  // namespace local_meta
