// The namespace's rename (3003) and invalid-sync-record (3036) requests as the fake reads and
// serves them, and the cache-set list of a refresh (4300) decoded into a request's fields.
// Internal to testing/src/cache.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "fbs/cache_fs_wire_generated.h"
#include "testing/fake_cache_cluster.h"
#include "testing/fake_cache_namespace.h"

namespace qvtest::cachewire {

using FileletTree = std::map<std::string, CacheFilelet>;
// The parent URL of a URL; none for a root.
using ParentOf = std::optional<std::string> (*)(const std::string& url);

// The fields of a rename request: srcPath (also the request's path), dstPath, appendName,
// ignoreHidden.
void read(CacheFsRequest& r, const qvtest::fsw::QvfsxNssFileletRenameRequest* t);

// Each cache set of the encoded list as "cacheSets[<i>].<field>": strings when present, scalars
// as read (an absent one at its default); "cacheSets.count" the number of sets. Bytes that do not
// verify as a list give "cacheSets.count" = "invalid".
void readCacheSetList(CacheFsRequest& r, const std::string& list);

// A rename on the tree, moving the source's subtree: 13001 an unknown source or a destination
// whose parent is missing, 14107 source and destination the same file, 14106 the same directory,
// 14114 a destination inside the source, 14105 a destination that exists as a file. An existing
// directory as destination (or appendName) receives the source under its own name (14106 when
// that name is taken by a directory).
CacheReply serveRename(FileletTree& tree, const CacheFsRequest& r, ParentOf parentOf);

// An invalid-sync-record request: 13001 when the path is neither a root nor a directory of the
// tree, else an empty reply.
CacheReply serveInvalidSyncRecord(const FileletTree& tree, const CacheFsRequest& r, ParentOf parentOf);

}  // namespace qvtest::cachewire
