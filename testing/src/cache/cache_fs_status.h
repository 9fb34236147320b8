// The namespace's status (3009) and link status (3045) answers from the fake's filelet tree.
// Internal to testing/src/cache.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "testing/fake_cache_cluster.h"
#include "testing/fake_cache_namespace.h"

namespace qvtest::cachefsstatus {

// The filelet of a URL as the tree holds it (every host's root a directory), or none.
using Lookup = std::function<std::optional<CacheFilelet>(const std::string& url)>;
// The reply carrying the status of `filelet` named `url`.
using Answer = std::function<CacheReply(const std::string& url, const CacheFilelet& filelet)>;

// Link status: the filelet itself. Status: a final symbolic link followed (a target given as a
// URL, as an absolute path under the link's scheme and authority, or relative to the link's
// directory) and its target's status named by the asked URL, as the service names it. 13001 for
// a path or target it does not know, 13005 past 32 links.
CacheReply answer(const std::string& url, bool followLink, const Lookup& lookup, const Answer& reply);

}  // namespace qvtest::cachefsstatus
