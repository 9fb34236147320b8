// The short-circuit read, release and renew calls against the fake storage nodes: locks naming
// container files in the node's data directory with the blocklet's thumbnail; answers in another
// order, with fewer or unknown entries or undecodable locks; releases that are always sent; and
// renewals that trade the lock as held for a fresh one.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "cachecalls_fixture.h"
#include "common/qvfsx_reading_slot.h"
#include "corecall/qvfsx_cache_release_read_lock_call.h"
#include "corecall/qvfsx_cache_renew_read_lock_call.h"
#include "corecall/qvfsx_cache_short_circuit_read_call.h"
#include "fbproto/qvfsx_blocklet_calls_proto.h"
#include "fbproto/qvfsx_records_proto.h"
#include "testing/log_capture.h"

namespace cachecalls_test {
namespace {

using qvtest::CacheFault;
using qvtest::CacheShortCircuitAnswer;
using Entries = QvfsxCacheShortCircuitReadCall::RequestList;
using Replies = QvfsxCacheShortCircuitReadCall::ReplyList;
using Slots = QvfsxCacheReleaseReadLockCall::SlotList;

// Bytes climb from the seed and start over after 61, so pattern(3, 'k') is "klm". Data read from a
// wrong offset differs unless the shift is a multiple of 61, and the seeds tell the blocklets
// apart.
std::string pattern(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + static_cast<char>(i % 61));
  return s;
}

std::string fileRange(const std::string& path, int64_t offset, int64_t size) {
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Checked by hand because substr would throw on an offset past the end and silently shorten a
  // range that runs over it. A file that cannot be opened reads as empty and gives the marker for
  // any positive size.
  if (offset < 0 || static_cast<std::size_t>(offset + size) > all.size()) return "<out of the file>";
  return all.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

std::shared_ptr<Entries> entries(const std::vector<std::string>& ids) {
  auto out = std::make_shared<Entries>();
  for (const auto& id : ids) {
    auto e = std::make_shared<QvfsxShortCircuitReadBlockletRequestProto>();
    e->setBlockletId(text(id));
    // Partition 1 is asked for throughout, whatever partition the replica is in; the first test
    // relies on that to show that the granted lock names the real one.
    e->setPartitionId(1);
    out->push_back(e);
  }
  return out;
}

// The reply entries by blocklet id.
std::map<std::string, std::shared_ptr<QvfsxShortCircuitReadBlockletReplyProto>> byId(const std::shared_ptr<Replies>& r) {
  std::map<std::string, std::shared_ptr<QvfsxShortCircuitReadBlockletReplyProto>> out;
  if (r) {
    // Later entries replace earlier ones with the same id, so a size check on the map counts
    // distinct blocklets. A null list gives an empty map.
    for (const auto& e : *r) out[*e->getBlockletId()] = e;
  }
  return out;
}

class CacheCallsLocksTest : public CacheCallsTest {
 protected:
  void SetUp() override {
    CacheCallsTest::SetUp();
    // Each pair names a storage node and a partition on it. Blocklet 0 lives on node 0 only,
    // blocklet 1 on both nodes, and blocklet 2 on node 1 only, so the local node cannot grant a
    // lock for it.
    cluster.putBlocklet({"inode-5", 0, pattern(5000, 'a'), {{0, 1}}});
    cluster.putBlocklet({"inode-5", 1, pattern(20, 'k'), {{0, 2}, {1, 1}}});
    cluster.putBlocklet({"inode-5", 2, pattern(300, 'p'), {{1, 1}}});
    _engine = engine();
  }

  std::shared_ptr<QvfsxCacheShortCircuitReadCall> shortCircuit(const std::vector<std::string>& ids) {
    auto call = std::make_shared<QvfsxCacheShortCircuitReadCall>(_engine, entries(ids), true, userHeader("alice"));
    call->execute();
    // Checks only that the call finished. Its error code is left to the caller, since several
    // tests expect failures.
    EXPECT_FALSE(call->waitFinish(5));
    return call;
  }

  // A reading slot made from a lock the local node granted.
  std::shared_ptr<QvfsxReadingSlot> grantedSlot(const std::string& id) {
    auto call = shortCircuit({id});
    EXPECT_TRUE(call->isSuccess());
    // The id must be one that node 0 holds: for a missing entry the map lookup would yield a null
    // pointer.
    auto lock = byId(call->getBlockletReplies())[id]->getReadLock();
    // Null when the entry came without a readable lock; the tests assert on the slot before using
    // it.
    return lock ? std::make_shared<QvfsxReadingSlot>(lock) : nullptr;
  }

  std::shared_ptr<QvfsxDistCacheEngine> _engine;
};

TEST_F(CacheCallsLocksTest, ShortCircuitLocksNameTheLocalContainers) {
  auto call = shortCircuit({"inode-5-0", "inode-5-1", "inode-5-2"});
  ASSERT_EQ(call->getErrCode(), 0) << *call->getErrMsg();
  auto replies = byId(call->getBlockletReplies());
  ASSERT_EQ(replies.size(), 2u) << "blocklet 2 has no replica on the local node: fewer entries are taken";
  // The fake's own record of what it granted is the yardstick for each field the client decoded.
  const auto granted = cluster.grantedLocks();
  ASSERT_EQ(granted.size(), 2u);
  for (const auto& g : granted) {
    const auto& reply = replies.at(g.blocklet_id);
    const auto lock = reply->getReadLock();
    ASSERT_TRUE(lock) << g.blocklet_id;
    EXPECT_EQ(*lock->getContainerPath(), g.container_path) << "kept as received";
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix: the
    // file lies below the data directory of node 0.
    EXPECT_EQ(g.container_path.rfind(cluster.dataDir(0) + "/subdir", 0), 0u) << g.container_path;
    EXPECT_EQ(lock->getContainerId(), g.container_id);
    EXPECT_EQ(lock->getOffset(), qvtest::kCacheSlotOffset);
    EXPECT_EQ(lock->getId(), g.id);
    EXPECT_EQ(lock->getTimestamp(), g.timestamp);
    // Reads the container file through the lock's own path, offset and size, as a local reader
    // would, so a wrong offset or size shows up as wrong bytes.
    const std::string data = fileRange(g.container_path, lock->getOffset(), lock->getSize());
    EXPECT_EQ(data, g.blocklet_id == "inode-5-0" ? pattern(5000, 'a') : pattern(20, 'k'));
    // substr stops at the end of the data, so a blocklet shorter than the thumbnail limit is
    // expected whole.
    EXPECT_EQ(*reply->getThumbnail(), data.substr(0, qvtest::kCacheThumbnailBytes));
  }
  // The request named partition 1, but the replica on node 0 is in partition 2, and the lock
  // carries the latter.
  EXPECT_EQ(replies.at("inode-5-1")->getReadLock()->getPartitionId(), 2);
}

TEST_F(CacheCallsLocksTest, ShortCircuitAnswersThatAreTakenOrRefused) {
  struct Case {
    const char* name;
    CacheShortCircuitAnswer answer;
    // Null for the cases that change only the answer's shape; the others replace the whole reply
    // of method 2010.
    std::function<void()> fault;
    std::vector<std::string> asked;
    bool ok;
    std::vector<std::string> ids;  // entries read, in reply order
    bool locks;                    // each entry's lock decodes
  };
  const std::vector<std::string> both = {"inode-5-0", "inode-5-1"};
  // Entries may be fewer, reordered or unasked for, but a reply without a single one fails, as
  // blocklet 2 alone shows. An unreadable lock does not fail the call: its entry stays, with a
  // null lock and its thumbnail.
  const std::vector<Case> cases = {
      {"reordered", {.reversed = true}, nullptr, both, true, {"inode-5-1", "inode-5-0"}, true},
      {"a subset", {.drop_first = true}, nullptr, both, true, {"inode-5-1"}, true},
      {"an unknown id as well", {.unknown_id = true}, nullptr, both, true, {"inode-5-0", "inode-5-1", "unknown-blocklet-0"},
       true},
      {"undecodable locks", {.bad_locks = true}, nullptr, both, true, {"inode-5-0", "inode-5-1"}, false},
      {"no entry", {}, nullptr, {"inode-5-2"}, false, {}, false},
      {"no list", {.no_list = true}, nullptr, both, false, {}, false},
      {"empty reply bytes", {}, [&] { cluster.addFault(CacheService::kStorage, 2010, CacheFault::emptyReply()); }, both,
       false, {}, false},
      {"bytes no table verifies", {},
       [&] { cluster.addFault(CacheService::kStorage, 2010, CacheFault::invalidFlatBuffers()); }, both, false, {}, false},
  };
  for (const auto& c : cases) {
    // Set anew for each case, including the ones with a default answer, so no shape carries over
    // from the case before.
    cluster.setShortCircuitAnswer(c.answer);
    if (c.fault) c.fault();
    auto call = shortCircuit(c.asked);
    EXPECT_EQ(call->isSuccess(), c.ok) << c.name;
    if (!c.ok) {
      // All refusals share one code and message, whether the reply was empty, unreadable or merely
      // without entries.
      EXPECT_EQ(call->getErrCode(), 13006) << c.name;
      EXPECT_EQ(*call->getErrMsg(), "Failed to parse short circuit read reply") << c.name;
      continue;
    }
    std::vector<std::string> ids;
    for (const auto& e : *call->getBlockletReplies()) {
      ids.push_back(*e->getBlockletId());
      EXPECT_EQ(e->getReadLock() != nullptr, c.locks) << c.name << " " << ids.back();
      EXPECT_TRUE(e->getThumbnail()) << c.name;
    }
    // Compares vectors and not sets, so the client must keep the order of the reply: the reversed
    // answer has to come out reversed.
    EXPECT_EQ(ids, c.ids) << c.name;
  }
}

TEST_F(CacheCallsLocksTest, ReleaseIsSentWhateverItHoldsAndWhateverComesBack) {
  // The order of these two grants matters: the lock of inode-5-0 becomes the first one on record,
  // and the end of the test compares against it.
  const auto a = grantedSlot("inode-5-0");
  const auto b = grantedSlot("inode-5-1");
  ASSERT_TRUE(a && b);
  struct Case {
    const char* name;
    std::shared_ptr<Slots> slots;
    std::function<void()> fault;
    const char* logged;  // at verbosity 99, or null: no line
    std::vector<uint64_t> released;
  };
  // The logged number counts slots including null ones, while only real locks are sent: {b, null,
  // a} logs 3 and releases two, b before a.
  const std::vector<Case> cases = {
      {"a null vector", nullptr, nullptr, nullptr, {}},
      {"three slots, one null", std::make_shared<Slots>(Slots{b, nullptr, a}), nullptr, "Release read lock, number 3",
       {b->getId(), a->getId()}},
      {"an all-null vector, an empty reply", std::make_shared<Slots>(Slots{nullptr}),
       [&] { cluster.addFault(CacheService::kStorage, 2004, CacheFault::emptyReply()); }, "Release read lock, number 1",
       {}},
      {"a reply of garbage", std::make_shared<Slots>(Slots{a}),
       [&] { cluster.addFault(CacheService::kStorage, 2004, CacheFault::replaceReply("no table at all")); },
       "Release read lock, number 1", {a->getId()}},
  };
  for (const auto& c : cases) {
    if (c.fault) c.fault();
    // The cluster's records cover the whole test, so their sizes are noted here and only what this
    // case adds is looked at.
    const auto before = cluster.releasedLocks().size();
    const auto sent = cluster.log().size();
    qvo::testing::LogCapture log;
    auto call = std::make_shared<QvfsxCacheReleaseReadLockCall>(_engine, c.slots, userHeader("alice"));
    call->execute();
    // Success holds even for an empty or garbage reply, so a release does not depend on what the
    // node answers.
    EXPECT_TRUE(call->isSuccess()) << c.name;
    // One more entry in the log of the whole cluster: even a null vector goes out as a request,
    // and a bad reply brings no second attempt.
    EXPECT_EQ(cluster.log().size(), sent + 1) << c.name << ": sent once";
    if (c.logged) {
      EXPECT_TRUE(log.contains(c.logged)) << c.name << ": " << log.text();
    } else {
      EXPECT_FALSE(log.contains("Release read lock")) << c.name;
    }
    const auto all = cluster.releasedLocks();
    std::vector<uint64_t> ids;
    for (std::size_t i = before; i < all.size(); ++i) ids.push_back(all[i].id);
    EXPECT_EQ(ids, c.released) << c.name;
  }
  // What comes back is the lock as granted, all seven fields.
  const auto granted = cluster.grantedLocks();
  const auto back = cluster.releasedLocks();
  ASSERT_FALSE(back.empty());
  // The first grant and the last release are the same lock, that of inode-5-0, which the last case
  // sent once more. Comparing all seven fields shows that none is lost on the way through the
  // reading slot.
  const auto& g = granted[0];
  const auto& r = back.back();
  EXPECT_EQ(std::tie(r.container_id, r.container_path, r.partition_id, r.offset, r.size, r.id, r.timestamp),
            std::tie(g.container_id, g.container_path, g.partition_id, g.offset, g.size, g.id, g.timestamp));
}

TEST_F(CacheCallsLocksTest, RenewTradesTheLockAsHeldForAFreshOne) {
  const auto slot = grantedSlot("inode-5-0");
  ASSERT_TRUE(slot);
  // The fake's clock is set after the first grant, so the timestamp of the renewed lock is known
  // exactly and cannot be mistaken for the old one.
  cluster.setClock(1800000000000);
  auto call = std::make_shared<QvfsxCacheRenewReadLockCall>(_engine, text("inode-5-0"), slot, userHeader("alice"));
  call->execute();
  ASSERT_EQ(call->getErrCode(), 0) << *call->getErrMsg();
  const auto fresh = call->getReadLock();
  ASSERT_TRUE(fresh);
  const auto renewals = cluster.renewals();
  ASSERT_EQ(renewals.size(), 1u);
  ASSERT_TRUE(renewals[0].expired);
  const auto& old = *renewals[0].expired;
  EXPECT_EQ(renewals[0].blocklet_id, "inode-5-0");
  // The cast gives the fake's partition id the type that the slot returns. The old lock must
  // arrive just as the client holds it.
  EXPECT_EQ(std::make_tuple(old.container_id, old.container_path, static_cast<int64_t>(old.partition_id), old.offset,
                            old.size, old.id, old.timestamp),
            std::make_tuple(slot->getContainerId(), *slot->getContainerPath(), slot->getPartitionId(), slot->getOffset(),
                            slot->getSize(), slot->getId(), slot->getTimestamp()));
  EXPECT_NE(fresh->getId(), slot->getId());
  EXPECT_EQ(fresh->getTimestamp(), 1800000000000);
  EXPECT_EQ(*fresh->getContainerPath(), *slot->getContainerPath());
  // Asks the new slot for its validity against the old lock's timestamp; it holds because the
  // renewal is dated later.
  EXPECT_TRUE(QvfsxReadingSlot(fresh).isValid(slot->getTimestamp())) << "granted after the old lock";
}

TEST_F(CacheCallsLocksTest, RenewWithoutAUsableLockFails) {
  const auto slot = grantedSlot("inode-5-0");
  ASSERT_TRUE(slot);
  // Builds a well-formed renew reply around the given lock bytes, so only the inner lock decides
  // the outcome of the cases that use it.
  const auto replyWith = [](Bytes lock) {
    QvfsxStsRenewReadLockReplyProto r;
    r.setReadLockData(std::move(lock));
    return *r.encode();
  };
  struct Case {
    const char* name;
    const char* blocklet;
    std::function<void()> fault;
    bool ok;
  };
  // The last case marks the border: a lock whose fields are all defaults still encodes to a table
  // that verifies, so it is accepted and has timestamp 0. What counts is that the lock decodes,
  // not what it contains.
  const std::vector<Case> cases = {
      {"a blocklet the node does not hold: no lock", "inode-5-2", nullptr, false},
      {"empty reply bytes", "inode-5-0", [&] { cluster.addFault(CacheService::kStorage, 2005, CacheFault::emptyReply()); },
       false},
      {"not a renew reply", "inode-5-0",
       [&] { cluster.addFault(CacheService::kStorage, 2005, CacheFault::invalidFlatBuffers()); }, false},
      {"a lock that does not verify", "inode-5-0",
       [&] { cluster.addFault(CacheService::kStorage, 2005, CacheFault::replaceReply(replyWith(text("broken")))); }, false},
      {"a lock with every field at its default", "inode-5-0",
       [&] {
         cluster.addFault(CacheService::kStorage, 2005,
                          CacheFault::replaceReply(replyWith(QvfsxReadBlockletLockProto().encode())));
       },
       true},
  };
  // The same slot is offered in each case, so the differences come from the blocklet id and the
  // reply alone.
  for (const auto& c : cases) {
    if (c.fault) c.fault();
    auto call = std::make_shared<QvfsxCacheRenewReadLockCall>(_engine, text(c.blocklet), slot, userHeader("alice"));
    call->execute();
    EXPECT_EQ(call->isSuccess(), c.ok) << c.name;
    if (c.ok) {
      ASSERT_TRUE(call->getReadLock()) << c.name;
      EXPECT_EQ(call->getReadLock()->getTimestamp(), 0) << c.name;
      continue;
    }
    EXPECT_EQ(call->getErrCode(), 13006) << c.name;
    EXPECT_EQ(*call->getErrMsg(), "Failed to parse renew read lock reply") << c.name;
    // A failed renewal must leave no lock behind, so a caller cannot go on reading with one that
    // was never granted.
    EXPECT_FALSE(call->getReadLock()) << c.name;
  }
}

}  // namespace
}  // namespace cachecalls_test
