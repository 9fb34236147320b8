// Setting up the data-lake store: what init refuses, and the option map the SDK store receives.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "ccapi/common/qvfs_store_config.h"
#include "lakestore_fixture.h"
#include "testing/fake_http_server.h"

namespace lakefs {
namespace {

using Options = std::map<std::string, std::string>;

// A credential provider answering the store's keys as JSON.
class LakeSetupTest : public LakeFixture {
 protected:
  LakeSetupTest() {
    ns.addKey({"AKP", "SKP", "TKP", std::nullopt});
    for (const char* method : {"GET", "POST"}) {
      creds.route(method, "/creds", [](const qvo::testing::FakeHttpRequest&) {
        return qvo::testing::FakeHttpResponse::text(200, R"({"AccessKeyId":"AKP","AccessKeySecret":"SKP","SecurityToken":"TKP"})");
      });
    }
  }
  std::string credsUrl() const { return creds.baseUrl() + "/creds"; }

  qvo::testing::FakeHttpServer creds;
};

// Each row: the root, settings changed from the fixture's (an empty value removes the key), the
// code init leaves and, past its own checks, entries of the SDK option map (nullopt: absent).
// kSdk: the SDK store's initialisation decides; its options cannot reach the fake (a virtual-host
// name on the loopback address, or the URL's own host) and the row pins the map only.
TEST_F(LakeSetupTest, InitTable) {
  const std::string address = ns.address(0);
  constexpr int kSdk = -1;
  struct Row {
    std::string name;
    std::string root;
    Settings changes;
    int code;
    std::string message;
    std::map<std::string, std::optional<std::string>> expect;
  };
  const std::vector<Row> rows = {
      // The root is checked before any setting: no endpoint at all still gives 14112.
      {"invalid root", "wyke://", {{"vozedevo.wyke.endpoint", ""}}, 14112,
       "Init QvfsxWykeFileStore failed due to invalid path.", {}},
      {"no endpoint", "wyke://ns1", {{"vozedevo.wyke.endpoint", ""}}, 11001,
       "Can not get endpoint info from configuration.", {}},
      {"endpoint of the url", "wyke://ns1." + address, {{"vozedevo.wyke.endpoint", ""}}, kSdk, "",
       {{"fs.wyke.endpoint", address}}},
      {"url endpoint beats the setting", "wyke://ns1." + address, {{"vozedevo.wyke.endpoint", "10.0.0.1:1"}}, kSdk, "",
       {{"fs.wyke.endpoint", address}}},
      {"sld yes is off", "wyke://ns1", {{"vozedevo.wyke.second.level.domain.enable", "yes"}}, kSdk, "",
       {{"fs.wyke.second.level.domain.enable", "0"}}},
      {"sld True is on", "wyke://ns1", {{"vozedevo.wyke.second.level.domain.enable", "True"}}, 0, "",
       {{"fs.wyke.second.level.domain.enable", "1"}}},
      {"sld absent is off", "wyke://ns1", {{"vozedevo.wyke.second.level.domain.enable", ""}}, kSdk, "",
       {{"fs.wyke.second.level.domain.enable", "0"}}},
      {"combine mode default", "wyke://ns1", {}, 0, "", {{"fs.wyke.checksum.combine.mode", "COMPOSITE_CRC"}}},
      {"combine mode passed on", "wyke://ns1", {{"vozedevo.wyke.checksum.combine.mode", "MD5MD5CRC"}}, 0, "",
       {{"fs.wyke.checksum.combine.mode", "MD5MD5CRC"}}},
      {"empty keys, provider endpoint", "wyke://ns1",
       {{"vozedevo.wyke.accessKeyId", ""},
        {"vozedevo.wyke.accessKeySecret", ""},
        {"vozedevo.wyke.provider.endpoint", credsUrl()}},
       0,
       "",
       {{"fs.wyke.accessKeyId", std::nullopt},
        {"fs.wyke.accessKeySecret", std::nullopt},
        {"fs.wyke.provider.endpoint", credsUrl()},
        {"fs.wyke.provider.format", "JSON"}}},
      // A bucket-level key reaches the SDK store under its bucket too. The map carries the
      // "vozedevo." endpoint; the endpoint lookup (family "zidarizivi." first) replaces it.
      {"bucket keys", "wyke://ns1",
       {{"vozedevo.wyke.bucket.ns1.accessKeyId", "AKB"}, {"zidarizivi.wyke.endpoint", "10.0.0.2:2"}}, kSdk, "",
       {{"fs.wyke.accessKeyId", "AKB"}, {"fs.wyke.bucket.ns1.accessKeyId", "AKB"}, {"fs.wyke.endpoint", "10.0.0.2:2"}}},
      // A flagged object-store bucket is configured under "fs.vos.".
      {"vos scheme", "vos://ns1",
       {{"vozedevo.vos.endpoint", address},
        {"vozedevo.vos.accessKeyId", "AK"},
        {"vozedevo.vos.accessKeySecret", "SK"},
        {"vozedevo.vos.https.enable", "false"},
        {"vozedevo.vos.second.level.domain.enable", "1"},
        {"vozedevo.vos.data.endpoint", objects->endpoint()}},
       0,
       "",
       {{"fs.vos.endpoint", address}, {"fs.vos.second.level.domain.enable", "1"}, {"fs.wyke.endpoint", std::nullopt}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Settings kv = settings();
    for (const auto& [k, v] : row.changes) {
      if (v.empty()) {
        kv.erase(k);
      } else {
        kv[k] = v;
      }
    }
    Ctx ctx = std::make_shared<QvoHandleCtx>(14120, "stale");
    auto store = initStore(row.root, kv, ctx);
    if (row.code == kSdk) {
      EXPECT_NE(lakeCode(ctx), 11001) << lakeMsg(ctx);
      EXPECT_NE(lakeCode(ctx), 14112) << lakeMsg(ctx);
    } else {
      EXPECT_EQ(lakeCode(ctx), row.code) << lakeMsg(ctx);
    }
    if (row.code > 0) {
      EXPECT_EQ(lakeMsg(ctx), row.message);
      EXPECT_EQ(store->getStoreConfig(), nullptr);
      continue;
    }
    ASSERT_NE(store->getStoreConfig(), nullptr);
    const auto& all = store->getStoreConfig()->getAll();
    for (const auto& [key, value] : row.expect) {
      auto it = all.find(key);
      if (!value) {
        EXPECT_EQ(it, all.end()) << key;
      } else {
        ASSERT_NE(it, all.end()) << key;
        EXPECT_EQ(it->second, *value) << key;
      }
    }
  }
}

// The whole option map for the fixture's settings plus shared keys: the scheme's keys and the
// shared ".qvo." keys re-keyed under "fs", other schemes' keys dropped, the six keys of the
// store set last.
TEST_F(LakeSetupTest, OptionMapEntryByEntry) {
  Settings kv = settings();
  kv["zidarizivi.qvo.retry.count"] = "7";
  kv["vozedevo.vos.endpoint"] = "other:1";
  kv["vozedevo.wyke.checksum.combine.mode"] = "MD5MD5CRC";
  kv["vozedevo.wyke.provider.endpoint"] = credsUrl();
  Ctx ctx = std::make_shared<QvoHandleCtx>();
  auto store = initStore("wyke://ns1", kv, ctx);
  ASSERT_EQ(lakeCode(ctx), 0) << lakeMsg(ctx);
  const std::string address = ns.address(0);
  const Options expected = {
      {"fs.qvo.metrics.level", "0"},
      {"fs.qvo.retry.count", "7"},
      {"fs.wyke.accessKeyId", "AK"},
      {"fs.wyke.accessKeySecret", "SK"},
      {"fs.wyke.checksum.combine.mode", "MD5MD5CRC"},
      {"fs.wyke.data.endpoint", objects->endpoint()},
      {"fs.wyke.download.async.enable", "false"},
      {"fs.wyke.endpoint", address},
      {"fs.wyke.https.enable", "false"},
      {"fs.wyke.provider.endpoint", credsUrl()},
      {"fs.wyke.provider.format", "JSON"},
      {"fs.wyke.retry.count", "1"},
      {"fs.wyke.retry.interval.millisecond", "1"},
      {"fs.wyke.second.level.domain.enable", "1"},
      {"fs.wyke.tmp.data.cleaner.enable", "false"},
      {"fs.wyke.upload.async.enable", "false"},
  };
  const auto& all = store->getStoreConfig()->getAll();
  EXPECT_EQ(Options(all.begin(), all.end()), expected);
}

// A failed SDK initialisation (the namespace service does not answer): its code plus 10000, and
// no operation group, so every later operation is refused without a request.
TEST_F(LakeSetupTest, FailedSdkInitLeavesNoOperations) {
  Settings kv = settings();
  kv["vozedevo.wyke.endpoint"] = "127.0.0.1:1";
  Ctx ctx = std::make_shared<QvoHandleCtx>();
  auto store = initStore("wyke://ns1", kv, ctx);
  EXPECT_EQ(lakeCode(ctx), 13005) << lakeMsg(ctx);
  EXPECT_EQ(lakeMsg(ctx).rfind("Caused by error 30005", 0), 0u) << lakeMsg(ctx);
  ns.clearLog();
  Ctx op = std::make_shared<QvoHandleCtx>();
  store->mkdirs(op, lakePath("/x"), std::make_shared<MkdirOptions>());
  EXPECT_EQ(lakeCode(op), 13008);
  QvfsxFileStore::InputStreamPtr in;
  store->open(op, lakePath("/d/empty"), in, nullptr);
  EXPECT_EQ(lakeCode(op), 13008);
  EXPECT_EQ(in, nullptr);
  EXPECT_TRUE(sent().empty());
}

// The capability, support and completeness queries.
TEST_F(LakeSetupTest, QueriesAndCleanup) {
  auto store = readyStore();
  Ctx ctx = std::make_shared<QvoHandleCtx>(14120, "earlier");
  bool object = true;
  store->isObject(ctx, object);
  EXPECT_FALSE(object);
  EXPECT_EQ(lakeCode(ctx), 14120);  // untouched
  EXPECT_TRUE(store->supportTruncate());

  Ctx before = ctx;
  store->cleanup(ctx);
  EXPECT_NE(ctx, before);
  EXPECT_EQ(lakeCode(ctx), 0);
  EXPECT_EQ(lakeCode(before), 14120);

  struct Row {
    std::optional<QvfsxFileletType> type;  // nullopt: no inode
    int64_t mtime, atime;
    bool incomplete;
  };
  for (const Row& r : std::vector<Row>{{std::nullopt, 0, 0, true},
                                       {QvfsxFileletType::Directory, 5, 0, false},
                                       {QvfsxFileletType::File, 5, 0, true},
                                       {QvfsxFileletType::File, 5, 6, false},
                                       {QvfsxFileletType::Symlink, 0, 6, true},
                                       {QvfsxFileletType::Symlink, 5, 0, false}}) {
    std::shared_ptr<QvfsxInodeInfo> inode;
    if (r.type) {
      inode = std::make_shared<QvfsxInodeInfo>();
      inode->setType(*r.type);
      inode->setMtime(r.mtime);
      inode->setAtime(r.atime);
    }
    EXPECT_EQ(store->isIncomplete(inode), r.incomplete) << static_cast<int>(r.type.value_or(QvfsxFileletType::Unknown))
                                                        << " " << r.mtime << " " << r.atime;
  }
}

}  // namespace
}  // namespace lakefs
