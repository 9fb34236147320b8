// Compressed RPC replies as the services send them: one zstd frame (with or without the content
// size in its header) followed by the ASCII marker "orvelrpc_zstd".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qvtest {

inline constexpr char kRpcZstdMarker[] = "orvelrpc_zstd";
inline constexpr std::size_t kRpcZstdMarkerSize = sizeof(kRpcZstdMarker) - 1;

// One frame of `plain` at level 1, then the marker.
std::string zstdMarked(std::string_view plain, bool contentSize);
// A frame header followed by garbage (seeded from `plain`), then the marker: never decompresses.
std::string corruptZstdMarked(std::string_view plain);

}  // namespace qvtest
