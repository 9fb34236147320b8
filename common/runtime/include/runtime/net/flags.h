// Process-wide settings of the RPC layer. Written by client initialisation (the last writer wins)
// and read by connections made afterwards.
#pragma once

#include <atomic>
#include <cstdint>

namespace qvrt::net::flags {

// Idle pooled connections kept per endpoint, over the default and every credential list.
inline std::atomic<int> max_connection_pool_size{100};
// A pooled connection idle longer than this is closed instead of reused; <= 0: never.
inline std::atomic<int> idle_timeout_second{10};
// Largest frame body a baidu_std connection accepts.
inline std::atomic<std::int64_t> max_body_size{std::int64_t{1} << 30};
// Bytes a connection may hold unwritten before new calls on it fail with EOVERCROWDED.
inline std::atomic<std::int64_t> socket_max_unwritten_bytes{std::int64_t{64} << 20};
// Interval of the probe that revives an endpoint marked down.
inline std::atomic<std::int64_t> health_check_interval_ms{3000};

}  // namespace qvrt::net::flags
