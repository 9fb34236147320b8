// The list of 64-bit numbers behind a qvo_longs_t handle: the handle is the address of the
// heap-held list itself (no shared holder).
#pragma once

#include <cstdint>
#include <vector>

#include "qvo_api.h"

using QvoLongs = std::vector<int64_t>;

// The list a handle holds; null for a null handle.
inline QvoLongs* qvoLongsOf(qvo_longs_t longs) { return reinterpret_cast<QvoLongs*>(longs); }
