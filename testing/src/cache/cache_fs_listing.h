// The namespace's listing (3010), content summary (3007), mkdir (3039) and truncate (3027),
// answered from the fake namespace's filelet tree. Internal to testing/src/cache; the namespace
// calls them under its lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/fake_cache_cluster.h"
#include "testing/fake_cache_namespace.h"

namespace qvtest::cachefsx {

using Tree = std::map<std::string, CacheFilelet>;

struct LastListing;

// What the tests script of the listings and truncates.
struct ListingScript {
  bool include_self = false;  // a listing starts with the directory's own entry
  // Encoded filelet statuses appended to the listing of a directory (by its URL).
  std::map<std::string, std::vector<std::string>> extra_entries;
  bool truncate_result = true;
  // The last listing's reply, answered again while the entries it was made of (and the script's
  // part in it) are unchanged: a client's benchmark then measures the client, not this fake.
  mutable std::shared_ptr<LastListing> last_listing;
};

bool serves(int methodId);

// The reply to `r` (a verified request of a method `serves` names); mkdir and truncate change
// `tree`, new filelets take their ids from `newId`.
CacheReply serve(Tree& tree, const CacheFsRequest& r, const ListingScript& script,
                 const std::function<std::string()>& newId);

// A filelet status of `url` (inode with type, id, name, size, permission and link target).
std::string fileletStatus(const std::string& url, const CacheFilelet& f);

}  // namespace qvtest::cachefsx
