// The file-buffer list behind a qvo_file_buffers_t handle: the handle is the address of the
// heap-held list of buffer addresses itself (no shared holder). The buffers belong to the host.
#pragma once

#include <vector>

#include "qvo_api.h"

using QvoFileBuffers = std::vector<char*>;

// The list a handle holds; null for a null handle.
inline QvoFileBuffers* qvoFileBuffersOf(qvo_file_buffers_t buffers) {
  return reinterpret_cast<QvoFileBuffers*>(buffers);
}
