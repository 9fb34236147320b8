/*
 * Tests the manager that keeps one volume per data directory, from single lookups through racing
 * threads to the route a reader takes from a container path to the bytes. Its functions are static
 * and share one table for the process, and the list of local data directories is shared in the
 * same way. The fixture therefore lists its directories before each test and takes their entries
 * out afterwards. A separate test covers how a partition id decides whether short-circuit reading
 * is supported.
 */
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <thread>

#include "common/qvfsx_path_rule.h"
#include "common/qvfsx_simulated_storage_volume.h"
#include "common/qvfsx_storage_volume.h"
#include "common/qvfsx_storage_volume_manager.h"
#include "volume_test_util.h"

namespace {

using namespace volume_test;
using Mgr = QvfsxStorageVolumeManager;

// Data directories of a node, all listed as local ones, each holding container 33.
class VolumeManagerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    std::string setting;
    for (const char* name : {"d1", "d2", "d3", "d4", "d5"}) {
      const std::string dir = tmp.path() + "/" + name;
      // Each text, such as "data of d1", is exactly 10 bytes long, the length readThrough asks
      // for. A longer directory name would be cut off, and a shorter one would make the read fail.
      writeWhole(*QvfsxPathRule::getContainerPath(sp(dir), 33), std::string("data of ") + name);
      setting += dir + ",";
    }
    QvfsxLocalDataDirs::set(setting);
  }
  void TearDown() override {
    // Entries outlive the fixture object, so they are removed by hand. "unlisted" is here because
    // a simulated volume may have been stored under it; removing a directory without an entry does
    // no harm.
    for (const char* name : {"d1", "d2", "d3", "d4", "d5", "unlisted"}) Mgr::remove(sp(dir(name)));
    QvfsxLocalDataDirs::set("");
  }
  std::string dir(const char* name) const { return tmp.path() + "/" + name; }
  static std::string typeOf(const std::shared_ptr<QvfsxStorageVolume>& v) { return v ? *v->getType() : "<null>"; }
  // Reads container 33 through the volume.
  static std::string readThrough(const std::shared_ptr<QvfsxStorageVolume>& v) {
    auto ctx = freshCtx();
    std::shared_ptr<QvfsxVolumeReader> reader;
    v->open(ctx, QvfsxPathRule::getContainerPath(v->getDataDir(), 33), reader);
    if (!reader) return msgOf(ctx);
    reader->open(ctx, false);
    std::string buf(10, '\0');
    reader->read(ctx, buf.data(), 0, 10);
    return ctx->isOk() ? buf : msgOf(ctx);
  }

  TempDir tmp;
};

// With an entry present, getOrCreate returns it whatever type is asked for. create returns it only
// if the type matches, and otherwise puts a new volume in its place.
TEST_F(VolumeManagerFixture, LookupCreateAndReplace) {
  auto ctx = freshCtx();
  auto v1 = Mgr::getOrCreate(ctx, sp(dir("d1") + "//"), sp("disk"));
  ASSERT_TRUE(v1);
  EXPECT_TRUE(ctx->isOk());
  EXPECT_EQ(*v1->getDataDir(), dir("d1")) << "normalised";
  EXPECT_EQ(Mgr::getOrCreate(ctx, sp(dir("d1")), sp("disk")), v1) << "trailing slashes name one entry";
  EXPECT_EQ(Mgr::get(sp(dir("d1") + "/")), v1);
  EXPECT_EQ(Mgr::create(ctx, sp(dir("d1")), sp("DISK")), v1) << "type words in any case";
  EXPECT_EQ(Mgr::getOrCreate(ctx, sp(dir("d1")), sp("simulated")), v1) << "getOrCreate ignores the type word";
  EXPECT_EQ(readThrough(v1), "data of d1");

  auto sim = Mgr::create(ctx, sp(dir("d1")), sp("Simulated"));
  ASSERT_TRUE(sim);
  EXPECT_NE(sim, v1);
  EXPECT_EQ(typeOf(sim), "simulated");
  EXPECT_EQ(Mgr::get(sp(dir("d1"))), sim);
  EXPECT_EQ(Mgr::getOrCreate(ctx, sp(dir("d1")), sp("disk")), sim);
  // The table's reference is gone, but the shared pointer held here keeps the old volume alive and
  // usable.
  EXPECT_EQ(readThrough(v1), "data of d1") << "a holder of the replaced volume keeps a working object";
  EXPECT_EQ(Mgr::create(ctx, sp(dir("d1")), sp("SIMULATED")), sim);
  EXPECT_TRUE(ctx->isOk());

  Mgr::remove(sp(dir("d1") + "/"));
  EXPECT_FALSE(Mgr::get(sp(dir("d1"))));
  // The container is still on disk; the simulated volume just does not look there. It also keeps
  // working after its entry was removed.
  EXPECT_EQ(readThrough(sim), "File not exists in simulated volume.");
}

TEST_F(VolumeManagerFixture, TypeWordsAndRefusals) {
  struct Row {
    const char* name;
    const char* dir;  // under the fixture; null: the given text is used as is
    std::shared_ptr<std::string> text;
    std::shared_ptr<std::string> type;
    bool useCreate;
    std::string expectType;
    int32_t code;
    const char* message;
  };
  // Unknown, empty and missing type words all mean disk, and only a disk volume needs a listed
  // directory. "unlisted disk" must come before "unlisted simulated": in the other order
  // getOrCreate would return the stored simulated volume instead of refusing.
  const std::vector<Row> rows = {
      {"disk word", "d2", nullptr, sp("Disk"), false, "disk", 0, ""},
      {"other word", "d3", nullptr, sp("ssd"), true, "disk", 0, ""},
      {"empty word", "d4", nullptr, sp(""), false, "disk", 0, ""},
      {"missing word", "d5", nullptr, nullptr, true, "disk", 0, ""},
      {"unlisted disk", "unlisted", nullptr, sp("disk"), false, "<null>", 14112, "dataDir is not a local data directory."},
      {"unlisted simulated", "unlisted", nullptr, sp("simulated"), false, "simulated", 0, ""},
      {"empty dir", nullptr, sp(""), sp("disk"), false, "<null>", 14112, "dataDir cannot be empty."},
      {"null dir", nullptr, nullptr, sp("disk"), true, "<null>", 14112, "dataDir cannot be empty."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto ctx = freshCtx();
    auto d = r.dir ? sp(dir(r.dir)) : r.text;
    auto v = r.useCreate ? Mgr::create(ctx, d, r.type) : Mgr::getOrCreate(ctx, d, r.type);
    EXPECT_EQ(typeOf(v), r.expectType);
    EXPECT_EQ(ctx->getErrCode(), r.code);
    EXPECT_EQ(msgOf(ctx), r.message);
    // Covers refusals as well: v is null then, and the lookup must find nothing either.
    EXPECT_EQ(Mgr::get(d), v) << "stored exactly when made";
  }
  Mgr::remove(sp("unlisted-never-made"));
  Mgr::remove(sp(""));
  Mgr::remove(nullptr);
  EXPECT_FALSE(Mgr::get(sp("")));
  EXPECT_FALSE(Mgr::get(nullptr));

  // The root stays the root.
  auto ctx = freshCtx();
  // Dropping slashes at the end must stop at "/", or the root would turn into the empty path that
  // is refused. The type is simulated because "/" is not a listed directory.
  auto root = Mgr::getOrCreate(ctx, sp("///"), sp("simulated"));
  ASSERT_TRUE(root);
  EXPECT_EQ(*root->getDataDir(), "/");
  EXPECT_EQ(Mgr::get(sp("/")), root);
  // TearDown does not know this entry, so it has to be removed here.
  Mgr::remove(sp("/"));
  EXPECT_FALSE(Mgr::get(sp("/")));
}

TEST_F(VolumeManagerFixture, ErrorAlreadyInTheContextStoresNothing) {
  auto ctx = freshCtx();
  ctx->setError(13005, "earlier");
  // The directory is listed and the type is valid, so only the earlier error can be what stops the
  // creation.
  EXPECT_FALSE(Mgr::getOrCreate(ctx, sp(dir("d2")), sp("disk")));
  EXPECT_FALSE(Mgr::get(sp(dir("d2"))));
  EXPECT_EQ(msgOf(ctx), "earlier");

  auto ok = freshCtx();
  // Uses a clean context to store the entry, so that the failed one can be tried again against a
  // directory that is present.
  auto present = Mgr::getOrCreate(ok, sp(dir("d2")), sp("disk"));
  ASSERT_TRUE(present);
  EXPECT_EQ(Mgr::getOrCreate(ctx, sp(dir("d2")), sp("disk")), present) << "a present entry is returned";
  EXPECT_EQ(msgOf(ctx), "earlier") << "and the context left as handed in";
}

// Every type word used here means disk, so create has no reason to replace an entry, and all calls
// for one directory must return the same object.
TEST_F(VolumeManagerFixture, EightThreadsGetOneVolumePerDirectory) {
  const std::vector<std::string> dirs = {dir("d1"), dir("d2"), dir("d3"), dir("d4")};
  std::vector<std::vector<std::shared_ptr<QvfsxStorageVolume>>> seen(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is copied because the loop variable changes while the threads run; the
    // rest is shared by reference and outlives them.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        auto ctx = freshCtx();
        const std::string& d = dirs[(i + t) % dirs.size()];
        // Adds no, one or two slashes, so the threads also race on different spellings of one
        // directory.
        const std::string spelled = d + std::string(static_cast<size_t>(i % 3), '/');
        auto v = (i % 5 == 0) ? Mgr::create(ctx, sp(spelled), sp(i % 2 ? "DISK" : "disk"))
                              : Mgr::getOrCreate(ctx, sp(spelled), sp(i % 2 ? "Disk" : "disk"));
        if (i % 7 == 0) (void)Mgr::get(sp(d));
        // No lock is needed: the outer vector has its full size before the threads start, and each
        // thread appends only to its own element. A failed call is stored as null, which the
        // comparison after the join catches.
        seen[t].push_back(ctx->isOk() ? v : nullptr);
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& d : dirs) {
    auto v = Mgr::get(sp(d));
    ASSERT_TRUE(v);
    EXPECT_EQ(typeOf(v), "disk");
  }
  for (int t = 0; t < 8; ++t) {
    for (size_t i = 0; i < seen[t].size(); ++i) {
      // Results are stored in call order, so the same formula gives the directory back: thread 3,
      // call 6 is (6 + 3) % 4 = 1, which is d2.
      ASSERT_EQ(seen[t][i], Mgr::get(sp(dirs[(i + t) % dirs.size()]))) << "thread " << t << " call " << i;
    }
  }
}

TEST(StoragePartition, ShortCircuitByPartitionType) {
  struct Row {
    int32_t id;
    int32_t type;
    bool shortCircuit;
  };
  // For ids from zero up the type is the last decimal digit: 102 gives 2, 2147483641 gives 1 and
  // INT_MAX gives 7. Negative ids give 9 whatever their digits, so -21 is not taken for type 1.
  // INT_MIN is included because it has no positive counterpart in 32 bits. Only types 1 and 2
  // support short circuit.
  const Row rows[] = {{1, 1, true},   {2, 2, true},     {11, 1, true},   {102, 2, true},  {21, 1, true},
                      {12, 2, true},  {0, 0, false},    {10, 0, false},  {3, 3, false},   {9, 9, false},
                      {-1, 9, false}, {-12, 9, false},  {-21, 9, false}, {INT_MIN, 9, false},
                      {INT_MAX, 7, false}, {2147483641, 1, true}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(QvfsxStoragePartitionUtil::getStoragePartitionType(r.id), r.type);
    EXPECT_EQ(QvfsxStoragePartitionUtil::supportShortCircuit(r.id), r.shortCircuit);
  }
}

}  // namespace

namespace {

// The readers' route: the data directory derived from the service's container path, the
// manager's disk volume for it, the volume's reader. Only the layout's container below a local
// data directory is opened.
TEST_F(VolumeManagerFixture, ServiceContainerPathsThroughTheReadersRoute) {
  // The file really exists, so what keeps it from being opened is the list alone.
  writeWhole(*QvfsxPathRule::getContainerPath(sp(dir("unlisted")), 33), "not ours");
  struct Row {
    const char* name;
    std::string path;
    std::string outcome;  // the bytes read, or the message that stopped the route
  };
  const std::string notLocal = "dataDir is not a local data directory.";
  const std::string notRule = "Container path is not a container of a local data directory.";
  // The data directory is what stands before the two levels and the file name. Dots left in it
  // make the manager refuse it. With the doubled slash it still comes down to d3, which is listed,
  // so a volume is made and the container path is refused one step later. "too short" has nothing
  // before its levels and gives null, shown by an empty outcome.
  const std::vector<Row> rows = {
      {"rule path", *QvfsxPathRule::getContainerPath(sp(dir("d3")), 33), "data of d3"},
      {"unlisted directory", *QvfsxPathRule::getContainerPath(sp(dir("unlisted")), 33), notLocal},
      {"dot-dot out", dir("d3") + "/../unlisted/subdir1/subdir1/cntr_33", notLocal},
      {"dot-dot back in", dir("d3") + "/x/../subdir1/subdir1/cntr_33", notLocal},
      {"dot element", dir("d3") + "/./subdir1/subdir1/cntr_33", notLocal},
      {"doubled slash", dir("d3") + "//subdir1/subdir1/cntr_33", notRule},
      {"relative", "d3/subdir1/subdir1/cntr_33", notLocal},
      {"other form", dir("d3") + "/subdir1/subdir1/cntr_0033", notRule},
      {"too short", "/subdir1/cntr_33", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto dataDir = QvfsxPathRule::getDataDirByContainerPath(sp(r.path));
    if (!dataDir) {
      EXPECT_EQ(r.outcome, "");
      continue;
    }
    auto ctx = freshCtx();
    auto volume = Mgr::getOrCreate(ctx, dataDir, sp("disk"));
    if (!volume) {
      EXPECT_EQ(msgOf(ctx), r.outcome);
      // A refused directory must not leave an entry behind that a later lookup would return.
      EXPECT_FALSE(Mgr::get(dataDir)) << "nothing stored";
      continue;
    }
    std::shared_ptr<QvfsxVolumeReader> reader;
    volume->open(ctx, sp(r.path), reader);
    if (!reader) {
      EXPECT_EQ(msgOf(ctx), r.outcome);
      continue;
    }
    reader->open(ctx, false);
    std::string buf(10, '\0');
    reader->read(ctx, buf.data(), 0, 10);
    // A row that gets this far is judged by the bytes themselves, so reading from the wrong
    // directory would show as well.
    EXPECT_EQ(ctx->isOk() ? buf : msgOf(ctx), r.outcome);
  }
}

}  // namespace
