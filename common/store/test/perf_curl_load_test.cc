// libcurl is opened the first time the curl back end asks for it, once per process, whichever
// thread asks first.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/http/qvo_curl_api.h"

namespace {

bool curlInProcess() {
  void* h = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  if (h != nullptr) dlclose(h);
  return h != nullptr;
}

// Runs in a fresh process (the death test re-executes the binary): nothing has touched curl yet.
void firstUseFromEightThreads() {
  if (curlInProcess()) std::_Exit(2);
  std::atomic<int> ready{0};
  std::vector<const CurlApi*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      while (ready.load() < 8) std::this_thread::yield();
      seen[i] = curlApi();
    });
  }
  for (auto& t : threads) t.join();
  for (const CurlApi* api : seen) {
    if (api == nullptr || api != seen[0]) std::_Exit(3);
  }
  if (!curlInProcess()) std::_Exit(4);
  // Initialised: a handle can be made and used.
  CURL* h = seen[0]->easy_init();
  if (h == nullptr) std::_Exit(5);
  if (seen[0]->easy_setopt(h, CURLOPT_NOSIGNAL, 1L) != CURLE_OK) std::_Exit(6);
  seen[0]->easy_cleanup(h);
  std::_Exit(0);
}

TEST(CurlLoad, OpenedOnFirstUseOnceForEightThreadsAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(firstUseFromEightThreads(), ::testing::ExitedWithCode(0), "");
}

TEST(CurlLoad, ALibraryThatCannotServeGivesAClearMessage) {
  struct Case {
    const char* soname;
    std::string expected;
  } cases[] = {
      {"libcurl-absent.so.4", "cannot load libcurl-absent.so.4 for the curl HTTP back end: "},
      {"libm.so.6", "libcurl has no function curl_global_init"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(loadCurlApi(c.soname, error), nullptr) << c.soname;
    EXPECT_EQ(error.substr(0, c.expected.size()), c.expected) << c.soname;
  }
  std::string error;
  auto api = loadCurlApi("libcurl.so.4", error);
  ASSERT_NE(api, nullptr) << error;
  EXPECT_STREQ(api->easy_strerror(CURLE_OK), "No error");
}

}  // namespace
