// A host that exits with a tarvo:// store still open: the store's heartbeats go on while the
// process's statics are destroyed, and the exit must still end cleanly.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "qvo_api.h"
#include "testing/cache_mount_world.h"

namespace cachestore_exit_test {

using namespace std::chrono_literals;

// The world of the child process, destroyed at its exit, so that its namespace answers until then.
qvtest::CacheMountWorld* gExitWorld = nullptr;

// Runs after the statics that the store made once it ran were destroyed (it is registered before
// the store starts) and gives the store's heartbeats (every 5 ms) time for a few more, if they
// still run.
void awaitHeartbeatsAtExit() {
  const std::size_t seen = gExitWorld->cluster().heartbeats().size();
  const auto until = std::chrono::steady_clock::now() + 100ms;
  while (gExitWorld->cluster().heartbeats().size() < seen + 3 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(2ms);
  }
  delete gExitWorld;  // its files go
}

[[noreturn]] void exitWithAStoreOpen() {
  std::atexit(awaitHeartbeatsAtExit);
  gExitWorld = new qvtest::CacheMountWorld({.cache_set = false, .heartbeat = 5ms});
  qvo_options_t options = qvo_createOptions();
  for (const auto& [k, v] : gExitWorld->storeOptions()) qvo_setOption(options, k.c_str(), v.c_str());
  qvo_store_t store = qvo_createStore(options, gExitWorld->storeUri().c_str());
  qvo_handle_ctx_t ctx = qvo_createHandleCtx1(store);
  qvo_init(ctx, "exit");
  if (qvo_getHandleCtxErrorCode(ctx) != 0 || !gExitWorld->ready(store, 5s)) std::_Exit(3);
  const std::size_t seen = gExitWorld->cluster().heartbeats().size();
  for (int i = 0; i < 400 && gExitWorld->cluster().heartbeats().size() < seen + 2; ++i) {
    std::this_thread::sleep_for(5ms);
  }
  std::exit(0);  // the store, its handle context and its options stay open
}

TEST(CacheStoreExit, AStoreLeftOpenLetsTheProcessExitCleanly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(__SANITIZE_ADDRESS__)
  // The child (started with this environment) leaves its store open on purpose: what the store
  // holds at exit is no leak.
  const char* given = std::getenv("ASAN_OPTIONS");
  const std::string before = given != nullptr ? given : "";
  ::setenv("ASAN_OPTIONS", (before + ":detect_leaks=0").c_str(), 1);
#endif
  EXPECT_EXIT(exitWithAStoreOpen(), ::testing::ExitedWithCode(0), "");
#if defined(__SANITIZE_ADDRESS__)
  ::setenv("ASAN_OPTIONS", before.c_str(), 1);
#endif
}

}  // namespace cachestore_exit_test
