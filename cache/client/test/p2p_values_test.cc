// Peer-to-peer values: objects and their keys, the offset arithmetic, distribution tables, the
// options and their derived limits, the controller's refusals, the blocklet store, the recorders
// and the scheduler.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "fbproto/qvfsx_p2p_proto.h"
#include "p2p/qvfsx_p2p_downloaders.h"
#include "p2p/qvfsx_p2p_recorder.h"
#include "p2p/qvfsx_p2p_scheduler.h"
#include "p2p/qvfsx_p2p_storage.h"
#include "p2p_fixture.h"

namespace p2p_test {
namespace {

// Builds small configurations, objects and tables by hand and checks the values the peer-to-peer
// classes return, with no peer, tracker or download taking part. Settings go from a string map
// through a store config into the options, and a manager's init either turns those options into
// storage, downloader and recorder or refuses them. The storage tests drive a store directly on
// options filled field by field, while the scheduler tests go through an initialised manager,
// because the scheduler uses that manager's store and random source. The global manager list is
// shared by the whole process, so the test that uses it clears it before and after.
std::shared_ptr<QvfsxStoreConfig> bareConfig(const std::map<std::string, std::string>& settings) {
  auto c = std::make_shared<QvfsxStoreConfig>();
  for (const auto& [k, v] : settings) c->setString(k, v);
  return c;
}

TEST(P2PObjectTest, IdentityIsPathOffsetSizeMtimeAndEtagWhileTheKeyLeavesOutTheVersion) {
  const auto inode = p2pInode("/dir/a", 1048576);
  const P2PObject a(p2pText("/dir/a"), 0, inode);
  const P2PObject b(p2pText("/dir/a"), 0, inode);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.getKey(), "#0#1048576#/dir/a");
  EXPECT_EQ(a.hash(), b.hash());
  // The offset lies far beyond the 1048576-byte file, so forming a key involves no range check
  // against the size.
  EXPECT_EQ(P2PObject(p2pText("/dir/a"), 1073741824, inode).getKey(), "#1073741824#1048576#/dir/a");

  auto newer = p2pInode("/dir/a", 1048576);
  newer->setMtime(inode->getMtime() + 1);
  auto otherTag = p2pInode("/dir/a", 1048576);
  otherTag->setEtag(p2pText("etag-2"));
  auto noTag = p2pInode("/dir/a", 1048576);
  noTag->setEtag(nullptr);
  auto emptyTag = p2pInode("/dir/a", 1048576);
  emptyTag->setEtag(p2pText(""));
  // Each variant changes just the modification time or the tag. Equality has to notice every one
  // of them, while the key, built from offset, size and path, stays the same, so two versions of a
  // file share one key.
  for (const auto& other : {newer, otherTag, noTag, emptyTag}) {
    const P2PObject o(p2pText("/dir/a"), 0, other);
    EXPECT_NE(a, o);
    EXPECT_EQ(a.getKey(), o.getKey());
  }
  EXPECT_NE(P2PObject(p2pText("/dir/a"), 0, noTag), P2PObject(p2pText("/dir/a"), 0, emptyTag));
  // Two objects that both lack a tag still compare equal, so a null tag is a value in the
  // comparison and not an automatic mismatch.
  EXPECT_EQ(P2PObject(p2pText("/dir/a"), 0, noTag), P2PObject(p2pText("/dir/a"), 0, noTag));

  // The moves work on copies, so a and b keep their values for the comparisons below.
  P2PObject moved(a);
  P2PObject target(std::move(moved));
  P2PObject alsoMoved(b);
  P2PObject sink(std::move(alsoMoved));
  EXPECT_EQ(moved, alsoMoved);  // NOLINT(bugprone-use-after-move): moved-from objects compare equal
  EXPECT_NE(moved, a);
  // The move has to carry the full identity across, not just leave the source changed.
  EXPECT_EQ(target, a);
}

TEST(P2PObjectTest, TravelsAsItsContextAndComesBackEqual) {
  const P2PObject a(p2pText("/dir/a"), kObject, p2pInode("/dir/a", 3 * kObject));
  const auto bytes = a.toProto()->encode();
  // The encoded bytes are read through a separate schema before the class decodes them itself. A
  // round trip alone would still pass if encoder and decoder shared the same mistake, such as two
  // swapped fields.
  const auto* ctx = p2pRoot<p2p::oracle::ObjectContext>(*bytes);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(ctx->path()->str(), "/dir/a");
  EXPECT_EQ(ctx->offset(), kObject);
  EXPECT_EQ(ctx->fileSize(), 3 * kObject);
  EXPECT_EQ(ctx->mtime(), 1700000000000);
  EXPECT_EQ(ctx->etag()->str(), "etag-1");
  EXPECT_EQ(P2PObject(QvfsxP2PObjectContextProto::fromData(bytes)), a);
}

TEST(P2PUtilTest, OffsetsTruncateTowardZeroAndValidityNeedsANonNegativeMultiple) {
  EXPECT_EQ(P2PUtil::getObjectOffset(1073741825, 1073741824), 1073741824);
  EXPECT_EQ(P2PUtil::getBlockletOffset(8388607, 8388608), 0);
  // Rounding down would give -8 here. Truncation gives 0, so a negative position lands on a
  // valid-looking offset and has to be caught before this call.
  EXPECT_EQ(P2PUtil::getObjectOffset(-1, 8), 0);
  EXPECT_TRUE(P2PUtil::isObjectOffsetValid(0, 5));
  // -8 is an exact multiple of 8, so this one fails on its sign alone, whereas 12 below fails
  // because 12 % 8 is 4.
  EXPECT_FALSE(P2PUtil::isObjectOffsetValid(-8, 8));
  EXPECT_FALSE(P2PUtil::isBlockletOffsetValid(12, 8));
  EXPECT_TRUE(P2PUtil::isBlockletOffsetValid(16, 8));
}

TEST(P2PUtilTest, PathMatchComparesSchemeBucketAndPathWithoutEndpointOrPort) {
  auto prefixes = std::make_shared<std::vector<Bytes>>();
  // An empty prefix list matches no path.
  EXPECT_FALSE(P2PUtil::isPathMatch(p2pText("tarvo://bucket/a"), prefixes));
  prefixes->push_back(p2pText("tarvo://bucket/da"));
  // The host is cut to its bucket name before comparing, and the path is compared as plain text:
  // /da matches /data/x although it ends in the middle of a directory name.
  EXPECT_TRUE(P2PUtil::isPathMatch(p2pText("tarvo://bucket.endpoint.example:8080/data/x"), prefixes));
  EXPECT_FALSE(P2PUtil::isPathMatch(p2pText("tarvo://other/data/x"), prefixes));
  EXPECT_FALSE(P2PUtil::isPathMatch(nullptr, prefixes));
  prefixes->push_back(p2pText(""));
  EXPECT_TRUE(P2PUtil::isPathMatch(p2pText("tarvo://other/data/x"), prefixes));
}

TEST(P2PDistTableTest, KeepsEmptiedOffsetsAndUpdateListsAnAddressAtExactlyTheGivenOffsets) {
  P2PDistTable t;
  t.add(0, p2pText("A"));
  t.add(8, p2pText("A"));
  // A repeated add and a null address leave the set at offset 8 unchanged, so it still holds the
  // single address A.
  t.add(8, p2pText("A"));
  t.add(8, p2pText(""));
  t.add(8, nullptr);
  P2PDistTable::AddressSet out;
  t.getAddresses(8, out);
  EXPECT_EQ(out, P2PDistTable::AddressSet({"A"}));
  // A was at 0 and 8 and is now given 0 and 16: it stays at 0, is added at 16 and is taken out of
  // 8. Offset 8 itself remains as a key with an empty set, which the at(8) lookup below relies on.
  t.update("A", {0, 16});
  P2PDistTable::Map map;
  t.getMap(map);
  EXPECT_EQ(map.at(0), P2PDistTable::AddressSet({"A"}));
  EXPECT_EQ(map.at(16), P2PDistTable::AddressSet({"A"}));
  EXPECT_TRUE(map.at(8).empty());
  t.erase(0, p2pText("A"));
  // The map still shows A at offset 0 from the earlier call, so finding an empty set there also
  // proves that getMap replaces old contents instead of merging into them.
  t.getMap(map);
  EXPECT_TRUE(map.count(0) && map.at(0).empty());
  t.eraseAll(p2pText("A"));
  // The set still contains A from the first lookup, so an empty result shows that getAddresses
  // clears its output first.
  t.getAddresses(16, out);
  EXPECT_TRUE(out.empty());
}

TEST(P2POptionsTest, DefaultsAndDerivedLimits) {
  const QvfsxP2POptions d(bareConfig({}));
  EXPECT_EQ(*d._storageType, "memory");
  EXPECT_EQ(*d._downloaderType, "concurrent");
  EXPECT_EQ(*d._recorderType, "log");
  EXPECT_EQ(d._cacheObjectLimit, 5);
  EXPECT_EQ(d._downloadConcurrency, 5);
  EXPECT_EQ(d._downloadWaitTimeout, 60);
  EXPECT_TRUE(d._downloadTimeoutFailover);
  EXPECT_TRUE(d._trackerAbsentFailover);
  EXPECT_EQ(d._downloadParallelism, 1);
  EXPECT_EQ(d._threadPoolSize, 0);
  EXPECT_EQ(d._threadPoolQueueSize, 10000);
  EXPECT_EQ(d._rpcCallTimeout, 60);
  EXPECT_EQ(d._trackerRpcRetry, 2);
  EXPECT_EQ(d._trackerSelectRetry, 2);
  EXPECT_EQ(d._readerTaskLimit, 10000);
  EXPECT_EQ(d.getObjectLen(), 1073741824);
  EXPECT_EQ(d.getBlockletLen(), 8388608);

  struct Case {
    std::map<std::string, std::string> settings;
    int32_t limit;
    int32_t concurrency;
  };
  // The object limit is capacity divided by object length: 1073741824 / 268435456 is 4, and
  // 1000000000 / 1073741824 is 0. With concurrency unset or negative the result equals that limit,
  // while an explicit 3 is kept. An unreadable object length falls back to the default, and a
  // length of 0 gives a limit of 0 instead of a division by zero.
  const std::vector<Case> cases = {
      {{{"vozedevo.p2p.download.concurrency.limit", "3"}}, 5, 3},
      {{{"vozedevo.p2p.download.concurrency.limit", "0"}, {"vozedevo.p2p.cache.capacity.limit", "0"}}, 0, 0},
      {{{"vozedevo.p2p.download.concurrency.limit", "-2"}}, 5, 5},
      {{{"vozedevo.p2p.cache.capacity.limit", "1073741824"}, {"zidarizivi.p2p.object.max.length", "268435456"}}, 4, 4},
      {{{"vozedevo.p2p.cache.capacity.limit", "1000000000"}}, 0, 0},
      {{{"zidarizivi.p2p.object.max.length", "letters"}}, 5, 5},
      {{{"zidarizivi.p2p.object.max.length", "0"}}, 0, 0},
  };
  for (const auto& c : cases) {
    const QvfsxP2POptions o(bareConfig(c.settings));
    // The failure text reads the first entry of the settings map, so every case needs at least one
    // setting.
    EXPECT_EQ(o._cacheObjectLimit, c.limit) << c.settings.begin()->first << "=" << c.settings.begin()->second;
    EXPECT_EQ(o._downloadConcurrency, c.concurrency) << c.settings.begin()->first;
  }
  EXPECT_EQ(QvfsxP2POptions(bareConfig({{"zidarizivi.p2p.object.max.length", "letters"}})).getObjectLen(),
            1073741824);
  // The options keep the spelling as given; ignoring case is left to the step that picks the
  // component.
  EXPECT_EQ(*QvfsxP2POptions(bareConfig({{"vozedevo.p2p.recorder.type", "Buffer"}}))._recorderType, "Buffer");
}

// The controller's refusals, in the order it checks them.
TEST(P2PControllerTest, RefusesEachBadCombinationWith11001AndItsMessage) {
  struct Case {
    std::map<std::string, std::string> settings;
    std::string message;
  };
  // Rows that break two rules fix the order of the checks: a blocklet length of -8 with capacity 0
  // reports the length, and capacity 0 with concurrency 0 reports the capacity. For the
  // concurrency row, 4294967296 / 1073741824 allows 4 objects, and an explicit 5 is refused, not
  // lowered to 4.
  const std::vector<Case> cases = {
      {{{"zidarizivi.p2p.blocklet.max.length", "0"}}, "P2P blocklet and object length must be positive"},
      {{{"zidarizivi.p2p.object.max.length", "-1048576"}}, "P2P blocklet and object length must be positive"},
      {{{"zidarizivi.p2p.blocklet.max.length", "-8"}, {"vozedevo.p2p.cache.capacity.limit", "0"}},
       "P2P blocklet and object length must be positive"},
      {{{"vozedevo.p2p.cache.capacity.limit", "1000"}},
       "P2P Cache capacity is smaller than P2P Object size 1073741824"},
      {{{"vozedevo.p2p.cache.capacity.limit", "0"}, {"vozedevo.p2p.download.concurrency.limit", "0"}},
       "P2P Cache capacity is smaller than P2P Object size 1073741824"},
      {{{"vozedevo.p2p.cache.capacity.limit", "4294967296"}, {"vozedevo.p2p.download.concurrency.limit", "5"}},
       "P2P download concurrency must be no larger than the maximum cache object number 4"},
      {{{"vozedevo.p2p.cache.type", "disk"}}, "Unsupported P2P storage backend type: disk"},
      {{{"vozedevo.p2p.downloader.type", "eager"}}, "Unsupported P2P downloader type: eager"},
      {{{"vozedevo.p2p.recorder.type", ""}}, "Unsupported P2P recorder type: "},
  };
  for (const auto& c : cases) {
    auto manager = std::make_shared<QvfsxP2PManager>(nullptr, bareConfig(c.settings));
    const auto status = manager->init();
    EXPECT_EQ(status.getErrCode(), 11001) << c.message;
    // The message is dereferenced on the next line, so a missing one has to end the test here.
    ASSERT_TRUE(status.getErrMsg());
    EXPECT_EQ(*status.getErrMsg(), c.message);
    // A refused init must leave nothing half built: no options, no components, and no thread pool
    // that could be started afterwards.
    EXPECT_FALSE(manager->getOptions());
    EXPECT_FALSE(manager->getStorageBackend());
    EXPECT_FALSE(manager->getDownloader());
    EXPECT_FALSE(manager->getRecorder());
    EXPECT_FALSE(manager->startThreadPool());
  }
}

TEST(P2PControllerTest, TypeNamesInAnyCaseChooseTheComponents) {
  struct Case {
    std::string storage, downloader, recorder;
    bool concurrent, buffer;
  };
  // The two rows choose opposite downloaders and recorders, so a selection that ignored the
  // setting would fail one of them.
  for (const auto& c : {Case{"MEMORY", "Simple", "BUFFER", false, true}, Case{"memory", "CONCURRENT", "Log", true, false}}) {
    auto manager = std::make_shared<QvfsxP2PManager>(
        nullptr, bareConfig({{"vozedevo.p2p.cache.type", c.storage},
                             {"vozedevo.p2p.downloader.type", c.downloader},
                             {"vozedevo.p2p.recorder.type", c.recorder}}));
    ASSERT_TRUE(manager->init().isOk()) << c.storage;
    EXPECT_TRUE(std::dynamic_pointer_cast<QvfsxP2PStorageMemoryImpl>(manager->getStorageBackend()));
    // The cast yields null for a different class, so the false rows show just that the concurrent
    // downloader was not chosen, not which one was.
    EXPECT_EQ(std::dynamic_pointer_cast<QvfsxP2PConcurrentDownloader>(manager->getDownloader()) != nullptr,
              c.concurrent);
    EXPECT_EQ(std::dynamic_pointer_cast<QvfsxP2PRecorderBufferImpl>(manager->getRecorder()) != nullptr, c.buffer);
  }
}

TEST(P2PControllerTest, TheGlobalListKeepsManagersUntilCleared) {
  // Managers left by earlier tests would shift the positions, and index 0 has to be the manager
  // created here.
  QvfsxP2PManagerController::clear();
  auto manager = std::make_shared<QvfsxP2PManager>(nullptr, bareConfig({{"test.p2p.manager.global", "true"}}));
  ASSERT_TRUE(manager->init().isOk());
  std::weak_ptr<QvfsxP2PManager> watch = manager;
  // Dropping the test's own reference leaves the list as the owner, so the lookup below succeeds
  // only if the list really keeps managers alive.
  manager.reset();
  std::shared_ptr<QvfsxP2PManager> got;
  ASSERT_TRUE(QvfsxP2PManagerController::get(0, got));
  EXPECT_EQ(got, watch.lock());
  // This reference has to go before the list is cleared, or the manager would outlive the clear
  // and the expiry check would fail.
  got.reset();
  QvfsxP2PManagerController::clear();
  EXPECT_FALSE(QvfsxP2PManagerController::get(0, got));
  // This would also fail if a component owned by the manager held a strong reference back to it,
  // since that cycle would keep both alive.
  EXPECT_TRUE(watch.expired());
}

TEST(P2PManagerTest, ThreadPoolOnlyWithPositiveSizeAndQueueAndOneForConcurrentStarts) {
  // Each pair has exactly one zero, so size and queue length are each shown to block the pool on
  // their own.
  for (const auto& [size, queue] : {std::pair<std::string, std::string>{"0", "10000"}, {"8", "0"}}) {
    auto m = std::make_shared<QvfsxP2PManager>(nullptr, bareConfig({{"vozedevo.p2p.download.thread.pool.size", size},
                                                                     {"vozedevo.p2p.download.thread.pool.queue.size", queue}}));
    ASSERT_TRUE(m->init().isOk());
    EXPECT_FALSE(m->startThreadPool());
    // The second call shows that a refused start leaves no state behind that would make a later
    // one succeed.
    EXPECT_FALSE(m->startThreadPool());
    EXPECT_FALSE(m->getThreadPool());
  }
  auto m = std::make_shared<QvfsxP2PManager>(nullptr, bareConfig({{"vozedevo.p2p.download.thread.pool.size", "4"}}));
  ASSERT_TRUE(m->init().isOk());
  std::vector<std::thread> starters;
  std::atomic<int> started{0};
  // Every caller must get true, including those that find the pool already started by another
  // thread. The counter is atomic because all four threads add to it.
  for (int i = 0; i < 4; ++i) starters.emplace_back([&] { started += m->startThreadPool() ? 1 : 0; });
  // The threads use the counter and the manager by reference, so they must finish before the count
  // is read.
  for (auto& t : starters) t.join();
  EXPECT_EQ(started.load(), 4);
  const auto pool = m->getThreadPool();
  ASSERT_TRUE(pool);
  // The local pointer still refers to the pool, yet the manager must give up its own at once, so
  // getThreadPool returns nothing afterwards.
  m->stopThreadPool();
  EXPECT_FALSE(m->getThreadPool());
  // Stopping again without a pool must simply return.
  m->stopThreadPool();
}

// Sets the option fields directly, so the limit of five objects is given and not derived from a
// capacity. The options member has its own initialiser and therefore exists before the constructor
// body fills it and hands it to the store.
class P2PStorageTest : public ::testing::Test {
 protected:
  P2PStorageTest() {
    options->_blockletLen = kBlocklet;
    options->_objectLen = kObject;
    options->_cacheObjectLimit = 5;
    store = std::make_shared<QvfsxP2PStorageMemoryImpl>(options);
  }
  // Objects differ in their path alone. Each call builds a new one, so the store has to find
  // entries by value and not by address.
  P2PObject object(int i) { return P2PObject(p2pText("/s/" + std::to_string(i)), 0, p2pInode("/s", kObject)); }
  std::shared_ptr<QvfsxP2POptions> options = std::make_shared<QvfsxP2POptions>();
  std::shared_ptr<QvfsxP2PStorageMemoryImpl> store;
};

TEST_F(P2PStorageTest, ReadsNeverCrossABlockletAndRegisteringTwiceKeepsTheFirstBytes) {
  const std::string data = fileBytes(kBlocklet);
  EXPECT_TRUE(store->registerBlocklet(object(0), kBlocklet, p2pText(data)));
  // The refused bytes are all x, so the content check further down would expose an overwrite.
  EXPECT_FALSE(store->registerBlocklet(object(0), kBlocklet, p2pText(std::string(kBlocklet, 'x'))));
  EXPECT_TRUE(store->registerBlocklet(object(0), 2 * kBlocklet, p2pText(data.substr(0, 100))));
  EXPECT_TRUE(store->registerBlocklet(object(0), 3 * kBlocklet, p2pText("")));
  std::vector<char> buf(2 * kBlocklet, '\0');
  struct Case {
    int64_t offset, length, expected;
  };
  // A read returns the bytes left in its blocklet when fewer than asked for: at position 90 of the
  // 100-byte blocklet, a request for 20 gives 10. Starting at position 100 gives -1 and not 0, and
  // so does a length of 0 on a held blocklet.
  for (const auto& c : std::vector<Case>{{kBlocklet, 10, 10},
                                         {kBlocklet + 5, kBlocklet, kBlocklet - 5},  // cut at the blocklet's end
                                         {2 * kBlocklet + 90, 20, 10},               // short blocklet
                                         {2 * kBlocklet + 100, 1, -1},
                                         {3 * kBlocklet, 5, -1},                     // empty bytes: not held
                                         {0, 5, -1},                                 // not held
                                         {kBlocklet, 0, -1}}) {
    auto task = std::make_shared<QvfsxP2PReadTask>(c.offset, c.length, buf.data());
    EXPECT_EQ(store->readBlocklet(object(0), task), c.expected) << c.offset << "+" << c.length;
    // The source data begins at file offset kBlocklet, so a read at kBlocklet + 5 is compared from
    // data[5]. Misses and the short blocklet are left out of this comparison.
    if (c.expected > 0 && c.offset < 2 * kBlocklet) {
      EXPECT_EQ(std::string(buf.data(), c.expected), data.substr(c.offset - kBlocklet, c.expected));
    }
  }
  auto contexts = std::make_shared<QvfsxP2PStorage::ContextList>();
  contexts->push_back(std::make_shared<QvfsxP2PReadTask>(kBlocklet, 4, buf.data()));
  contexts->push_back(std::make_shared<QvfsxP2PReadTask>(0, 4, buf.data()));
  contexts->push_back(std::make_shared<QvfsxP2PReadTask>(2 * kBlocklet, 200, buf.data()));
  // The stale 42 shows that the results are replaced, not appended to.
  std::vector<int64_t> results{42};
  store->readBlocklets(object(0), contexts, results);
  // Results keep the order of the requests, not of the offsets. The miss in the middle does not
  // stop the third read, which asks for 200 bytes and gets the 100 that are there.
  EXPECT_EQ(results, (std::vector<int64_t>{4, -1, 100}));
  // An unknown object still yields one -1 per request, so results and requests can be paired by
  // index.
  store->readBlocklets(object(1), contexts, results);
  EXPECT_EQ(results, (std::vector<int64_t>{-1, -1, -1}));
  // A null request list clears the three results of the previous call.
  store->readBlocklets(object(0), nullptr, results);
  EXPECT_TRUE(results.empty());
  // The listing includes 3 * kBlocklet although reading it returned -1 above, so being listed does
  // not guarantee readable bytes.
  EXPECT_EQ(*store->getBlocklets(object(0)), (QvfsxP2PStorage::Offsets{kBlocklet, 2 * kBlocklet, 3 * kBlocklet}));
  EXPECT_TRUE(store->getBlocklets(object(1))->empty());
}

TEST_F(P2PStorageTest, EvictsTheLeastRecentlyUsedObjectWithAllItsBlocklets) {
  // Five objects fill the limit exactly, with two blocklets each, so the sixth one below forces a
  // single eviction.
  for (int i = 0; i < 5; ++i) {
    store->registerBlocklet(object(i), 0, p2pText("a"));
    store->registerBlocklet(object(i), kBlocklet, p2pText("b"));
  }
  store->getBlocklets(object(0));  // a use: object 1 is now the oldest
  store->registerBlocklet(object(5), 0, p2pText("c"));
  // Both blocklets of object 1 are gone together, while object 0, registered earlier but used
  // since, keeps its two.
  EXPECT_TRUE(store->getBlocklets(object(1))->empty());
  EXPECT_EQ(store->getBlocklets(object(0))->size(), 2u);
  EXPECT_EQ(store->getBlocklets(object(5))->size(), 1u);
}

TEST(P2PRecorderTest, BufferRingKeepsTheLastTenThousandInSlotOrderAndAnswersQueries) {
  auto options = std::make_shared<QvfsxP2POptions>();
  QvfsxP2PRecorderBufferImpl recorder(options);
  const auto inode = p2pInode("/data/a", 4LL << 30);
  const P2PObject second(p2pText("/data/a"), 1073741824, inode);
  const P2PObject first(p2pText("/data/a"), 0, inode);
  const P2PObject other(p2pText("/data/b"), 1073741824, inode);
  // The later offset is added first, so the checks below can tell insertion order from offset
  // order.
  recorder.add(second, 1073741824 + 8388608, QvfsxP2PBlockletRecord::FROM_PEER, p2pText("peer"));
  recorder.add(first, 0, QvfsxP2PBlockletRecord::FROM_BACKUP, nullptr);
  recorder.add(other, 1073741824, QvfsxP2PBlockletRecord::FROM_BACKUP, nullptr);
  QvfsxP2PRecorder::Records out;
  recorder.getAll(out);
  ASSERT_EQ(out->size(), 3u);
  EXPECT_EQ((*out)[0]->getOffset(), 1073741824 + 8388608);
  EXPECT_EQ((*out)[1]->getOffset(), 0);
  // The record for /data/b lies at an offset inside the same range, so a single match shows that
  // the path counts as well as the offset.
  recorder.get(second, out);
  ASSERT_EQ(out->size(), 1u);
  recorder.get(first, out);
  ASSERT_EQ(out->size(), 1u);
  EXPECT_EQ((*out)[0]->getOffset(), 0);
  recorder.get(second, 1073741824 + 8388608, out);
  EXPECT_EQ(out->size(), 1u);
  // A query with an offset needs an exact match: the object's start does not find the record one
  // blocklet further on.
  recorder.get(second, 1073741824, out);
  EXPECT_TRUE(out->empty());
  recorder.get(5, 5, out);
  EXPECT_TRUE(out->empty());
  recorder.get(0, UINT64_MAX, out);
  EXPECT_EQ(out->size(), 3u);

  recorder.clear();
  // The ring has 10000 slots, so record 10000 goes to slot 10000 % 10000 = 0 and replaces record
  // 0, while slot 1 still holds record 1. The newest record therefore comes first in getAll. These
  // positions also depend on clear having reset the write position after the three earlier adds.
  for (int i = 0; i < 10001; ++i) recorder.add(first, i, QvfsxP2PBlockletRecord::FROM_BACKUP, nullptr);
  recorder.getAll(out);
  ASSERT_EQ(out->size(), 10000u);
  EXPECT_EQ((*out)[0]->getOffset(), 10000);
  EXPECT_EQ((*out)[1]->getOffset(), 1);
  // Clearing after the wrap must drop all 10000 records, so that the next add is the only one
  // listed.
  recorder.clear();
  recorder.add(first, 7, QvfsxP2PBlockletRecord::FROM_BACKUP, nullptr);
  recorder.getAll(out);
  ASSERT_EQ(out->size(), 1u);
  EXPECT_EQ((*out)[0]->getOffset(), 7);

  QvfsxP2PRecorderLogImpl log(options);
  log.add(first, 0, QvfsxP2PBlockletRecord::FROM_PEER, p2pText("peer"));
  // The log recorder keeps nothing to query, and getAll must still replace the one record left in
  // the output by the buffer recorder.
  log.getAll(out);
  EXPECT_TRUE(out->empty());
}

// Runs a real init so that the scheduler gets its store and random source from a manager. An
// object spans 16 blocklets, and 80 / 16 gives room for five objects, which passes the
// controller's capacity check. The fixed seed makes the draws repeatable.
class P2PSchedulerTest : public ::testing::Test {
 protected:
  P2PSchedulerTest() {
    manager = std::make_shared<QvfsxP2PManager>(
        nullptr, bareConfig({{"zidarizivi.p2p.blocklet.max.length", std::to_string(kBlocklet)},
                             {"zidarizivi.p2p.object.max.length", std::to_string(16 * kBlocklet)},
                             {"vozedevo.p2p.cache.capacity.limit", std::to_string(80 * kBlocklet)}}));
    // The fatal ASSERT macros return from the function, which a constructor does not allow, so
    // this has to be an EXPECT.
    EXPECT_TRUE(manager->init().isOk());
    manager->random().seed(11);
  }
  P2PObject object() const { return P2PObject(p2pText("/f"), 0, p2pInode("/f", 16 * kBlocklet)); }
  std::shared_ptr<QvfsxP2PManager> manager;
};

TEST_F(P2PSchedulerTest, OffsetListStopsAtTheFileEnd) {
  // The single byte after two full blocklets needs a third one, so the list ends with 2 *
  // kBlocklet.
  EXPECT_EQ(QvfsxP2PRandomScheduler(object(), 2 * kBlocklet + 1, manager).offsetList(),
            (std::vector<int64_t>{0, kBlocklet, 2 * kBlocklet}));
  // This object starts exactly where the file ends, so it has no blocklets, and schedule must
  // return an empty set even with a null table.
  const P2PObject past(p2pText("/f"), 16 * kBlocklet, p2pInode("/f", 16 * kBlocklet));
  QvfsxP2PRandomScheduler empty(past, 16 * kBlocklet, manager);
  EXPECT_TRUE(empty.offsetList().empty());
  EXPECT_TRUE(empty.schedule(nullptr, {}, {})->empty());
}

TEST_F(P2PSchedulerTest, RarestFirstWithinTheCandidateLimitSkippingHeldAndInFlight) {
  QvfsxP2PRandomScheduler s(object(), 16 * kBlocklet, manager);
  auto table = std::make_shared<P2PDistTable>();
  // Blocklets 0..9 have one holder, 10 has three; 11..15 none, but they are held or in flight.
  for (int i = 0; i < 10; ++i) table->add(i * kBlocklet, p2pText("A"));
  for (const char* p : {"A", "B", "C"}) table->add(10 * kBlocklet, p2pText(p));
  for (int i = 11; i < 14; ++i) manager->getStorageBackend()->registerBlocklet(object(), i * kBlocklet, p2pText("x"));
  // Blocklets 11 to 15 have no holder and would rank as the rarest, so any failure to skip held or
  // in-flight ones would show up in the set of chosen offsets.
  const QvfsxP2PScheduler::Counts inFlight{{14 * kBlocklet, 1}, {15 * kBlocklet, 1}};
  std::set<int64_t> seen;
  // With ten equally likely candidates, the chance that one of them is missing after 200 draws is
  // about 10 * 0.9^200, or less than one in a hundred million.
  for (int round = 0; round < 200; ++round) {
    const auto chosen = s.schedule(table, inFlight, {});
    ASSERT_EQ(chosen->size(), 1u);
    seen.insert(*chosen->begin());
  }
  EXPECT_EQ(seen.size(), 10u);  // each of the rarest ten, never the eleventh
  EXPECT_FALSE(seen.count(10 * kBlocklet));
}

TEST_F(P2PSchedulerTest, BlockletsNoPeerHoldsWinAboutHalfTheDrawsAndAFixedSeedRepeatsThem) {
  // Reseeds the manager's random source and builds a new scheduler and table on each call, so the
  // seed is the only thing that can change the sequence. Nothing is registered between rounds, so
  // every draw sees the same missing blocklets.
  const auto draws = [&](uint64_t seed) {
    manager->random().seed(seed);
    QvfsxP2PRandomScheduler s(object(), 16 * kBlocklet, manager);
    auto table = std::make_shared<P2PDistTable>();
    for (int i = 2; i < 16; ++i) table->add(i * kBlocklet, p2pText("A"));  // 0 and 1 have no holder
    std::vector<int64_t> out;
    for (int round = 0; round < 400; ++round) out.push_back(*s.schedule(table, {}, {})->begin());
    return out;
  };
  const auto a = draws(3);
  EXPECT_EQ(a, draws(3));
  const auto rare = std::count_if(a.begin(), a.end(), [](int64_t o) { return o < 2 * kBlocklet; });
  // Half of 400 draws is 200 with a standard deviation of 10, so the bounds lie six deviations
  // away. An even pick among ten candidates would choose the two unheld ones about 80 times, and
  // strict rarest-first would choose them all 400 times; both fall outside.
  EXPECT_GT(rare, 140);
  EXPECT_LT(rare, 260);
}

TEST_F(P2PSchedulerTest, WhenAllMissingAreInFlightTheyAreScheduledAgain) {
  QvfsxP2PRandomScheduler s(object(), 2 * kBlocklet, manager);
  manager->getStorageBackend()->registerBlocklet(object(), 0, p2pText("x"));
  // Blocklet 0 is held and the other is in flight, so skipping it would leave nothing to return.
  // In-flight blocklets are passed over only while something else is missing.
  EXPECT_EQ(*s.schedule(nullptr, {{kBlocklet, 1}}, {}), QvfsxP2PScheduler::Offsets{kBlocklet});
  manager->getStorageBackend()->registerBlocklet(object(), kBlocklet, p2pText("x"));
  // Once both blocklets are held nothing is missing, and the result is an empty set.
  EXPECT_TRUE(s.schedule(nullptr, {}, {})->empty());
}

}  // namespace
}  // namespace p2p_test
