// Settings of the process-wide transfer budget, filled by the store that starts its client services.
#pragma once

#include <cstdint>

struct QvcomResourceManagerConf {
  int32_t uploadCoroutines = 1000;    // limit of the upload coroutine controller
  int32_t downloadCoroutines = 1000;  // limit of the download coroutine controller
  int32_t uploadThreads = 5;          // workers of the upload pool
  int32_t uploadQueueSize = 5;        // queue capacity of the upload pool
  int32_t downloadThreads = 5;        // workers of the download pool
  int32_t downloadQueueSize = 5;      // carried only; the download queue capacity is fixed
};
