// Texts by which store configurations tell stores apart in their cache keys.
#pragma once

#include <memory>
#include <string>

class QvoStoreConfig;

namespace qvdc_identity {

// The URI with the user information of its authority (keys, in some URIs) replaced by "sha256:"
// and its lower-case hex SHA-256: a cache key tells such URIs apart without holding the keys.
std::string uriOf(const std::string& uri);

// "URI:<uriOf(uri)>[;USER:<login user>];HASH:<hash of every option key and value, in key order>".
// The login user's text form holds a digest of its token, never the token.
std::shared_ptr<std::string> cacheKeyOf(const QvoStoreConfig& config);

}  // namespace qvdc_identity
