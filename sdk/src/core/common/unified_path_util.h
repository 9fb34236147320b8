// Text helpers of path resolution: dot-segment normalisation and the printable form of a URI.
#pragma once

#include <string>
#include <vector>

namespace unified_path {

// Removes "." segments and resolves ".." segments in the path part of a URI
// (scheme://authority/path); a ".." also drops the empty segments before the segment it removes.
// Other empty segments and a trailing "/" are kept; a text without a dot segment is returned
// unchanged. False, with `out` untouched, when a ".." would climb above the root.
bool normalizeDotSegments(const std::string& uri, std::string* out);

// True when the path part of the URI names its root: only "/", empty, "." and ".." segments
// (also a ".." above the root).
bool isRootPathPart(const std::string& uri);

// Pieces of a separated list, each trimmed of surrounding blanks; empty pieces are dropped.
std::vector<std::string> splitTrimmed(const std::string& text, char separator);

// True when the host lies under one of the object-store vendor's own endpoint domains (public
// and internal), compared without regard to case; a domain alone is not an endpoint.
bool isVendorEndpoint(const std::string& host);

// The URI with any user information replaced by "***", for log lines and status messages.
std::string printable(const std::string& uri);
std::string printable(const char* uri);

}  // namespace unified_path
