/*
 * Checks the cache set record from three sides: turning policy texts into enum values, comparing
 * one set with another, and carrying a set through its encoded bytes and its copy constructor. The
 * comparison and record tests build most of their sets with setAt, which fixes the path to "/p",
 * so that sets differ in name, real path and write policy unless a test changes more. Copies made
 * from an existing set then vary one field at a time.
 */
#include <gtest/gtest.h>

#include "common/qvfsx_cache_set_info.h"
#include "core/qvo_handle_ctx.h"
#include "format/qvfsx_path.h"

namespace {

using SetPtr = std::shared_ptr<QvfsxCacheSetInfo>;

// A null pointer stays a null string pointer instead of becoming an empty text, because the
// conversions report the two differently: "<null>" for the one, nothing after the last space for
// the other.
std::shared_ptr<std::string> setStr(const char* s) { return s ? std::make_shared<std::string>(s) : nullptr; }

// Under the default policy a set is compatible with every row of the comparison table. A test that
// needs an incompatible pair has to pass WRITE_ASYNC or CACHE_ONLY.
SetPtr setAt(const char* name, const char* realPath, QvfsxWritePolicy policy = QvfsxWritePolicy::WRITE_AROUND) {
  auto s = std::make_shared<QvfsxCacheSetInfo>();
  s->setName(setStr(name));
  s->setPath(setStr("/p"));
  s->setRealPath(setStr(realPath));
  s->setWritePolicy(policy);
  return s;
}

TEST(CacheSetNames, ExactNamesConvertAndUnknownOnesAreRefusedNamingTheText) {
  auto ctx = std::make_shared<QvoHandleCtx>();
  // These outputs outlive the successful conversions: the refused ones below write to the same
  // variables through their captures, so the values set here are what the final checks expect to
  // find.
  QvfsxReadPolicy read{};
  EXPECT_TRUE(QvfsxCacheSetInfo::convertReadPolicy(setStr("HIT_ONLY"), read, ctx));
  EXPECT_EQ(read, QvfsxReadPolicy::HIT_ONLY);
  QvfsxWritePolicy write{};
  EXPECT_TRUE(QvfsxCacheSetInfo::convertWritePolicy(setStr("WRITE_ASYNC"), write, ctx));
  EXPECT_EQ(write, QvfsxWritePolicy::WRITE_ASYNC);
  QvfsxCacheStrategy strategy{};
  EXPECT_TRUE(QvfsxCacheSetInfo::convertCacheStrategy(setStr("DHT"), strategy, ctx));
  EXPECT_EQ(strategy, QvfsxCacheStrategy::DHT);
  QvfsxMetaPolicy meta{};
  EXPECT_TRUE(QvfsxCacheSetInfo::convertMetaPolicy(setStr("NEVER"), meta, ctx));
  EXPECT_EQ(meta, QvfsxMetaPolicy::NEVER);
  QvfsxPreadPolicy pread{};
  EXPECT_TRUE(QvfsxCacheSetInfo::convertPreadPolicy(setStr("AS_READ"), pread, ctx));
  EXPECT_EQ(pread, QvfsxPreadPolicy::AS_READ);
  QvfsxEvictPolicy evict{};
  EXPECT_TRUE(QvfsxCacheSetInfo::convertEvictPolicy(setStr("TTL"), evict, ctx));
  EXPECT_EQ(evict, QvfsxEvictPolicy::TTL);
  // One context serves all six conversions, so a single check at the end shows that none of them
  // recorded an error.
  EXPECT_TRUE(ctx->isOk());

  struct Refused {
    std::function<bool(const std::shared_ptr<QvoHandleCtx>&)> convert;
    std::string message;
  };
  // Matching is case-sensitive, so "hit_only", "ttl" and "Lru" are refused. LOCAL_CACHE is a value
  // of the strategy enum, yet its name is not accepted as text.
  const Refused refused[] = {
      {[&](auto& c) { return QvfsxCacheSetInfo::convertReadPolicy(setStr("hit_only"), read, c); },
       "Invalid argument: unknown read policy hit_only"},
      {[&](auto& c) { return QvfsxCacheSetInfo::convertWritePolicy(setStr(""), write, c); },
       "Invalid argument: unknown write policy "},
      {[&](auto& c) { return QvfsxCacheSetInfo::convertWritePolicy(nullptr, write, c); },
       "Invalid argument: unknown write policy <null>"},
      {[&](auto& c) { return QvfsxCacheSetInfo::convertCacheStrategy(setStr("LOCAL_CACHE"), strategy, c); },
       "Invalid argument: unknown cache strategy LOCAL_CACHE"},
      {[&](auto& c) { return QvfsxCacheSetInfo::convertMetaPolicy(setStr("ttl"), meta, c); },
       "Invalid argument: unknown meta policy ttl"},
      {[&](auto& c) { return QvfsxCacheSetInfo::convertPreadPolicy(setStr("x"), pread, c); },
       "Invalid argument: unknown pread policy x"},
      {[&](auto& c) { return QvfsxCacheSetInfo::convertEvictPolicy(setStr("Lru"), evict, c); },
       "Invalid argument: unknown evict policy Lru"},
  };
  for (const auto& r : refused) {
    // A new context for each row keeps the code and message of an earlier refusal from satisfying
    // a later one.
    auto c = std::make_shared<QvoHandleCtx>();
    EXPECT_FALSE(r.convert(c));
    EXPECT_EQ(c->getErrCode(), 14120);
    EXPECT_EQ(*c->getErrMsg(), r.message);
  }
  // Refusals leave the outputs as they were.
  EXPECT_EQ(write, QvfsxWritePolicy::WRITE_ASYNC);
  EXPECT_EQ(read, QvfsxReadPolicy::HIT_ONLY);
}

TEST(CacheSetCompare, EqualsConflictAndCompatibleTable) {
  auto base = setAt("a", "/data");
  struct Row {
    const char* what;
    SetPtr other;
    bool equals, conflict, compatible;
  };
  // The three copies start from base so that each differs from it in exactly one field, which
  // shows whether that field counts in equals.
  auto disabled = std::make_shared<QvfsxCacheSetInfo>(base);
  disabled->setDisabled(true);
  auto ttl = std::make_shared<QvfsxCacheSetInfo>(base);
  ttl->setMetaPolicyTTL(61);
  auto threshold = std::make_shared<QvfsxCacheSetInfo>(base);
  threshold->setPreadThreshold(0.5f);
  // Real paths conflict when one is a plain text prefix of the other, not only when it is a parent
  // directory: "/data2" and "/dat" both conflict with "/data". A shared name conflicts wherever
  // the paths lie. A null name, real path or set matches nothing.
  const Row rows[] = {
      {"itself", base, true, true, true},
      {"only disabled differs", disabled, true, true, true},
      {"ttl differs", ttl, false, true, true},
      {"threshold differs", threshold, false, true, true},
      {"/data2", setAt("b", "/data2"), false, true, true},
      {"/data/x", setAt("b", "/data/x"), false, true, true},
      {"/dat", setAt("b", "/dat"), false, true, true},
      {"/other", setAt("b", "/other"), false, false, true},
      {"same name elsewhere", setAt("a", "/other"), false, true, true},
      {"null name", setAt(nullptr, "/other"), false, false, true},
      {"no real path", setAt("b", nullptr), false, false, true},
      {"null", nullptr, false, false, true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(base->equals(r.other), r.equals) << r.what;
    EXPECT_EQ(base->conflict(r.other), r.conflict) << r.what;
    EXPECT_EQ(base->compatible(r.other), r.compatible) << r.what;
  }
  // Two null names are equal to each other, but null is not equal to a name.
  EXPECT_TRUE(setAt(nullptr, "/x")->equals(setAt(nullptr, "/x")));
  EXPECT_FALSE(setAt(nullptr, "/x")->equals(setAt("n", "/x")));
  // With a local write policy the set no longer tolerates the unrelated "b" at "/other", a pair
  // that passes in the table above.
  for (auto policy : {QvfsxWritePolicy::WRITE_ASYNC, QvfsxWritePolicy::CACHE_ONLY}) {
    auto local = setAt("a", "/data", policy);
    EXPECT_TRUE(local->isLocalWrite());
    EXPECT_FALSE(local->compatible(setAt("b", "/other")));
    // The copy is another object, so being compatible with it depends on equal contents and not on
    // the same pointer.
    EXPECT_TRUE(local->compatible(std::make_shared<QvfsxCacheSetInfo>(local)));
  }
  auto through = setAt("a", "/data", QvfsxWritePolicy::WRITE_THROUGH);
  EXPECT_FALSE(through->isLocalWrite());
  EXPECT_TRUE(through->compatible(setAt("b", "/other")));
}

TEST(CacheSetRecord, DefaultsTableRoundTripAndCopy) {
  // The constructor's defaults of 60 and 1 differ from what a decoded table gives for absent
  // fields, which is 0, as the sparse record below shows.
  QvfsxCacheSetInfo fresh;
  EXPECT_EQ(fresh.getMetaPolicyTTL(), 60);
  EXPECT_EQ(fresh.getEvictTtlSecond(), 60);
  EXPECT_EQ(fresh.getReadCacheReplica(), 1);
  EXPECT_EQ(fresh.getWriteCacheReplica(), 1);
  EXPECT_EQ(QvfsxCacheSetInfo::localCacheSetInfo->getCacheStrategy(), QvfsxCacheStrategy::LOCAL_CACHE);

  auto full = setAt("n", "vos://b/x", QvfsxWritePolicy::CACHE_ONLY);
  full->setCacheStrategy(QvfsxCacheStrategy::DHT);
  full->setMetaPolicy(QvfsxMetaPolicy::TTL);
  // Zero is the telling value here: a decode that kept the constructor's 60 when the field reads
  // as zero would fail the check on the way back.
  full->setMetaPolicyTTL(0);
  full->setReadPolicy(QvfsxReadPolicy::P2P);
  full->setPreadPolicy(QvfsxPreadPolicy::NONE);
  full->setPreadThreshold(0.25f);
  full->setEvictPolicy(QvfsxEvictPolicy::TTL);
  full->setEvictTtlSecond(7);
  full->setReadCacheReplica(3);
  full->setWriteCacheReplica(2);
  full->setDisabled(true);
  auto back = QvfsxCacheSetInfo::decode(full->encode());
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(back->equals(full));
  EXPECT_EQ(back->getMetaPolicyTTL(), 0);
  // Checked apart from equals, which ignores the disabled flag.
  EXPECT_TRUE(back->isDisabled());
  // The TTL counts in equals, so the default 60 has to travel in the bytes. Left out, it would
  // come back as 0 and the two sets would differ.
  auto freshBack = QvfsxCacheSetInfo::decode(std::make_shared<QvfsxCacheSetInfo>()->encode());
  ASSERT_NE(freshBack, nullptr);
  EXPECT_TRUE(freshBack->equals(std::make_shared<QvfsxCacheSetInfo>()));

  auto bare = std::make_shared<QvfsxCacheSetProto>();
  bare->setName(setStr("bare"));
  auto sparse = QvfsxCacheSetInfo::decode(bare->encode());
  ASSERT_NE(sparse, nullptr);
  EXPECT_EQ(sparse->getMetaPolicyTTL(), 0);  // absent fields read as the table's defaults
  EXPECT_EQ(sparse->getReadCacheReplica(), 0);
  // Empty and null input give no record at all, so a caller must test the result before using it.
  EXPECT_EQ(QvfsxCacheSetInfo::decode(setStr("")), nullptr);
  EXPECT_EQ(QvfsxCacheSetInfo::decode(nullptr), nullptr);

  // Set only so that the copy can be seen to leave it behind. The copy constructor carries the
  // stored fields but not this path object.
  full->setFsxPath(std::make_shared<QvfsxPath>(full->getRealPath()));
  QvfsxCacheSetInfo copy(full);
  EXPECT_EQ(copy.getFsxPath(), nullptr);
  // Compares the pointers, so the copy shares the name string with its source, and a change made
  // inside that string would show in both.
  EXPECT_EQ(copy.getName(), full->getName());
  EXPECT_TRUE(copy.isDisabled());
}

}  // namespace
