#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/qvfsx_cache_set_manager.h"
#include "core/qvo_handle_ctx.h"
#include "format/qvfsx_path.h"

namespace {

using SetPtr = std::shared_ptr<QvfsxCacheSetInfo>;

std::shared_ptr<std::string> mgrStr(const char* s) { return s ? std::make_shared<std::string>(s) : nullptr; }
std::shared_ptr<QvfsxPath> mgrPath(const char* s) { return std::make_shared<QvfsxPath>(mgrStr(s)); }

SetPtr fixtureSet(const char* name, const char* realPath, QvfsxWritePolicy policy = QvfsxWritePolicy::WRITE_AROUND,
                  QvfsxCacheStrategy strategy = QvfsxCacheStrategy::DISTRIBUTED, bool disabled = false) {
  auto s = std::make_shared<QvfsxCacheSetInfo>(strategy);
  s->setName(mgrStr(name));
  s->setRealPath(mgrStr(realPath));
  s->setWritePolicy(policy);
  s->setDisabled(disabled);
  return s;
}

// default, s1, a CACHE_ONLY set, a DHT set, a WRITE_ASYNC set, a disabled WRITE_AROUND set and a
// plain set alone in its bucket.
std::shared_ptr<QvfsxCacheSetManager::SetList> fixtureSets(bool withDefault) {
  auto sets = std::make_shared<QvfsxCacheSetManager::SetList>(QvfsxCacheSetManager::SetList{
      fixtureSet("s1", "vos://bk1/data"),
      fixtureSet("co", "vos://bk1/c", QvfsxWritePolicy::CACHE_ONLY),
      fixtureSet("dht", "vos://bk2/dht", QvfsxWritePolicy::WRITE_AROUND, QvfsxCacheStrategy::DHT),
      fixtureSet("wa", "vos://bk2/wa", QvfsxWritePolicy::WRITE_ASYNC),
      fixtureSet("off", "vos://bk3/off", QvfsxWritePolicy::WRITE_AROUND, QvfsxCacheStrategy::DISTRIBUTED, true),
      fixtureSet("s5", "vos://bk5/in"),
  });
  if (withDefault) {
    sets->push_back(fixtureSet("default", "vos://bk0/"));
  }
  return sets;
}

enum class Op { Get, Check, Cache, Uncache, Remove, RemoveR, List, ListR, Rename };

struct ManagerCase {
  Op op;
  const char* path;
  const char* dst;  // rename only
  bool withDefault;
  const char* set;  // expected set name; "" for none
  int32_t code;
  const char* message;
};

constexpr const char* kNone = "No cache set available";
constexpr const char* kCacheMsg = "Cache set unsupport: WRITE_ASYNC or CACHE_ONLY policy does not support this command";
constexpr const char* kUncacheMsg =
    "Cache set unsupport: WRITE_ASYNC or CACHE_ONLY or DHT policy does not support this command";
constexpr const char* kOwnSetMsg =
    "Cache set unsupport: src path is under cache set with CACHE_ONLY or WRITE_ASYNC policy, which can only be "
    "renamed within its own cache set";
constexpr const char* kSrcCoMsg =
    "Cache set unsupport: the src path contains CACHE_ONLY or WRITE_ASYNC policy cache set co, which does not "
    "support rename";
constexpr const char* kDstCoMsg =
    "Cache set unsupport: the dst path contains CACHE_ONLY or WRITE_ASYNC policy cache set co, which does not "
    "support rename";

const ManagerCase kManagerCases[] = {
    // Matching: whole components, scheme and bucket compared, endpoint not.
    {Op::Get, "vos://bk1/data/x", nullptr, true, "s1", 0, ""},
    {Op::Get, "vos://bk1/data", nullptr, false, "s1", 0, ""},
    {Op::Get, "vos://bk1/data/", nullptr, false, "s1", 0, ""},
    {Op::Get, "vos://bk1/database", nullptr, true, "default", 0, ""},
    {Op::Get, "vos://bk1/database", nullptr, false, "", 0, ""},
    {Op::Get, "vos://bk2/x", nullptr, true, "default", 0, ""},
    {Op::Get, "s3://bk1/data/x", nullptr, true, "default", 0, ""},
    {Op::Get, "vos://bk1.ep-b/data/x", nullptr, false, "s1", 0, ""},
    {Op::Get, "vos://bk0/x", nullptr, false, "", 0, ""},
    {Op::Get, "vos:///bk1/data", nullptr, false, "", 0, ""},
    {Op::Get, "vos://bk3/off/a", nullptr, false, "off", 0, ""},
    // The plain check: effectiveness.
    {Op::Check, "vos://bk1/data/x", nullptr, false, "s1", 0, ""},
    {Op::Check, "vos://bk1/database", nullptr, true, "default", 0, ""},
    {Op::Check, "vos://bk1/database", nullptr, false, "", 11007, kNone},
    {Op::Check, "vos://bk3/off/a", nullptr, true, "", 11007, kNone},
    {Op::Check, "vos://bk1/c/a", nullptr, false, "co", 0, ""},
    // Cache and uncache.
    {Op::Cache, "vos://bk1/data/x", nullptr, false, "s1", 0, ""},
    {Op::Cache, "vos://bk2/wa/a", nullptr, false, "", 13005, kCacheMsg},
    {Op::Cache, "vos://bk1/c/a", nullptr, true, "", 13005, kCacheMsg},
    {Op::Cache, "vos://bk2/dht/a", nullptr, false, "dht", 0, ""},
    {Op::Cache, "vos://bk3/off/a", nullptr, true, "", 13005, kNone},
    {Op::Cache, "vos://bk9/a", nullptr, false, "", 13005, kNone},
    {Op::Uncache, "vos://bk1/data/x", nullptr, false, "s1", 0, ""},
    {Op::Uncache, "vos://bk2/dht/a", nullptr, false, "", 13005, kUncacheMsg},
    {Op::Uncache, "vos://bk2/wa/a", nullptr, false, "", 13005, kUncacheMsg},
    {Op::Uncache, "vos://bk3/off/a", nullptr, false, "", 13005, kNone},
    {Op::Uncache, "vos://bk9/a", nullptr, true, "default", 0, ""},
    // Remove.
    {Op::Remove, "vos://bk1/data/x", nullptr, false, "s1", 0, ""},
    {Op::Remove, "vos://bk1/data/x", nullptr, true, "s1", 0, ""},
    {Op::Remove, "vos://bk3/off/a", nullptr, false, "", 11007, kNone},
    {Op::Remove, "vos://bk3/off/a", nullptr, true, "default", 0, ""},
    {Op::Remove, "vos://bk2/", nullptr, false, "", 11007, kNone},
    {Op::RemoveR, "vos://bk2/", nullptr, false, "", 0, ""},
    {Op::RemoveR, "vos://bk2/", nullptr, true, "default", 0, ""},
    {Op::RemoveR, "vos://bk1/data/x", nullptr, false, "s1", 0, ""},
    {Op::RemoveR, "vos://bk3/", nullptr, false, "", 11007, kNone},
    // List.
    {Op::List, "vos://bk1/data/x", nullptr, false, "s1", 0, ""},
    {Op::List, "vos://bk2/", nullptr, false, "", 11007, kNone},
    {Op::ListR, "vos://bk2/", nullptr, false, "wa", 0, ""},
    {Op::List, "vos://bk5/", nullptr, false, "", 11007, kNone},
    {Op::ListR, "vos://bk5/", nullptr, false, "", 11007, kNone},
    {Op::ListR, "vos://bk5/", nullptr, true, "default", 0, ""},
    {Op::ListR, "vos://bk3/", nullptr, false, "", 11007, kNone},
    // Rename.
    {Op::Rename, "vos://bk1/c/a", "vos://bk1/c/b", false, "", 0, ""},
    {Op::Rename, "vos://bk1/c/a", "vos://bk1/d/a", true, "", 13005, kOwnSetMsg},
    {Op::Rename, "vos://bk1/c", "vos://bk1/x", false, "", 13005, kSrcCoMsg},
    {Op::Rename, "vos://bk1/", "vos://bk9/x", true, "", 13005, kSrcCoMsg},
    {Op::Rename, "vos://bk1/data/x", "vos://bk1/c/x", false, "", 0, ""},
    {Op::Rename, "vos://bk1/data/x", "vos://bk1/c", false, "", 13005, kDstCoMsg},
    {Op::Rename, "vos://bk1/data/x", "vos://bk1/", false, "", 13005, kDstCoMsg},
    {Op::Rename, "vos://bk8/a", "vos://bk8/b", false, "", 11007, kNone},
    {Op::Rename, "vos://bk8/a", "vos://bk8/b", true, "", 0, ""},
    {Op::Rename, "vos://bk3/off/a", "vos://bk3/off/b", false, "", 11007, kNone},
    {Op::Rename, "vos://bk1/data/a", "vos://bk8/b", false, "", 0, ""},
};

SetPtr runCase(QvfsxCacheSetManager& m, const ManagerCase& c, const std::shared_ptr<QvoHandleCtx>& ctx) {
  auto path = mgrPath(c.path);
  switch (c.op) {
    case Op::Get:
      return m.getCacheSet(mgrStr(c.path));
    case Op::Check:
      return m.checkCacheSet(ctx, path);
    case Op::Cache:
      return m.checkCacheSet4Cache(ctx, path);
    case Op::Uncache:
      return m.checkCacheSet4Uncache(ctx, path);
    case Op::Remove:
      return m.checkCacheSet4Remove(ctx, path, false);
    case Op::RemoveR:
      return m.checkCacheSet4Remove(ctx, path, true);
    case Op::List:
      return m.checkCacheSet4List(ctx, path, false);
    case Op::ListR:
      return m.checkCacheSet4List(ctx, path, true);
    case Op::Rename:
      m.checkCacheSet4Rename(ctx, path, mgrPath(c.dst));
      return nullptr;
  }
  return nullptr;
}

class ManagerTable : public ::testing::TestWithParam<ManagerCase> {};

TEST_P(ManagerTable, SetCodeAndMessage) {
  const ManagerCase& c = GetParam();
  QvfsxCacheSetManager m;
  m.refreshCacheSet(nullptr, fixtureSets(c.withDefault));
  auto ctx = std::make_shared<QvoHandleCtx>();
  auto set = runCase(m, c, ctx);
  EXPECT_EQ(set ? *set->getName() : std::string(), c.set);
  EXPECT_EQ(ctx->getErrCode(), c.code);
  if (c.code != 0) {
    ASSERT_NE(ctx->getErrMsg(), nullptr);
    EXPECT_EQ(*ctx->getErrMsg(), c.message);
  }
}

void PrintTo(const ManagerCase& c, std::ostream* os) {
  *os << static_cast<int>(c.op) << " " << c.path << (c.dst ? std::string(" -> ") + c.dst : "")
      << (c.withDefault ? " with default" : " without default");
}

INSTANTIATE_TEST_SUITE_P(Fixture, ManagerTable, ::testing::ValuesIn(kManagerCases));

TEST(ManagerLocalCache, EveryLookupAnswersTheLocalSetWhileChecksOnTheTableGoOn) {
  QvfsxCacheSetManager m;
  m.refreshCacheSet(nullptr, fixtureSets(false));
  m.setLocalCache(true);
  for (const char* p : {"vos://bk1/data/x", "vos://nowhere/x", "abc://h/x"}) {
    EXPECT_EQ(m.getCacheSet(mgrStr(p)), QvfsxCacheSetInfo::localCacheSetInfo) << p;
    auto ctx = std::make_shared<QvoHandleCtx>();
    EXPECT_EQ(m.checkCacheSet(ctx, mgrPath(p)), QvfsxCacheSetInfo::localCacheSetInfo);
    EXPECT_TRUE(ctx->isOk());
  }
  EXPECT_EQ(m.getCacheSet(std::shared_ptr<std::string>()), nullptr);
  auto ctx = std::make_shared<QvoHandleCtx>();
  m.checkCacheSet4Rename(ctx, mgrPath("vos://bk1/c"), mgrPath("vos://bk1/x"));
  EXPECT_EQ(ctx->getErrCode(), 13005);
}

std::shared_ptr<QvfsxCacheSetListProto> protoList(const std::vector<SetPtr>& sets) {
  auto list = std::make_shared<QvfsxCacheSetListProto>();
  auto items = std::make_shared<std::vector<std::shared_ptr<QvfsxCacheSetProto>>>();
  for (const auto& s : sets) {
    items->push_back(s->toProto());
  }
  list->setStatuses(items);
  return QvfsxCacheSetListProto::fromData(list->encode());
}

TEST(ManagerRefresh, ReceivedListsReplaceTheTable) {
  QvfsxCacheSetManager m;
  auto first = fixtureSet("dup", "vos://bk1/a");
  auto second = fixtureSet("dup", "vos://bk1/b", QvfsxWritePolicy::WRITE_THROUGH);
  auto off = fixtureSet("off", "vos://bk3/off", QvfsxWritePolicy::WRITE_AROUND, QvfsxCacheStrategy::DISTRIBUTED, true);
  m.refreshCacheSetProto(nullptr, protoList({first, second, off}));
  auto listed = m.listCacheSet();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(*m.getCacheSet(mgrStr("vos://bk1/b/x"))->getRealPath(), "vos://bk1/b");
  EXPECT_EQ(m.getCacheSet(mgrStr("vos://bk1/a/x")), nullptr);
  auto received = m.getCacheSet(mgrStr("vos://bk3/off/x"));
  ASSERT_NE(received, nullptr);
  EXPECT_TRUE(received->isDisabled());
  EXPECT_EQ(m.listCacheSetProto()->size(), 2u);

  m.refreshCacheSetProto(nullptr, protoList({}));
  EXPECT_TRUE(m.listCacheSet()->empty());
  m.refreshCacheSet(nullptr, fixtureSets(true));
  EXPECT_EQ(m.listCacheSet()->size(), 7u);
  m.refreshCacheSetProto(nullptr, nullptr);
  EXPECT_TRUE(m.listCacheSet()->empty());
  m.refreshCacheSet(nullptr, fixtureSets(false));
  m.refreshCacheSet(nullptr, nullptr);
  EXPECT_TRUE(m.listCacheSet()->empty());
}

// A set the service disabled stays disabled after a refresh: it serves no path unless it writes
// locally (WRITE_ASYNC, CACHE_ONLY), which a disabled set still must.
TEST(MendManagerRefresh, DisabledSetsStayIneffective) {
  QvfsxCacheSetManager m;
  auto around = fixtureSet("around", "vos://bk3/off", QvfsxWritePolicy::WRITE_AROUND, QvfsxCacheStrategy::DISTRIBUTED, true);
  auto local = fixtureSet("local", "vos://bk4/off", QvfsxWritePolicy::CACHE_ONLY, QvfsxCacheStrategy::DISTRIBUTED, true);
  m.refreshCacheSetProto(nullptr, protoList({around, local}));
  EXPECT_FALSE(QvfsxCacheSetManager::isEffective(m.getCacheSet(mgrStr("vos://bk3/off/x"))));
  EXPECT_TRUE(QvfsxCacheSetManager::isEffective(m.getCacheSet(mgrStr("vos://bk4/off/x"))));
}

// Lookups on eight threads while the table is replaced (run it under ThreadSanitizer): every
// answer is one of the two tables' sets, never a torn one.
TEST(ManagerRefresh, LookupsOnEightThreadsWhileTheTableIsRefreshed) {
  QvfsxCacheSetManager m;
  const auto a = protoList({fixtureSet("s1", "vos://bk1/data"), fixtureSet("default", "vos://bk0/")});
  const auto b = protoList({fixtureSet("s1b", "vos://bk1/data", QvfsxWritePolicy::WRITE_THROUGH)});
  m.refreshCacheSetProto(nullptr, a);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<int> refreshes{0};
  std::thread refresher([&] {
    for (int i = 0; !stop.load(); ++i) {
      m.refreshCacheSetProto(nullptr, i % 2 ? a : b);
      ++refreshes;
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 8; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        auto set = m.getCacheSet(mgrStr("vos://bk1/data/x"));
        if (!set || (*set->getName() != "s1" && *set->getName() != "s1b")) {
          ++bad;
        }
        auto ctx = std::make_shared<QvoHandleCtx>();
        m.checkCacheSet4Rename(ctx, mgrPath("vos://bk1/data/x"), mgrPath("vos://bk1/data/y"));
        if (!ctx->isOk()) {
          ++bad;
        }
        (void)m.listCacheSetProto();
      }
    });
  }
  for (auto& t : readers) {
    t.join();
  }
  stop = true;
  refresher.join();
  EXPECT_GT(refreshes.load(), 0);
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
