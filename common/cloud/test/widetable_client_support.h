// Shared by the wide-table client tests: a fake service with one key, a client for it, and a
// recorder that stands in for every wait of the client so that no test sleeps a real pause.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/kyt/coreimpl/kyt_client.h"
#include "testing/fake_widetable_service.h"

namespace widetable_support {

inline const std::string kAk = "AKID-wide";
inline const std::string kSecret = "secret-wide-table-key";
inline const std::string kToken = "token-wide-table";
inline const std::string kInstance = "lockinst";

// Records the waits of the clients instead of sleeping, while it lives.
class RecordedSleeps {
 public:
  RecordedSleeps() {
    corvane::columba::SetKytSleepFunction([this](std::chrono::microseconds d) {
      std::lock_guard<std::mutex> lock(mMutex);
      mSleeps.push_back(d);
    });
  }
  ~RecordedSleeps() { corvane::columba::SetKytSleepFunction(nullptr); }
  RecordedSleeps(const RecordedSleeps&) = delete;
  RecordedSleeps& operator=(const RecordedSleeps&) = delete;

  std::vector<std::chrono::microseconds> all() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mSleeps;
  }
  std::vector<long long> millis() const {
    std::vector<long long> out;
    for (auto d : all()) out.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mSleeps.clear();
  }

 private:
  mutable std::mutex mMutex;
  std::vector<std::chrono::microseconds> mSleeps;
};

inline qvo::testing::FakeWideTableService::Options serviceOptions(bool withToken = false) {
  qvo::testing::FakeWideTableService::Options options;
  options.keys.push_back({kAk, kSecret, withToken ? kToken : std::string()});
  options.instanceName = kInstance;
  return options;
}

inline std::unique_ptr<corvane::columba::KYTClient> clientFor(
    const qvo::testing::FakeWideTableService& service, const corvane::columba::ClientConfiguration& config = {},
    const std::string& token = {}) {
  return std::make_unique<corvane::columba::KYTClient>(service.endpoint(), kInstance,
                                                       corvane::columba::Credential(kAk, kSecret, token), config);
}

}  // namespace widetable_support
