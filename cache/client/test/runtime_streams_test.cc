// The open-stream registry: idle limits on a settable clock, stale stream ids, closing one and
// all readers, and registration and closing from many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "client/qvfsx_stream_resource_manager.h"
#include "readwrite/qvfsx_reader_impl.h"
#include "testing/log_capture.h"

namespace {

// Milliseconds, as the offsets below show: 3600 * 1000 stands for an hour.
constexpr int64_t kStart = 1700000000000;

struct CountingReader : QvfsxReaderImpl {
  explicit CountingReader(bool recordAccess = true) : QvfsxReaderImpl(recordAccess) {}
  void close() override {
    // Counted before the base class runs, which is what takes the reader out of the registry; an
    // override without that call leaves it registered.
    ++closes;
    QvfsxReaderImpl::close();
  }
  // Atomic because in the threaded test a worker and the closer thread can close the same reader
  // at once.
  std::atomic<int> closes{0};
};

class StreamRegistryTest : public ::testing::Test {
 protected:
  std::shared_ptr<QvfsxStreamResourceManager> registry(int64_t seconds = 60) {
    // The limit is in seconds, the clock in milliseconds. The lambda holds the fixture's address,
    // so a registry must not be used after its test ends.
    return std::make_shared<QvfsxStreamResourceManager>(seconds, [this] { return _now.load(); });
  }
  std::atomic<int64_t> _now{kStart};
};

TEST_F(StreamRegistryTest, IdleFromLastAccessOrRegistration) {
  auto r = registry();
  struct Case {
    const char* name;
    int64_t accessedAgoMs;  // -1: never accessed
    int64_t registeredAgoMs;
    bool idle;
  };
  // The limit is inclusive: at 60 s, 60000 ms is idle and 59900 ms is not. An access time
  // outweighs the registration time, so the first case is not idle though registered 120 s ago.
  const std::vector<Case> cases = {
      {"accessed 59.9 s ago", 59900, 120000, false},
      {"accessed 60 s ago", 60000, 120000, true},
      {"never accessed, registered 59.9 s ago", -1, 59900, false},
      {"never accessed, registered 60 s ago", -1, 60000, true},
      {"accessed in the future", -5000, 120000, false},
  };
  for (const auto& c : cases) {
    auto reader = std::make_shared<CountingReader>();
    // The clock is turned back for the registration and then set to kStart, so a registeredAgoMs
    // of 59900 gives a stream exactly 59.9 s old at the check.
    _now = kStart - c.registeredAgoMs;
    auto id = r->registerStream(reader);
    // -5000 puts the access 5 s after kStart; the age is then negative and must not count as idle.
    if (c.accessedAgoMs != -1) reader->setAccessTime(kStart - c.accessedAgoMs);
    _now = kStart;
    EXPECT_EQ(r->checkStreamIdle(id), c.idle) << c.name;
    r->close(id);
  }
}

TEST_F(StreamRegistryTest, StaleIdsNullReadersAndClose) {
  auto r = registry();
  EXPECT_EQ(r->registerStream(nullptr), nullptr);
  EXPECT_FALSE(r->checkStreamIdle(nullptr));

  auto reader = std::make_shared<CountingReader>();
  auto id = r->registerStream(reader);
  EXPECT_EQ(reader->getStreamId(), id);
  reader->close();  // removes itself
  EXPECT_EQ(r->size(), 0u);
  // The same reader registered again: the stale id neither sees nor disturbs the new entry.
  auto again = r->registerStream(reader);
  // Both ids carry the same number, so the number alone cannot tell the stale one from the current
  // one.
  ASSERT_EQ(again->getId(), id->getId());
  // An hour is far past the 60 s limit, so a false for the old id comes from its being stale, not
  // from a young stream.
  _now = kStart + 3600 * 1000;
  EXPECT_FALSE(r->checkStreamIdle(id));
  r->removeStream(id);
  r->close(id);
  // The one close is the direct call above; closing by the stale id added none.
  EXPECT_EQ(reader->closes.load(), 1);
  EXPECT_EQ(r->size(), 1u);
  EXPECT_TRUE(r->checkStreamIdle(again));

  qvo::testing::LogCapture log;
  r->close(again);
  EXPECT_EQ(reader->closes.load(), 2);
  EXPECT_EQ(r->size(), 0u);
  EXPECT_TRUE(log.contains("Success close QvfsxStream id " + std::to_string(again->getId())));
}

TEST_F(StreamRegistryTest, CloseAllClosesEveryReader) {
  auto r = registry();
  std::vector<std::shared_ptr<CountingReader>> readers;
  for (int i = 0; i < 5; ++i) {
    readers.push_back(std::make_shared<CountingReader>());
    r->registerStream(readers.back());
  }
  qvo::testing::LogCapture log;
  r->closeAll();
  for (const auto& reader : readers) EXPECT_EQ(reader->closes.load(), 1);
  EXPECT_EQ(r->size(), 0u);
  EXPECT_TRUE(log.contains("Success close all stream."));

  // A reader whose close does not remove itself stays registered.
  struct Stubborn : QvfsxReaderImpl {
    void close() override {}
  };
  auto stubborn = std::make_shared<Stubborn>();
  r->registerStream(stubborn);
  r->closeAll();
  EXPECT_TRUE(log.contains("Reader resources not cleaned up."));
}

TEST_F(StreamRegistryTest, ManyThreadsRegisterCheckAndClose) {
  auto r = registry();
  std::atomic<bool> stop{false};
  std::thread closer([&] {
    while (!stop) r->closeAll();
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto reader = std::make_shared<CountingReader>();
        auto id = r->registerStream(reader);
        r->checkStreamIdle(id);
        reader->updateAccessTime();
        // Odd rounds close through the registry, even ones through the reader, so both removal
        // paths race with closeAll.
        if (i % 2) {
          r->close(id);
        } else {
          reader->close();
        }
      }
    });
  }
  // Workers are joined before the flag is set, which keeps closeAll running against them until the
  // last registration.
  for (auto& t : threads) t.join();
  stop = true;
  closer.join();
  r->closeAll();
  EXPECT_EQ(r->size(), 0u);
}

}  // namespace
