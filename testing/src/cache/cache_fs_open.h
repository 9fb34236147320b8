// The namespace's open for read (3004) as the fake answers it. Internal to testing/src/cache.
#pragma once

#include <string>

#include "testing/fake_cache_cluster.h"
#include "testing/fake_cache_namespace.h"

namespace qvtest::cachewire {

// The reply to an open of `url`: the encoded filelet status `status` of the filelet, directories
// and links included (the client refuses what it cannot read); 13001 when the namespace holds no
// filelet there.
CacheReply openReply(const std::string& url, const CacheFilelet* filelet, const std::string& status);

}  // namespace qvtest::cachewire
