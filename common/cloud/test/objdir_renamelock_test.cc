// Atomic renames under the wide-table lock: the fake object store and the fake wide-table service.
// The row is taken on the final destination key for the copy and released after it; a row held
// by another client fails the rename, and is removed when it is older than the timeout; a stale
// row is broken by exactly one of many racing clients; a release never removes a newer holder's
// row; a failing lock service fails the rename before anything is copied.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/kyt/qvdc_kyt_client.h"
#include "core/meta/call/qvdc_copy_path_call.h"
#include "helpers/objdir_test_support.h"
#include "testing/log_capture.h"
#include "widetable_client_support.h"

using namespace objdir_test;
using qvo::testing::FakeWideTableFault;
using qvo::testing::FakeWideTableService;
using rest_test::newCtx;
using rest_test::s;

namespace renamelock_test {

const std::string kTable = "locks";
const std::string kPk = "PK_FILE_IDENTIFIER";
constexpr int64_t kNow = 1700000000000;
constexpr int64_t kTimeout = 1000;

class RenameLockTest : public DirStoreTest {
 protected:
  RenameLockTest() : service(widetable_support::serviceOptions()) { QvdcKytClient::forgetCreatedTables(); }

  std::shared_ptr<QvoAtomicRenameInfo> info(const std::string& instance = widetable_support::kInstance) {
    auto provider = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(s(widetable_support::kAk),
                                                                              s(widetable_support::kSecret));
    auto options = std::make_shared<QvoKytOptions>(s(service.endpoint()), s(kTable), provider);
    options->setInstance(s(instance));
    return std::make_shared<QvoAtomicRenameInfo>(QVO_ATOMIC_RENAME_KYT, options, kTimeout);
  }
  // The clock reads `clock` when set; the waits of the lock's client are counted, not slept.
  QvdcGuardLockHooks hooks(std::optional<int64_t> at = std::nullopt) {
    QvdcGuardLockHooks h;
    if (at) h.nowMillis = [t = *at] { return t; };
    h.prepareClient = [this](QvdcKytClient& client) {
      client.getImpl().setWaitFunctions([this](uint32_t) { ++waits; }, [] { return 7u; });
    };
    return h;
  }
  // An atomic rename whose lock is a real wide-table lock with `lockHooks`; `afterTake` runs once
  // the lock has been made, before the copy. Without hooks the call makes its own lock.
  std::shared_ptr<QvdcStoreHandleCtx> rename(const std::string& src, const std::string& dst,
                                             std::optional<QvdcGuardLockHooks> lockHooks,
                                             std::function<void(QvdcClientGuardLock&)> afterTake = nullptr) {
    clearOps();
    QvdcCopyPathInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setSrcPath(s(src));
    call.setDstPath(s(dst));
    call.setAtomic(true);
    call.setAtomicRenameInfo(info());
    if (lockHooks) {
      call.setLockFactory(std::make_shared<QvdcRenameGuardLockFactory>(
          [h = *lockHooks, afterTake](QvoSharedString key, bool enabled, std::shared_ptr<QvoAtomicRenameInfo> i) {
            auto lock = std::make_shared<QvdcClientGuardLock>(std::move(key), enabled, std::move(i), h);
            if (afterTake) afterTake(*lock);
            return lock;
          }));
    }
    auto ctx = newCtx();
    call.execute(ctx);
    return ctx;
  }
  size_t objectWrites() {
    return fake().countOperations("CopyObject") + fake().countOperations("DeleteObject") +
           fake().countOperations("DeleteMultipleObjects") + fake().countOperations("PutObject");
  }
  std::string data(const std::string& key) { return fake().objectData("bkt", key).value_or("<none>"); }

  FakeWideTableService service;
  widetable_support::RecordedSleeps sleeps;
  std::atomic<int> waits{0};
};

TEST_P(RenameLockTest, TheRowIsHeldOnTheFinalDestinationDuringTheCopy) {
  put("a/x", "one");
  put("b/");
  // The call's own lock: the row of b/x (not b) is written, then deleted after the source.
  auto ctx = rename("a/x", "b", std::nullopt);
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_EQ(data("b/x"), "one");
  EXPECT_EQ(data("a/x"), "<none>");
  EXPECT_EQ(service.count("PutRow"), 1u);
  EXPECT_EQ(service.count("DeleteRow"), 1u);
  EXPECT_EQ(service.rowCount(kTable), 0u);

  // While the lock is held its row carries a value that starts with the time it was taken.
  put("a/y", "two");
  std::optional<std::string> held;
  ctx = rename("a/y", "b", hooks(kNow), [&](QvdcClientGuardLock& lock) {
    EXPECT_TRUE(lock.locked());
    EXPECT_EQ(lock.getErrCode(), 0);
    held = service.cell(kTable, "b/y");
  });
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  ASSERT_TRUE(held.has_value());
  EXPECT_EQ(held->rfind(std::to_string(kNow) + "-", 0), 0u) << *held;
  EXPECT_EQ(data("b/y"), "two");
  EXPECT_EQ(service.rowCount(kTable), 0u);

  // A take whose reply was lost finds its own row on the retry: held, and released after.
  put("a/z", "three");
  service.addFaults("PutRow", {FakeWideTableFault::applyThenDrop()});
  ctx = rename("a/z", "b/z", hooks());
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_EQ(data("b/z"), "three");
  EXPECT_EQ(service.rowCount(kTable), 0u);
  EXPECT_EQ(service.count("CreateTable"), 1u);  // the table is made sure of once
}

TEST_P(RenameLockTest, ARowHeldByAnotherClientFailsTheRenameAndIsRemovedOnlyWhenStale) {
  struct Case {
    const char* name;
    std::string value;  // the other client's row
    bool removed;
    int32_t code;
    const char* message;  // after "<verb> <key>"
    const char* logLine;
    std::vector<FakeWideTableFault> deleteFaults;
  };
  const std::string younger = QvdcKytClient::newLockValue(kNow - kTimeout);
  const std::vector<Case> cases = {
      {"exactly as old as the timeout", younger, false, 4302, "row to table locks", "Atomic rename timeout is: 1000"},
      {"a millisecond older", QvdcKytClient::newLockValue(kNow - kTimeout - 1), true, 4302, "row to table locks",
       "rename lock has been existing 1001 milliseconds"},
      {"a plain time of an older client", std::to_string(kNow - 5000), true, 4302, "row to table locks",
       "rename lock has been existing 5000 milliseconds"},
      {"written by a clock ahead of ours", QvdcKytClient::newLockValue(kNow + 60000), false, 4302,
       "row to table locks", "Atomic rename timeout is: 1000"},
      {"no time in the value", "held-by-someone", false, 4302, "row to table locks",
       "Failed to parse write time of key: "},
      {"stale, but its removal fails", QvdcKytClient::newLockValue(1), false, 4301, "from table locks",
       "start to delete key",
       std::vector<FakeWideTableFault>(10, FakeWideTableFault::error(403, "KYTAuthFailed", "denied"))},
  };
  put("b/");
  service.createTable(kTable, kPk, 100);
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string src = "a/f" + std::to_string(n);
    const std::string dst = "b/f" + std::to_string(n++);
    put(src, "mine");
    service.putCell(kTable, kPk, dst, "VALUE", c.value);
    if (!c.deleteFaults.empty()) service.addFaults("DeleteRow", c.deleteFaults);
    qvo::testing::LogCapture log;
    auto ctx = rename(src, dst, hooks(kNow));
    EXPECT_EQ(ctx->getErrCode(), c.code) << errText(ctx);
    const std::string verb = c.code == 4302 ? "failed write " : "failed delete ";
    EXPECT_EQ(*ctx->getErrMsg(), verb + dst + " " + c.message + " " + dst);
    EXPECT_TRUE(log.contains(c.logLine));
    EXPECT_EQ(log.contains("rename lock has been existing"), c.removed || !c.deleteFaults.empty());
    // Nothing was written to the store: the source stays, the destination is absent.
    EXPECT_EQ(objectWrites(), 0u);
    EXPECT_EQ(data(src), "mine");
    EXPECT_EQ(data(dst), "<none>");
    if (c.removed) {
      EXPECT_EQ(service.cell(kTable, dst), std::nullopt);
      // The key is free for the next attempt.
      ctx = rename(src, dst, hooks(kNow));
      ASSERT_TRUE(ctx->isOk()) << errText(ctx);
      EXPECT_EQ(data(dst), "mine");
      EXPECT_EQ(service.cell(kTable, dst), std::nullopt);
    } else {
      EXPECT_EQ(service.cell(kTable, dst), c.value);
    }
  }
}

TEST_P(RenameLockTest, AStaleLockIsBrokenExactlyOnceAmongRacingClients) {
  const std::string stale = QvdcKytClient::newLockValue(1);
  service.createTable(kTable, kPk, 100);
  service.putCell(kTable, kPk, "b/t", "VALUE", stale);
  service.clearLog();
  constexpr int kThreads = 6;
  std::vector<std::unique_ptr<QvdcClientGuardLock>> locks(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> started{0};
  const auto lockInfo = info();
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++started;
      while (started.load() < kThreads) std::this_thread::yield();
      locks[i] = std::make_unique<QvdcClientGuardLock>(s("b/t"), true, lockInfo, hooks());
    });
  }
  for (auto& t : threads) t.join();
  // Locks are still alive: every successful delete so far broke the stale row.
  size_t breaks = 0;
  for (const auto& r : service.log()) breaks += r.action == "DeleteRow" && r.status == 200;
  EXPECT_EQ(breaks, 1u);
  int holders = 0;
  for (const auto& lock : locks) {
    if (lock->locked()) {
      ++holders;
      continue;
    }
    // Refused by the stale row or a new holder's; or too late to break the stale row.
    EXPECT_EQ(lock->getErrCode(), 4302);
  }
  EXPECT_LE(holders, 1);
  EXPECT_NE(service.cell(kTable, "b/t"), stale);
  locks.clear();
  EXPECT_EQ(service.rowCount(kTable), 0u);
}

TEST_P(RenameLockTest, ABreakerLeavesTheRowThatReplacedTheStaleOneItRead) {
  const std::string stale = QvdcKytClient::newLockValue(1);
  const std::string newer = QvdcKytClient::newLockValue(kNow);
  service.createTable(kTable, kPk, 100);
  service.putCell(kTable, kPk, "b/x", "VALUE", stale);
  // The clock is read for the lock's value, then for the age of the row it read: in between,
  // another client broke the stale row and took the key.
  int reads = 0;
  QvdcGuardLockHooks h = hooks();
  h.nowMillis = [&] {
    if (++reads == 2) service.putCell(kTable, kPk, "b/x", "VALUE", newer);
    return kNow;
  };
  {
    QvdcClientGuardLock lock(s("b/x"), true, info(), h);
    EXPECT_FALSE(lock.locked());
    EXPECT_EQ(lock.getErrCode(), 4302);
    EXPECT_EQ(*lock.getErrMsg(), "failed delete b/x from table locks");
  }
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(service.cell(kTable, "b/x"), newer);
}

TEST_P(RenameLockTest, AReleaseNeverDeletesANewerHoldersRow) {
  put("a/x", "slow");
  put("b/");
  const auto lockInfo = info();
  std::unique_ptr<QvdcClientGuardLock> newer;
  qvo::testing::LogCapture log;
  // This rename outlives its lock: another client, a timeout later, breaks the row, and a third
  // takes the key, before the copy.
  auto ctx = rename("a/x", "b/x", hooks(kNow), [&](QvdcClientGuardLock& lock) {
    ASSERT_TRUE(lock.locked());
    QvdcClientGuardLock breaker(s("b/x"), true, lockInfo, hooks(kNow + kTimeout + 1));
    EXPECT_FALSE(breaker.locked());
    EXPECT_EQ(service.cell(kTable, "b/x"), std::nullopt);
    newer = std::make_unique<QvdcClientGuardLock>(s("b/x"), true, lockInfo, hooks(kNow + kTimeout + 2));
    EXPECT_TRUE(newer->locked());
  });
  ASSERT_TRUE(ctx->isOk()) << errText(ctx);
  EXPECT_EQ(data("b/x"), "slow");
  // The slow holder's release was refused: the newer holder's row is still there.
  const auto row = service.cell(kTable, "b/x");
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->rfind(std::to_string(kNow + kTimeout + 2) + "-", 0), 0u) << *row;
  EXPECT_TRUE(log.contains("Unlock reply b/x, ret 4302"));
  newer.reset();
  EXPECT_EQ(service.rowCount(kTable), 0u);
}

TEST_P(RenameLockTest, AFailingLockServiceFailsTheRenameWithNothingCopied) {
  struct Case {
    const char* name;
    const char* action;  // the action that fails ("" for none)
    FakeWideTableFault fault;
    std::string instance;
    int32_t code;
    std::string message;
  };
  const auto denied = FakeWideTableFault::error(403, "KYTAuthFailed", "denied");
  // Ten refusals are the wrapper's ten attempts; the resets come last, as many as may be used.
  const std::vector<Case> cases = {
      {"the table cannot be made", "CreateTable", denied, widetable_support::kInstance, 4000,
       "failed init KytClient. b/x"},
      {"an instance name the client refuses", "", {}, "inst\r\nx-kyt-other: 1", 4000, "failed init KytClient. b/x"},
      {"the row cannot be written", "PutRow", denied, widetable_support::kInstance, 4301,
       "failed write b/x row to table locks b/x"},
      {"every write is reset", "PutRow", FakeWideTableFault::reset(), widetable_support::kInstance, 4301,
       "failed write b/x row to table locks b/x"},
  };
  put("a/x", "mine");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QvdcKytClient::forgetCreatedTables();
    const size_t faults = c.fault.kind == FakeWideTableFault::Kind::kReset ? 50 : 10;
    if (*c.action != '\0') service.addFaults(c.action, std::vector<FakeWideTableFault>(faults, c.fault));
    waits = 0;
    clearOps();
    QvdcCopyPathInnerCall call(rs().options());
    call.setBucket(s("bkt"));
    call.setSrcPath(s("a/x"));
    call.setDstPath(s("b/x"));
    call.setAtomic(true);
    call.setAtomicRenameInfo(info(c.instance));
    const QvdcGuardLockHooks h = hooks();
    call.setLockFactory(std::make_shared<QvdcRenameGuardLockFactory>(
        [h](QvoSharedString key, bool enabled, std::shared_ptr<QvoAtomicRenameInfo> i) {
          return std::make_shared<QvdcClientGuardLock>(std::move(key), enabled, std::move(i), h);
        }));
    put("b/");
    auto ctx = newCtx();
    call.execute(ctx);
    EXPECT_EQ(ctx->getErrCode(), c.code) << errText(ctx);
    EXPECT_EQ(ctx->getErrMsg() ? *ctx->getErrMsg() : "", c.message);
    EXPECT_EQ(objectWrites(), 0u);
    EXPECT_EQ(data("a/x"), "mine");
    EXPECT_EQ(data("b/x"), "<none>");
    EXPECT_EQ(service.cell(kTable, "b/x"), std::nullopt);
    // The client's retries waited through the injected wait only.
    if (*c.action != '\0') {
      EXPECT_EQ(waits.load(), 10);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, RenameLockTest,
                         ::testing::Values(DirParam{QvdcObjectType::Vos, 1}, DirParam{QvdcObjectType::S3, 2}),
                         dirParamName);

}  // namespace renamelock_test
