// Texts by which store configurations tell stores apart in their cache keys.
#pragma once

#include <string>

namespace qvdc_identity {

// The URI with the user information of its authority (keys, in some URIs) replaced by "sha256:"
// and its lower-case hex SHA-256: a cache key tells such URIs apart without holding the keys.
std::string uriOf(const std::string& uri);

}  // namespace qvdc_identity
