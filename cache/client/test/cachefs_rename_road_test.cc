// The road tables of the rename, delete-meta and cache-set refresh calls over every cache set of
// the road world: whatever the strategy, policies or magic path, a rename and a delete-meta go to
// the namespace alone (never to the backend), and a refresh carries the set its file names or,
// for a strategy without a name, is refused with nothing sent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cachefs_road_table.h"
#include "call/qvfsx_delete_meta_call.h"
#include "call/qvfsx_refresh_cache_set_call.h"
#include "call/qvfsx_rename_call.h"

namespace cachefs_rename_road_test {

using cachefs_road::Backend;
using cachefs_road::RoadOutcome;
using cachefs_road::RoadRow;
using cachefs_road::RoadWorld;
using cachefs::str;
using Fields = std::map<std::string, std::string>;

const char* kStrategyNames[] = {"DISTRIBUTED", "DHT", "LOCAL", "", "", "", "", "SEVEN"};
const char* kMetaNames[] = {"ALWAYS", "ONCE", "NEVER", "TTL"};
const char* kWriteNames[] = {"WRITE_AROUND", "WRITE_THROUGH", "WRITE_ASYNC", "CACHE_ONLY"};

class CacheFsRenameRoadTest : public ::testing::TestWithParam<RoadRow> {
 protected:
  static RoadWorld& world() { return RoadWorld::get(); }
  static const char* backendName(Backend b) { return b == Backend::kObject ? "object" : "local"; }
};

TEST_P(CacheFsRenameRoadTest, RenameGoesToTheNamespaceAlone) {
  const RoadRow row = GetParam();
  for (Backend b : {Backend::kObject, Backend::kLocal}) {
    const std::string src = world().dir(row, b) + "/f";
    const std::string dst = world().dir(row, b) + "/g";
    world().fake.ns.putFile(world().converted(src));
    bool result = false;
    const RoadOutcome o = world().run([&](const auto& ctx) {
      auto call = std::make_shared<QvfsxRenameCall>();
      call->setSrcPath(str(src));
      call->setDstPath(str(dst));
      call->setAtomicRename(true);
      call->setPrefixMove(true);
      call->setBatchSize(8);
      call->execute(ctx);
      result = call->getResult();
    });
    EXPECT_EQ(o.code, 0) << backendName(b) << ": " << o.message;
    EXPECT_TRUE(result) << backendName(b);
    EXPECT_EQ(o.nsMethods(), std::vector<int>{3003}) << backendName(b);
    EXPECT_TRUE(o.backend.empty()) << backendName(b);
    if (o.ns.size() == 1) {
      EXPECT_EQ(o.ns[0].fields, (Fields{{"srcPath", world().converted(src)}, {"dstPath", world().converted(dst)}}))
          << backendName(b);
    }
    EXPECT_TRUE(world().fake.ns.filelet(world().converted(dst))) << backendName(b);
  }
}

TEST_P(CacheFsRenameRoadTest, DeleteMetaGoesToTheNamespaceAlone) {
  const RoadRow row = GetParam();
  for (Backend b : {Backend::kObject, Backend::kLocal}) {
    const std::string path = world().dir(row, b) + "/m";
    world().fake.ns.putFile(world().converted(path));
    const RoadOutcome o = world().run([&](const auto& ctx) {
      auto call = std::make_shared<QvfsxDeleteMetaCall>();
      call->setPath(str(path));
      call->setRecursive(true);
      call->setInvalidateParent(true);
      call->execute(ctx);
    });
    EXPECT_EQ(o.code, 0) << backendName(b) << ": " << o.message;
    EXPECT_EQ(o.nsMethods(), (std::vector<int>{3002, 3036})) << backendName(b);
    EXPECT_TRUE(o.backend.empty()) << backendName(b);
    if (o.ns.size() == 2) {
      EXPECT_EQ(o.ns[0].fields, (Fields{{"path", world().converted(path)}, {"recursive", "1"}, {"reserveRemoteStore", "1"}}))
          << backendName(b);
      EXPECT_EQ(o.ns[1].fields, (Fields{{"path", world().converted(world().dir(row, b))}})) << backendName(b);
    }
  }
}

TEST_P(CacheFsRenameRoadTest, RefreshCarriesTheRowsSet) {
  const RoadRow row = GetParam();
  const bool named = row.strategy == 0 || row.strategy == 1;
  for (Backend b : {Backend::kObject, Backend::kLocal}) {
    const std::string path = world().dir(row, b);
    const std::string file = ::testing::TempDir() + "qvfsx-road-cachesets-" + std::to_string(::getpid()) + ".xml";
    std::ofstream(file, std::ios::trunc) << "<cachesets><cacheset><name>road</name><path>" << path
                                         << "</path><cacheStrategy>" << kStrategyNames[row.strategy]
                                         << "</cacheStrategy><metaPolicy><type>" << kMetaNames[row.metaPolicy]
                                         << "</type></metaPolicy><writePolicy>" << kWriteNames[row.writePolicy]
                                         << "</writePolicy></cacheset></cachesets>";
    bool result = false;
    int32_t code = 0;
    const RoadOutcome o = world().run([&](const auto& ctx) {
      auto call = std::make_shared<QvfsxRefreshCacheSetCall>(str(file));
      call->execute(ctx->getQvfsxStoreContext());
      result = call->getResult();
      code = call->getState().errCode;
    });
    std::remove(file.c_str());
    EXPECT_TRUE(o.backend.empty()) << backendName(b);
    if (!named) {
      // A strategy without a name is refused before anything is sent.
      EXPECT_EQ(code, 4120) << backendName(b);
      EXPECT_FALSE(result) << backendName(b);
      EXPECT_TRUE(o.ns.empty()) << backendName(b);
      continue;
    }
    EXPECT_EQ(code, 0) << backendName(b);
    EXPECT_TRUE(result) << backendName(b);
    ASSERT_EQ(o.nsMethods(), std::vector<int>{4300}) << backendName(b);
    const Fields& f = o.ns[0].fields;
    EXPECT_EQ(f.at("cacheSets.count"), "1");
    EXPECT_EQ(f.at("cacheSets[0].path"), path);
    EXPECT_EQ(f.at("cacheSets[0].realPath"), world().converted(path));
    EXPECT_EQ(f.at("cacheSets[0].cacheStrategy"), std::to_string(row.strategy));
    EXPECT_EQ(f.at("cacheSets[0].metaPolicy"), std::to_string(row.metaPolicy));
    EXPECT_EQ(f.at("cacheSets[0].writePolicy"), std::to_string(row.writePolicy));
  }
}

INSTANTIATE_TEST_SUITE_P(Roads, CacheFsRenameRoadTest, ::testing::ValuesIn(cachefs_road::allRows()),
                         cachefs_road::testName);

}  // namespace cachefs_rename_road_test
