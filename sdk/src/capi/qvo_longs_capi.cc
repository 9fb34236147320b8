// List of 64-bit numbers: the handle is the heap-held list itself.
#include "capi/qvo_longs_capi.h"

#include <cstdint>

#include "qvo_api.h"

extern "C" {

qvo_longs_t qvo_createLongs(void) { return reinterpret_cast<qvo_longs_t>(new QvoLongs()); }

void qvo_freeLongs(qvo_longs_t longs) { delete qvoLongsOf(longs); }

int64_t qvo_getLongsSize(qvo_longs_t longs) {
  return longs == nullptr ? 0 : static_cast<int64_t>(qvoLongsOf(longs)->size());
}

void qvo_appendLong(qvo_longs_t longs, int64_t value) {
  if (longs != nullptr) qvoLongsOf(longs)->push_back(value);
}

int64_t qvo_getLongsIterator(qvo_longs_t longs, uint64_t index) {
  if (longs == nullptr || index >= qvoLongsOf(longs)->size()) return -1;
  return (*qvoLongsOf(longs))[index];
}

}  // extern "C"
