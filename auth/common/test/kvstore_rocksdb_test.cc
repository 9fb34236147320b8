// The local key-value store on a temporary directory: point operations, merges, batches, prefix
// and range listings, counts, destroy and reopen, the write latency metric, and its information
// log written beside a file process log and rolled above 64 MiB.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <rocksdb/convenience.h>
#include <rocksdb/merge_operator.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "auth/common/qvauth_rocksdb.h"
#include "auth/common/qvauth_rocksdb_logger.h"
#include "core/qvcom_logging.h"
#include "runtime/metric/summary.h"

namespace {

using StrPtr = QvauthRocksdb::StrPtr;
using List = QvauthRocksdb::List;
using Map = QvauthRocksdb::Map;

StrPtr kv(const std::string& s) { return std::make_shared<std::string>(s); }

std::string kvTempDir() {
  // mkdtemp replaces the X characters in place, so this must be a writable array and not a pointer
  // to a literal.
  char t[] = "/tmp/kvstore-XXXXXX";
  // ASSERT_NE would not compile here, since the fatal macros need a function that returns void.
  EXPECT_NE(::mkdtemp(t), nullptr);
  return t;
}

// Joins merged values with ",".
class JoinMerge : public rocksdb::AssociativeMergeOperator {
 public:
  // RocksDB passes a null existing value when the key has nothing to merge with, and the operand
  // then stands alone. Joining with a comma gives the same text however the operands are grouped,
  // which an associative operator must guarantee.
  bool Merge(const rocksdb::Slice&, const rocksdb::Slice* existing, const rocksdb::Slice& value, std::string* out,
             rocksdb::Logger*) const override {
    *out = existing ? existing->ToString() + "," + value.ToString() : value.ToString();
    return true;
  }
  const char* Name() const override { return "JoinMerge"; }
};

std::vector<std::string> texts(const List& l) {
  std::vector<std::string> out;
  // Shows a null entry as text, so that a comparison fails with a readable message instead of a
  // crash.
  for (const auto& s : l) out.push_back(s ? *s : "<null>");
  return out;
}

class KvStore : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kvTempDir();
    db_ = std::make_unique<QvauthRocksdb>(kv(dir_), "kvtest", 8 << 20, false);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a store that did
    // not open.
    ASSERT_EQ(db_->init(std::make_shared<JoinMerge>()), 0);
  }
  void TearDown() override {
    // The store is destroyed before its directory is deleted, so that RocksDB does not have open
    // files removed under it.
    db_->destroyDb();
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  std::unique_ptr<QvauthRocksdb> db_;
};

TEST(KvStoreBuild, CompressionOfTheTuningIsAvailable) {
  // The list depends on how the linked RocksDB was built, so this catches a library that lacks one
  // of the two codecs.
  auto supported = rocksdb::GetSupportedCompressions();
  EXPECT_NE(std::find(supported.begin(), supported.end(), rocksdb::kLZ4Compression), supported.end());
  EXPECT_NE(std::find(supported.begin(), supported.end(), rocksdb::kZSTD), supported.end());
}

TEST_F(KvStore, PointOperations) {
  // The metric is shared by the whole process and other tests write too, so only the difference is
  // checked.
  const uint64_t writesBefore = QvauthRocksdb::updateLatency()->count();
  StrPtr value;
  // A missing key is not an error: the call returns 0 and reports the absence through a null
  // value. An empty value, tested next, comes back as a non-null empty string.
  EXPECT_EQ(db_->get(kv("missing"), value), 0);
  EXPECT_EQ(value, nullptr);
  EXPECT_FALSE(db_->exist(kv("missing")));
  ASSERT_TRUE(db_->put(kv("empty"), kv("")));
  EXPECT_EQ(db_->get(kv("empty"), value), 0);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(*value, "");
  EXPECT_TRUE(db_->exist(kv("empty")));
  ASSERT_TRUE(db_->put(kv("k"), kv("v1")));
  ASSERT_TRUE(db_->merge(kv("k"), kv("v2")));
  db_->get(kv("k"), value);
  EXPECT_EQ(*value, "v1,v2");
  EXPECT_TRUE(db_->rmkey(kv("k")));
  // Deleting a key that does not exist also counts as success.
  EXPECT_TRUE(db_->rmkey(kv("never-there")));
  EXPECT_FALSE(db_->exist(kv("k")));
  // Two puts and two deletes were timed; the merge was not.
  EXPECT_EQ(QvauthRocksdb::updateLatency()->count(), writesBefore + 4);

  for (const char* k : {"r/a", "r/b", "r/c", "s/a"}) db_->put(kv(k), kv("x"));
  // The range includes its start and excludes its end: r/b and r/c go, s/a stays.
  EXPECT_TRUE(db_->rmKeys(kv("r/b"), kv("s/a")));
  EXPECT_TRUE(db_->exist(kv("r/a")));
  EXPECT_FALSE(db_->exist(kv("r/b")));
  EXPECT_FALSE(db_->exist(kv("r/c")));
  EXPECT_TRUE(db_->exist(kv("s/a")));
  EXPECT_TRUE(db_->compaction());
}

TEST_F(KvStore, BatchesPutThenDeleteThenMerge) {
  db_->put(kv("m"), kv("old"));
  auto deletes = std::make_shared<List>(List{kv("pd")});
  auto puts = std::make_shared<Map>(Map{{kv("pd"), kv("1")}, {kv("pm"), kv("base")}, {kv("plain"), kv("p")}});
  auto merges = std::make_shared<Map>(Map{{kv("pm"), kv("more")}, {kv("m"), kv("new")}});
  // The parameters are ordered deletes, puts, merges, but the effect is puts, then deletes, then
  // merges. So pd is put and then removed, pm gets base and then more, and m extends the value
  // stored before the batch.
  ASSERT_TRUE(db_->writeBatch(deletes, puts, merges));
  StrPtr v;
  db_->get(kv("pd"), v);
  EXPECT_EQ(v, nullptr);
  db_->get(kv("pm"), v);
  EXPECT_EQ(*v, "base,more");
  db_->get(kv("m"), v);
  EXPECT_EQ(*v, "old,new");
  db_->get(kv("plain"), v);
  EXPECT_EQ(*v, "p");
  // Each of the three collections may be null, and a batch with nothing in it succeeds.
  EXPECT_TRUE(db_->writeBatch(nullptr, nullptr, nullptr));
}

TEST_F(KvStore, ListingsAndCounts) {
  for (const char* k : {"a/1", "a/2", "a/3", "b/1"}) db_->put(kv(k), kv(std::string("v") + k));
  List keys, values;
  StrPtr next;
  // With a limit of 2, next receives the first key that was not returned, here a/3.
  db_->list(kv("a/"), keys, values, 2, nullptr, next);
  EXPECT_EQ(texts(keys), (std::vector<std::string>{"a/1", "a/2"}));
  EXPECT_EQ(texts(values), (std::vector<std::string>{"va/1", "va/2"}));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(*next, "a/3");
  List keys2, values2;
  // The same variable serves as start and as output. The start key is included, so a/3 is listed,
  // and next becomes null because b/1 lies outside the prefix.
  db_->list(kv("a/"), keys2, values2, 2, next, next);
  EXPECT_EQ(texts(keys2), (std::vector<std::string>{"a/3"}));
  EXPECT_EQ(next, nullptr);
  // The count includes what the caller's list already holds.
  db_->list(kv("a/"), keys, values, 3);
  // Two entries were already held, so a limit of 3 leaves room for one more, read again from the
  // start of the prefix.
  EXPECT_EQ(texts(keys), (std::vector<std::string>{"a/1", "a/2", "a/1"}));

  EXPECT_EQ(db_->count(kv("a/")), 3);
  EXPECT_EQ(db_->count(kv("c/")), 0);
  EXPECT_GE(db_->count(), 1u);
  List all, allValues;
  db_->listAll(all, allValues);
  EXPECT_EQ(texts(all), (std::vector<std::string>{"a/1", "a/2", "a/3", "b/1"}));

  // The entry present beforehand must survive the listing. The range adds only a/3, because its
  // end b/1 is excluded, which makes two entries. Looking up a/2 through a new pointer works
  // because the map compares key text, not addresses.
  auto range = std::make_shared<Map>(Map{{kv("a/2"), kv("kept")}});
  EXPECT_TRUE(db_->listKeys(kv("a/2"), kv("b/1"), range));
  EXPECT_EQ(range->size(), 2u);
  EXPECT_EQ(*range->at(kv("a/2")), "kept");
  auto none = std::make_shared<Map>();
  // For listKeys an empty end is a real bound that no key lies below, so nothing is found.
  db_->listKeys(kv("a/"), kv(""), none);
  EXPECT_TRUE(none->empty());

  // Here an empty end means no upper bound, unlike in listKeys. A batch of 2 from a/ returns two
  // keys and names a/3 as the next one; a batch of 0 returns none and points at the first match,
  // a/2.
  struct Row {
    const char* start;
    const char* end;
    uint32_t batch;
    size_t size;
    const char* next;  // null: no more
  } rows[] = {{"a/", "", 10, 4, nullptr}, {"", "b/", 10, 3, nullptr}, {"a/", "", 2, 2, "a/3"}, {"a/2", "", 0, 0, "a/2"}};
  for (const auto& row : rows) {
    auto out = std::make_shared<Map>();
    StrPtr nextKey;
    bool hasMore = false;
    db_->listKeysWithBatch(kv(row.start), kv(row.end), out, row.batch, nextKey, hasMore);
    EXPECT_EQ(out->size(), row.size) << row.start << " " << row.end << " " << row.batch;
    EXPECT_EQ(hasMore, row.next != nullptr);
    if (row.next) {
      ASSERT_NE(nextKey, nullptr);
      EXPECT_EQ(*nextKey, row.next);
    }
  }
}

TEST(KvStoreLifecycle, DestroyAndReopen) {
  const std::string dir = kvTempDir();
  QvauthRocksdb never(kv(dir), "never", 1 << 20, true);
  // Destroying a store that was never opened succeeds and creates nothing on disk.
  EXPECT_TRUE(never.destroyDb());
  EXPECT_TRUE(std::filesystem::is_empty(dir));

  QvauthRocksdb db(kv(dir), "db", 1 << 20, true);
  ASSERT_EQ(db.init(), 0);
  db.put(kv("prefix-key"), kv("v"));
  // A copy works on the same open store, so it can read what was written through the original.
  QvauthRocksdb copy = db;
  StrPtr v;
  copy.get(kv("prefix-key"), v);
  EXPECT_EQ(*v, "v");
  EXPECT_TRUE(db.destroyDb());
  EXPECT_EQ(db.getDb(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir + "/db"));
  // The same object can be opened again after destroyDb and starts empty. The following get also
  // proves that a stale output is cleared, since v still held a value.
  ASSERT_EQ(db.init(), 0);
  db.get(kv("prefix-key"), v);
  EXPECT_EQ(v, nullptr);
  db.destroyDb();

  // A path that cannot be a directory fails to open.
  std::ofstream(dir + "/file") << "x";
  // The parent path is a regular file, so the store directory cannot be created below it.
  QvauthRocksdb bad(kv(dir + "/file"), "db", 1 << 20, false);
  EXPECT_EQ(bad.init(), -1);
  EXPECT_EQ(bad.getDb(), nullptr);
  std::filesystem::remove_all(dir);
}

TEST(KvStoreLog, LinesGoBesideTheFileLogAndRollAbove64MiB) {
  const std::string dir = kvTempDir();
  auto conf = QvcomLoggingConf(kv(dir), kv("kvprog"), 2, 0, true, false, false, kv("1"), kv("1"));
  ASSERT_TRUE(QvcomLogging::initWith(conf, [] { return static_cast<QvcomLogging*>(new QvcomFileLogging()); }));
  auto* logging = dynamic_cast<QvcomFileLogging*>(QvcomLogging::getInstance());
  ASSERT_NE(logging, nullptr);
  const std::string logDir = *logging->getLogDir();
  const std::string file = logDir + "/kvlog-rocksdb.log";

  QvauthRocksdbLogger logger(kv("kvlog"));
  auto logLine = [&logger](rocksdb::InfoLogLevel level, const char* text) {
    rocksdb::Log(level, &logger, "%s %d", text, 7);
  };
  logLine(rocksdb::InfoLogLevel::DEBUG_LEVEL, "dropped");
  logLine(rocksdb::InfoLogLevel::INFO_LEVEL, "info line");
  logLine(rocksdb::InfoLogLevel::WARN_LEVEL, "warn line");
  // The debug line is below the logger's level. This is checked before Flush, which empties the
  // pending text.
  EXPECT_EQ(logger.pending().find("dropped"), std::string::npos);
  logger.Flush();
  EXPECT_EQ(logger.pending(), "");
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  // An information line carries no level tag, while a warning is marked with [WARN].
  EXPECT_NE(text.str().find("[ kvlog ] info line 7\n"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("[ kvlog ] [WARN] warn line 7\n"), std::string::npos);
  EXPECT_EQ(text.str()[0], 'I');
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask strips the file type bits, leaving read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Exactly 64 MiB is appended to; one byte more is rolled first.
  for (uint64_t size : {QvauthRocksdbLogger::kRollSize, QvauthRocksdbLogger::kRollSize + 1}) {
    // Removes the rolled file of the previous round, so that its existence says something about
    // this round only.
    std::filesystem::remove(file + ".1");
    int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    // Growing the file with ftruncate gives it the wanted size without writing 64 MiB of data.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    logLine(rocksdb::InfoLogLevel::INFO_LEVEL, "after");
    logger.Flush();
    // The size is compared before the new line is added. At 67108864 bytes the line is appended
    // and the file passes the limit; at 67108865 bytes the file is moved to .1 first.
    const bool rolled = size > QvauthRocksdbLogger::kRollSize;
    EXPECT_EQ(std::filesystem::exists(file + ".1"), rolled) << size;
    if (rolled) {
      // The rolled file keeps its exact size, so the new line went only to the fresh file, which
      // stays tiny.
      EXPECT_EQ(std::filesystem::file_size(file + ".1"), size);
      EXPECT_LT(std::filesystem::file_size(file), 200u);
    } else {
      EXPECT_GT(std::filesystem::file_size(file), size);
    }
  }
  while (QvcomLogging::holdCount() > 0) QvcomLogging::shutDown();
  // The directory goes last, after the loop above has released every hold on the process log that
  // writes there.
  std::filesystem::remove_all(dir);
}

}  // namespace
