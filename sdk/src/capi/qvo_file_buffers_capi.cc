// File-buffer list of vectored reads: the handle is the heap-held list itself.
#include "capi/qvo_file_buffers_capi.h"

#include <cstdint>

#include "qvo_api.h"

extern "C" {

qvo_file_buffers_t qvo_createFileBuffers(void) { return reinterpret_cast<qvo_file_buffers_t>(new QvoFileBuffers()); }

void qvo_freeFileBuffers(qvo_file_buffers_t buffers) { delete qvoFileBuffersOf(buffers); }

void qvo_appendFileBuffer(qvo_file_buffers_t buffers, char* buffer) {
  if (buffers != nullptr) qvoFileBuffersOf(buffers)->push_back(buffer);
}

uint64_t qvo_getFileBuffersSize(qvo_file_buffers_t buffers) {
  return buffers == nullptr ? 0 : static_cast<uint64_t>(qvoFileBuffersOf(buffers)->size());
}

char* qvo_getFileBuffersIterator(qvo_file_buffers_t buffers, uint64_t index) {
  if (buffers == nullptr || index >= qvoFileBuffersOf(buffers)->size()) return nullptr;
  return (*qvoFileBuffersOf(buffers))[index];
}

}  // extern "C"
