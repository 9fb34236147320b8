// Compile-only check that the public C header is valid, warning-free C++20 and can be
// included twice.
#include "qvo_api.h"
#include "qvo_api.h"

#include <type_traits>

// The open flags are distinct single bits.
static_assert((QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_APPEND | QVO_OPEN_WRITE_ONLY |
               QVO_OPEN_READ_ONLY | QVO_OPEN_READ_WRITE) == 0x38007);

// Handle kinds are distinct types, so a handle of one kind cannot be passed as another.
static_assert(!std::is_same_v<qvo_file_status_t, qvo_list_dir_result_t>);
static_assert(!std::is_convertible_v<qvo_xattr_t, qvo_acl_entry_t>);
