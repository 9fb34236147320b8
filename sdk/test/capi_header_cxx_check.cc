// Compile-only check that the public C header is valid, warning-free C++20 and can be
// included twice.
#include "qvo_api.h"
#include "qvo_api.h"

#include <type_traits>

// The open flags are distinct single bits.
static_assert((QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_APPEND | QVO_OPEN_WRITE_ONLY |
               QVO_OPEN_READ_ONLY | QVO_OPEN_READ_WRITE) == 0x38007);

// Handles are untyped pointers, so hosts pass and store them as void* without casts.
static_assert(std::is_same_v<qvo_store_t, void*>);
static_assert(std::is_same_v<qvo_file_status_t, void*>);
static_assert(std::is_same_v<qvo_bool_callback_t, void (*)(void*, bool, void*)>);
