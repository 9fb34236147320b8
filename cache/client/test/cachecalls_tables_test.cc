// The tables of RPC clients by address: a slow creation (the transport's spaced init attempts)
// delays only the requests for its own address, which wait for it and get the same client; a
// client without RPC client is kept only when its address is not host:port, so that a malformed
// address is tried once and a well-formed one again on the next request.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cachecalls_fixture.h"
#include "client/qvfsx_client_table.h"

namespace cachecalls_test {
namespace {

// A client whose RPC client exists or not, as made.
struct TableClient {
  explicit TableClient(bool usable) : usable(usable) {}
  void start() { ++starts; }
  std::shared_ptr<int> getRpcClient() const { return usable ? std::make_shared<int>(1) : nullptr; }
  bool usable;
  int starts = 0;
};

TEST(CacheCallsClientTable, ASlowCreationDelaysOnlyItsOwnAddress) {
  QvfsxClientTable<TableClient> table;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> madeSlow{0};
  const auto slowMake = [&] {
    ++madeSlow;
    released.wait();
    return std::make_shared<TableClient>(false);
  };
  const auto refused = text("bad host:80");
  std::shared_ptr<TableClient> first, second;
  std::thread a([&] { first = table.get(refused, slowMake); });
  ASSERT_TRUE(eventually([&] { return madeSlow.load() == 1; }));
  std::thread b([&] { second = table.get(refused, slowMake); });

  // A good address is served while the refused one is still being made.
  const auto good = table.get(text("10.0.0.1:8001"), [] { return std::make_shared<TableClient>(true); });
  ASSERT_TRUE(good);
  EXPECT_EQ(good->starts, 1);
  EXPECT_EQ(table.get(text("10.0.0.1:8001"), [] { return std::make_shared<TableClient>(true); }), good);
  EXPECT_EQ(madeSlow.load(), 1);

  release.set_value();
  a.join();
  b.join();
  EXPECT_EQ(first, second) << "the second request waited for the first creation";
  EXPECT_EQ(madeSlow.load(), 1);
  EXPECT_EQ(table.get(refused, slowMake), first) << "a malformed address is not tried again";
  EXPECT_EQ(madeSlow.load(), 1);
  EXPECT_EQ(table.size(), 2u);
}

TEST(CacheCallsClientTable, AWellFormedAddressWithoutClientIsTriedAgain) {
  QvfsxClientTable<TableClient> table;
  int made = 0;
  const auto make = [&] {
    ++made;
    return std::make_shared<TableClient>(made > 1);
  };
  const auto address = text("10.0.0.2:8001");
  const auto first = table.get(address, make);
  EXPECT_FALSE(first->getRpcClient());
  const auto second = table.get(address, make);
  EXPECT_NE(second, first);
  EXPECT_TRUE(second->getRpcClient());
  EXPECT_EQ(table.get(address, make), second);
  EXPECT_EQ(made, 2);
  EXPECT_FALSE(table.get(nullptr, make));

  // A creation that throws lets the next request try again.
  const auto throwing = text("10.0.0.3:8001");
  EXPECT_THROW(table.get(throwing, []() -> std::shared_ptr<TableClient> { throw std::runtime_error("no"); }),
               std::runtime_error);
  EXPECT_TRUE(table.get(throwing, [] { return std::make_shared<TableClient>(true); })->getRpcClient());

  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_NE(table.get(address, make), second);
}

}  // namespace
}  // namespace cachecalls_test
