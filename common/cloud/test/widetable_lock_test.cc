// The rename-lock table client against the fake wide-table service: set-up of the lock table,
// the retry-and-refresh wrapper, the row operations and their codes, and the lock protocol the
// rename guard builds on (one holder among racing takers, a stale lock broken once, a release
// that never removes a newer holder's row, a take whose reply was lost).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/auth/qvo_auth_simple_credentials_provider_options.h"
#include "core/kyt/qvdc_kyt_client.h"
#include "core/qvo_kyt_options.h"
#include "testing/log_capture.h"
#include "widetable_client_support.h"

using qvo::testing::FakeWideTableFault;
using qvo::testing::FakeWideTableService;
using widetable_support::RecordedSleeps;

namespace {

// The spelling the table has on the service. The clients are built with "rename-lock.table", and
// their requests must arrive under this name.
const std::string kLockTable = "rename_lock_table";
// Used where a test writes rows or the table straight into the fake, so it has to match the key
// column the client itself uses.
const std::string kLockPk = "PK_FILE_IDENTIFIER";

std::shared_ptr<std::string> lockStr(const std::string& text) { return std::make_shared<std::string>(text); }

// Builds the options from fixed test credentials, leaving endpoint and instance open, because the
// refusal tests vary just these two.
std::shared_ptr<QvoKytOptions> lockOptions(const std::string& endpoint, const std::string& instance) {
  auto provider = std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(lockStr(widetable_support::kAk),
                                                                            lockStr(widetable_support::kSecret));
  auto options = std::make_shared<QvoKytOptions>(lockStr(endpoint), lockStr(kLockTable), provider);
  options->setInstance(lockStr(instance));
  return options;
}

// Wrapper waits recorded instead of slept, with a fixed random number.
struct LockWaits {
  // The racing tests attach clients of several threads to one object, so recording and reading
  // take this lock.
  std::mutex mutex;
  std::vector<uint32_t> waits;
  // Returned for every draw, which makes the waits exact: the first is 1234 + 50 = 1284.
  uint32_t random = 1234;
  // The functions keep a pointer to this object, so it must outlive every client it is attached
  // to. The fixture holds it as a member and the tests hold their clients as locals, which gives
  // that order.
  void attach(QvdcKytClient& client) {
    client.getImpl().setWaitFunctions(
        [this](uint32_t ms) {
          std::lock_guard<std::mutex> lock(mutex);
          waits.push_back(ms);
        },
        [this] { return random; });
  }
  // Returns a copy, so the caller can compare it without holding the lock.
  std::vector<uint32_t> all() {
    std::lock_guard<std::mutex> lock(mutex);
    return waits;
  }
};

// Each test gets its own fake service, while the clients share a record of created tables that
// lives as long as the process.
class LockTest : public ::testing::Test {
 protected:
  // Without forgetting that record, a test would inherit the tables of the one before: init would
  // send no CreateTable and the new, empty service would lack the lock table.
  LockTest() : service(widetable_support::serviceOptions()) { QvdcKytClient::forgetCreatedTables(); }

  std::unique_ptr<QvdcKytClient> newClient(const std::string& instance = widetable_support::kInstance) {
    auto client = std::make_unique<QvdcKytClient>(lockOptions(service.endpoint(), instance), lockStr("rename-lock.table"));
    waits.attach(*client);
    return client;
  }
  std::unique_ptr<QvdcKytClient> readyClient() {
    auto client = newClient();
    // An EXPECT, because the fatal ASSERT form returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(client->init());
    return client;
  }

  // Declared first, so it is destroyed after the other members.
  FakeWideTableService service;
  RecordedSleeps sleeps;
  LockWaits waits;
};

TEST_F(LockTest, InitCreatesTheLockTableOncePerProcess) {
  auto first = newClient();
  ASSERT_TRUE(first->init());
  EXPECT_TRUE(service.hasTable(kLockTable));  // '-' and '.' became '_'
  auto second = newClient();
  ASSERT_TRUE(second->init());
  // The second client is a separate object and still sends nothing, so the record of created
  // tables is not kept per client.
  EXPECT_EQ(service.count("CreateTable"), 1u);
  const auto request = service.log().at(0);
  EXPECT_TRUE(request.signatureValid);
}

TEST_F(LockTest, InitAcceptsAnExistingTable) {
  // Put straight into the fake, so the process has no record of it. The init therefore sends its
  // one CreateTable, and the service's answer that the table exists counts as success, with no
  // wait or retry.
  service.createTable(kLockTable, kLockPk, 100);
  auto client = newClient();
  ASSERT_TRUE(client->init());
  EXPECT_EQ(service.count("CreateTable"), 1u);
  EXPECT_TRUE(waits.all().empty());
}

TEST_F(LockTest, InitFailsAfterTenFailedCreations) {
  // Ten faults cover exactly ten attempts. An eleventh would meet no fault and create the table,
  // which the count and the final check would show.
  std::vector<FakeWideTableFault> faults(10, FakeWideTableFault::error(403, "KYTAuthFailed", "denied"));
  service.addFaults("CreateTable", faults);
  auto client = newClient();
  qvo::testing::LogCapture log;
  EXPECT_FALSE(client->init());
  EXPECT_EQ(service.count("CreateTable"), 10u);
  // (r mod 3000 + 50) x k after the k-th failure.
  std::vector<uint32_t> expected;
  // With 1234 this gives 1284, 2568 and so on up to 12840. There are ten waits for ten failures,
  // so the last failure is also followed by one.
  for (uint32_t k = 1; k <= 10; ++k) expected.push_back((1234 % 3000 + 50) * k);
  EXPECT_EQ(waits.all(), expected);
  EXPECT_TRUE(log.contains("Failed after Kyt Client retry  10 retries"));
  EXPECT_TRUE(log.contains("Error code:4301, do Kyt Client retry 1"));
  EXPECT_FALSE(service.hasTable(kLockTable));
}

TEST_F(LockTest, InitRefusesUnusableSettingsWithoutSendingAnything) {
  struct Case {
    std::string endpoint;
    std::string instance;
  };
  // The cases are a scheme that is not supported, an empty instance name, and an instance name
  // with a line break, which would start a header line of its own if it were sent.
  for (const Case& c : {Case{"ftp://127.0.0.1:1", widetable_support::kInstance}, Case{service.endpoint(), ""},
                        Case{service.endpoint(), "inst\r\nx-kyt-accesskeyid: other"}}) {
    QvdcKytClient client(lockOptions(c.endpoint, c.instance), lockStr(kLockTable));
    EXPECT_FALSE(client.init()) << c.endpoint << " " << c.instance;
  }
  EXPECT_EQ(service.log().size(), 0u);
}

TEST_F(LockTest, InitFailsWithoutACredentialProvider) {
  // Its type matches no known provider, so the options are well formed but no credentials can be
  // had from them.
  class UnknownProviderOptions : public QvoAuthCredentialsProviderOptions {
   public:
    std::string type() const override { return "NO_SUCH_PROVIDER"; }
    std::string getProviderType() const override { return "NO_SUCH_PROVIDER"; }
    std::shared_ptr<std::string> getCacheKey() const override { return lockStr("none"); }
  };
  auto options = std::make_shared<QvoKytOptions>(lockStr(service.endpoint()), lockStr(kLockTable),
                                                 std::make_shared<UnknownProviderOptions>());
  options->setInstance(lockStr(widetable_support::kInstance));
  QvdcKytClient client(options, lockStr(kLockTable));
  EXPECT_FALSE(client.init());
  // The same options object is changed and a new client built from it, which covers options with
  // no provider settings at all.
  options->setCredentialsProviderOptions(nullptr);
  QvdcKytClient withoutOptions(options, lockStr(kLockTable));
  EXPECT_FALSE(withoutOptions.init());
  EXPECT_EQ(service.log().size(), 0u);
}

TEST_F(LockTest, TakeWritesTheRowOnlyWhenNoneExists) {
  auto client = readyClient();
  ASSERT_EQ(client->forbidOverwritePut(lockStr("/a/b"), lockStr("first")), 0);
  EXPECT_EQ(service.cell(kLockTable, "/a/b"), "first");
  // Cleared so that the check below speaks of the second take alone.
  waits.waits.clear();
  // 4302 reports that the put's condition was not met. That is an answer and not a failure, so the
  // wrapper passes it on instead of retrying as it does for 4301.
  EXPECT_EQ(client->forbidOverwritePut(lockStr("/a/b"), lockStr("second")), 4302);
  EXPECT_EQ(service.cell(kLockTable, "/a/b"), "first");
  // Returned at once: one refused put, no wait, no second attempt.
  EXPECT_TRUE(waits.all().empty());
  EXPECT_EQ(service.count("PutRow"), 2u);
}

TEST_F(LockTest, TakeWhoseReplyWasLostCountsAsTaken) {
  auto client = readyClient();
  // The service stores the row and then drops the connection, so the client cannot know whether
  // its put took effect.
  service.addFaults("PutRow", {FakeWideTableFault::applyThenDrop()});
  EXPECT_EQ(client->forbidOverwritePut(lockStr("/lost"), lockStr("mine")), 0);
  EXPECT_EQ(service.cell(kLockTable, "/lost"), "mine");
  // The retried put found the row: the holder's own value, so the lock is ours.
  EXPECT_EQ(service.count("PutRow"), 2u);
  // The single read is what settles it: the stored value is compared with the one being put, and
  // equal values mean the earlier attempt succeeded. This works only because lock values are
  // unique to a taker.
  EXPECT_EQ(service.count("GetRow"), 1u);
}

TEST_F(LockTest, TakeRefusedByAnotherHoldersRowStaysRefused) {
  auto client = readyClient();
  service.putCell(kLockTable, kLockPk, "/other", "VALUE", "theirs");
  // The same lost reply, but the put had nothing to apply because the row was already there. The
  // read back finds "theirs", so the take must not count as won.
  service.addFaults("PutRow", {FakeWideTableFault::applyThenDrop()});
  EXPECT_EQ(client->forbidOverwritePut(lockStr("/other"), lockStr("mine")), 4302);
  EXPECT_EQ(service.cell(kLockTable, "/other"), "theirs");
}

TEST_F(LockTest, RacingTakersLeaveExactlyOneHolder) {
  // Creates the table up front and drops the client; the process record then spares the threads
  // from racing to create it.
  readyClient();
  constexpr int kThreads = 8;
  // Each thread writes only its own element, so no lock is needed, and -1 remains where a thread
  // never reached its take.
  std::vector<int> codes(kThreads, -1);
  std::vector<std::string> values(kThreads);
  std::vector<std::thread> threads;
  // Each taker counts itself in and waits for the full number, so the puts go out together instead
  // of one after another.
  std::atomic<int> ready{0};
  for (int i = 0; i < kThreads; ++i) {
    // A different value per thread lets the stored row be traced to the thread that reported
    // success.
    values[i] = QvdcKytClient::newLockValue(1700000000000 + i);
    // The index is captured by value, since the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      auto client = newClient();
      if (!client->init()) return;
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      codes[i] = client->forbidOverwritePut(lockStr("/race"), lockStr(values[i]));
    });
  }
  for (auto& t : threads) t.join();
  int holders = 0;
  for (int i = 0; i < kThreads; ++i) {
    if (codes[i] == 0) {
      ++holders;
      // Winning is checked on both sides: the return code says 0, and the row really holds this
      // taker's value.
      EXPECT_EQ(service.cell(kLockTable, "/race"), values[i]);
    } else {
      EXPECT_EQ(codes[i], 4302);
    }
  }
  EXPECT_EQ(holders, 1);
}

TEST_F(LockTest, StaleLockIsBrokenExactlyOnce) {
  auto setup = readyClient();
  // A time of 1 makes the value differ from all the takers' values, which start at 2. Nothing here
  // checks its age; the threads act as if they had found it stale.
  const std::string stale = QvdcKytClient::newLockValue(1);
  service.putCell(kLockTable, kLockPk, "/stale", "VALUE", stale);
  constexpr int kThreads = 6;
  std::vector<int> removed(kThreads, -1);
  std::vector<int> taken(kThreads, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto client = newClient();
      if (!client->init()) return;
      // Each breaker saw the stale value and removes only that row.
      removed[i] = client->removeIf(lockStr("/stale"), lockStr(stale));
      // Follows the removal whatever its result. A late breaker then meets either no row or a new
      // holder's value, and both give 4302.
      taken[i] = client->forbidOverwritePut(lockStr("/stale"), lockStr(QvdcKytClient::newLockValue(2 + i)));
    });
  }
  for (auto& t : threads) t.join();
  int breaks = 0;
  int holders = 0;
  for (int i = 0; i < kThreads; ++i) {
    // The comparison is done first and adds 1 when it holds.
    breaks += removed[i] == 0;
    holders += taken[i] == 0;
    EXPECT_TRUE(removed[i] == 0 || removed[i] == 4302) << removed[i];
  }
  EXPECT_EQ(breaks, 1);
  // This count guards the condition on the removal: if breakers deleted the row without comparing,
  // a late one would remove the new holder's row and a second take would succeed.
  EXPECT_EQ(holders, 1);
  EXPECT_NE(service.cell(kLockTable, "/stale"), stale);
}

TEST_F(LockTest, ReleaseNeverRemovesANewerHoldersRow) {
  auto slow = readyClient();
  auto next = newClient();
  ASSERT_TRUE(next->init());
  // The two holders are told apart only by their values, as the path is the same.
  const auto slowValue = lockStr(QvdcKytClient::newLockValue(100));
  const auto nextValue = lockStr(QvdcKytClient::newLockValue(200));
  ASSERT_EQ(slow->forbidOverwritePut(lockStr("/p"), slowValue), 0);
  // The slow holder's lock is taken as stale and broken; the next holder takes the path.
  ASSERT_EQ(next->removeIf(lockStr("/p"), slowValue), 0);
  ASSERT_EQ(next->forbidOverwritePut(lockStr("/p"), nextValue), 0);
  // The slow holder's release finds another value and leaves the row.
  EXPECT_EQ(slow->removeIf(lockStr("/p"), slowValue), 4302);
  EXPECT_EQ(service.cell(kLockTable, "/p"), *nextValue);
  // The rightful holder's release still works after the refused one, and leaves the table empty.
  EXPECT_EQ(next->removeIf(lockStr("/p"), nextValue), 0);
  EXPECT_EQ(service.rowCount(kLockTable), 0u);
}

TEST_F(LockTest, GetReadsTheFirstColumnOrNothing) {
  auto client = readyClient();
  // Passed in with text to show that an absent row resets the pointer. The code is 0 in that case
  // too, so callers must test the pointer and not the code to learn whether a lock exists.
  auto value = lockStr("left over");
  EXPECT_EQ(client->get(lockStr("/absent"), value), 0);
  EXPECT_EQ(value, nullptr);

  ASSERT_EQ(client->put(lockStr("/held"), lockStr("1700000000123")), 0);
  // With a null pointer going in, the call has to provide the string itself.
  std::shared_ptr<std::string> empty;
  EXPECT_EQ(client->get(lockStr("/held"), empty), 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "1700000000123");

  // A string shared with another holder is overwritten in place.
  auto shared = lockStr("old");
  auto other = shared;
  // The pointer is kept and the text behind it replaced, so everyone who shares the string sees
  // the new value.
  EXPECT_EQ(client->get(lockStr("/held"), shared), 0);
  EXPECT_EQ(*other, "1700000000123");
}

TEST_F(LockTest, GetOfANonBinaryColumnFailsAfterTenAttempts) {
  auto client = readyClient();
  // The read itself succeeds and only the conversion to text fails. The wrapper treats that like a
  // service error, so it retries ten times before giving 4301, although the row cannot change its
  // type by itself.
  service.putIntegerCell(kLockTable, kLockPk, "/int", "VALUE", 42);
  qvo::testing::LogCapture log;
  std::shared_ptr<std::string> value;
  EXPECT_EQ(client->get(lockStr("/int"), value), 4301);
  EXPECT_EQ(waits.all().size(), 10u);
  EXPECT_TRUE(log.contains("Message: Column type is not CT_BINARY."));
}

TEST_F(LockTest, WrapperRetriesWithGrowingWaitsAndAFreshClient) {
  auto client = readyClient();
  // Two refusals let the third attempt through, so the wrapper's waits and its refresh can be seen
  // on a call that ends well.
  const std::vector<FakeWideTableFault> refused(2, FakeWideTableFault::error(400, "KYTParameterInvalid", "no"));
  service.addFaults("PutRow", refused);
  waits.waits.clear();
  // The largest remainder of 3000, so these are the longest waits possible: 2999 + 50 = 3049, then
  // twice that, 6098.
  waits.random = 2999;
  qvo::testing::LogCapture log;
  EXPECT_EQ(client->put(lockStr("/w"), lockStr("v")), 0);
  EXPECT_EQ(waits.all(), (std::vector<uint32_t>{3049, 6098}));
  EXPECT_TRUE(log.contains("Error code:4301, do Kyt Client retry 2"));
  EXPECT_TRUE(log.contains("Refresh Kyt Client AK and Token successfully after retry 2"));
  // Three puts for two wrapper retries show that the pipeline below did not repeat this error on
  // its own; otherwise there would be more.
  EXPECT_EQ(service.count("PutRow"), 3u);
}

TEST_F(LockTest, UpdateAndPutReplaceTheRowAndRemoveIgnoresExistence) {
  auto client = readyClient();
  ASSERT_EQ(client->put(lockStr("/u"), lockStr("one")), 0);
  ASSERT_EQ(client->update(lockStr("/u"), lockStr("two")), 0);
  EXPECT_EQ(service.cell(kLockTable, "/u"), "two");
  // An update goes out as a put without a condition, so it replaces the whole row and would also
  // create a missing one.
  EXPECT_EQ(service.count("UpdateRow"), 0u);
  EXPECT_EQ(client->remove(lockStr("/u")), 0);
  // Removing an absent row succeeds here, while removeIf answers 4302 for it.
  EXPECT_EQ(client->remove(lockStr("/u")), 0);
  EXPECT_EQ(service.rowCount(kLockTable), 0u);
}

TEST_F(LockTest, KeysAreStoredByteForByte) {
  auto client = readyClient();
  // The length has to be given, or the string would end at the first NUL. The text has 15 bytes,
  // and the sixteenth is the literal's own terminator, so the key holds one NUL inside and one at
  // its end.
  const std::string key("/dir/\xc3\xa9t\xc3\xa9\0tail", 16);
  ASSERT_EQ(client->forbidOverwritePut(lockStr(key), lockStr("v")), 0);
  EXPECT_EQ(service.cell(kLockTable, key), "v");
  // The key cut at its first NUL must find nothing; a row here would mean that the text passed
  // through a C string on the way.
  EXPECT_EQ(service.cell(kLockTable, std::string("/dir/\xc3\xa9t\xc3\xa9")), std::nullopt);
  std::shared_ptr<std::string> value;
  EXPECT_EQ(client->get(lockStr(key), value), 0);
  EXPECT_EQ(*value, "v");
}

TEST_F(LockTest, DeleteTableOfAMissingTableFailsAndTheNextInitCreatesIt) {
  auto client = readyClient();
  ASSERT_EQ(client->deleteTable(), 0);
  EXPECT_FALSE(service.hasTable(kLockTable));
  EXPECT_EQ(client->deleteTable(), 4301);
  // One request for the first deletion and ten attempts for the second, since a missing table is
  // retried like any other failure.
  EXPECT_EQ(service.count("DeleteTable"), 11u);
  // A successful deletion must also drop the table from the process record, or this init would
  // trust the record and create nothing.
  ASSERT_TRUE(newClient()->init());
  EXPECT_TRUE(service.hasTable(kLockTable));
}

TEST_F(LockTest, LockValuesAreUniqueAndStartWithTheTime) {
  const std::string a = QvdcKytClient::newLockValue(1700000000000);
  const std::string b = QvdcKytClient::newLockValue(1700000000000);
  // The time is the same for both, so the difference has to come from what follows the hyphen.
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind("1700000000000-", 0), 0u);
  // Parsing stops at the hyphen, so a reader gets the time of the take back from the value and can
  // judge the lock's age.
  EXPECT_EQ(std::stoll(a), 1700000000000);
}

}  // namespace
