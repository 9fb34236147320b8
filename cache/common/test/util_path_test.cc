#include <gtest/gtest.h>

#include "common/qvfsx_util.h"
#include "fbproto/qvfsx_records_proto.h"
#include "testing/log_capture.h"

namespace {

using StrPtr = QvfsxUtil::StrPtr;

StrPtr pathStr(const char* s) { return s ? std::make_shared<std::string>(s) : nullptr; }

// "<missing>" stands for a null result.
std::string shown(const StrPtr& s) { return s ? *s : "<missing>"; }

using UnaryHelper = StrPtr (*)(const StrPtr&);

struct UnaryCase {
  const char* name;
  UnaryHelper fn;
  const char* input;
  const char* expected;
};

TEST(UtilPathHelpers, UnaryTextHelpersTable) {
  const UnaryCase cases[] = {
      {"pathToVosPath", QvfsxUtil::pathToVosPath, "/", ""},
      {"pathToVosPath", QvfsxUtil::pathToVosPath, "//a", "/a"},
      {"pathToVosPath", QvfsxUtil::pathToVosPath, "a/b", "a/b"},
      {"maybeAddTrailingSlash", QvfsxUtil::maybeAddTrailingSlash, nullptr, ""},
      {"maybeAddTrailingSlash", QvfsxUtil::maybeAddTrailingSlash, "a", "a/"},
      {"maybeAddTrailingSlash", QvfsxUtil::maybeAddTrailingSlash, "a/", "a/"},
      {"ensureSlash", QvfsxUtil::ensureSlash, "a", "a/"},
      {"stripSlash", QvfsxUtil::stripSlash, "a//", "a/"},
      {"stripSlash", QvfsxUtil::stripSlash, "/", "/"},
      {"stripSlashDeep", QvfsxUtil::stripSlashDeep, "a//", "a"},
      {"stripSlashDeep", QvfsxUtil::stripSlashDeep, "///", "/"},
      {"stripSlashDeep", QvfsxUtil::stripSlashDeep, nullptr, nullptr},
      {"pathToLegalPath", QvfsxUtil::pathToLegalPath, "/a/b//", "/a/b"},
      {"pathToLegalPath", QvfsxUtil::pathToLegalPath, "/", "/"},
      {"pathToLegalPath", QvfsxUtil::pathToLegalPath, "///", "/"},
      {"pathToLegalPath", QvfsxUtil::pathToLegalPath, nullptr, ""},
      {"getParent", QvfsxUtil::getParent, "/a/b/", "/a"},
      {"getParent", QvfsxUtil::getParent, "/a", "/"},
      {"getParent", QvfsxUtil::getParent, "a/b", "a"},
      {"getParent", QvfsxUtil::getParent, "a", "/"},
      {"getParent", QvfsxUtil::getParent, "/", "/"},
      {"getParent", QvfsxUtil::getParent, "//", "/"},
      {"blockletId2BlobId", QvfsxUtil::blockletId2BlobId, "f-1-7", "f-1"},
      {"blockletId2BlobId", QvfsxUtil::blockletId2BlobId, "", nullptr},
      {"blockletId2BlockletIdx", QvfsxUtil::blockletId2BlockletIdx, "f-1-7", "7"},
      {"blockletId2BlockletIdx", QvfsxUtil::blockletId2BlockletIdx, "f-", ""},
      {"getBackendFullPath", QvfsxUtil::getBackendFullPath, "vos://bkt.ep/a/b", "vos://bkt.ep/a/b"},
      {"getBackendFullPath", QvfsxUtil::getBackendFullPath, "vos:///a", nullptr},
      {"getBackendFullPath", QvfsxUtil::getBackendFullPath, "tarvo://x/a", nullptr},
      {"getBackendFullPath", QvfsxUtil::getBackendFullPath, "vos://b/a b", nullptr},
      {"getBackendPath", QvfsxUtil::getBackendPath, "hdfs://nn:8020/x", "hdfs://nn:8020/x"},
      {"getBackendPath", QvfsxUtil::getBackendPath, "vos:///a", ""},
  };
  for (const auto& c : cases) {
    auto input = pathStr(c.input);
    auto got = c.fn(input);
    EXPECT_EQ(shown(got), c.expected ? c.expected : "<missing>") << c.name << "(" << shown(input) << ")";
  }
}

TEST(UtilPathHelpers, SamePointerIsReturnedWhereNothingChanges) {
  auto slash = pathStr("/");
  EXPECT_EQ(QvfsxUtil::stripSlash(slash), slash);
  auto ends = pathStr("a/");
  EXPECT_EQ(QvfsxUtil::ensureSlash(ends), ends);
  auto plain = pathStr("ab");
  EXPECT_EQ(QvfsxUtil::stripSlashDeep(plain), plain);
}

TEST(UtilPathHelpers, KeysAndObjectUrls) {
  EXPECT_EQ(shown(QvfsxUtil::getVosKey(pathStr("/dir"), pathStr("f"))), "dir/f");
  EXPECT_EQ(shown(QvfsxUtil::getVosKey(pathStr("/dir/"), pathStr("f"))), "dir/f");
  EXPECT_EQ(shown(QvfsxUtil::getVosKey(pathStr("/dir"), nullptr)), "dir/");
  EXPECT_EQ(QvfsxUtil::getVosKey(pathStr(""), pathStr("f")), nullptr);
  EXPECT_EQ(shown(QvfsxUtil::getVosFullPath(pathStr("bkt"), pathStr("/dir"), pathStr("f"))), "vos://bkt/dir/f");
  EXPECT_EQ(QvfsxUtil::getVosFullPath(pathStr("bkt"), nullptr, pathStr("f")), nullptr);
  EXPECT_EQ(shown(QvfsxUtil::getMetadataDumpVosKey(pathStr("/dump"), pathStr("2024"), pathStr("ns1"), 3)),
            "dump/2024/inode_metadata_ns1_3.json");
  EXPECT_EQ(shown(QvfsxUtil::getMetadataDumpVosKey(pathStr("/dump/"), pathStr("d"), pathStr("n"), -1)),
            "dump/d/inode_metadata_n_-1.json");
  EXPECT_EQ(QvfsxUtil::getMetadataDumpVosKey(pathStr(""), pathStr("d"), pathStr("n"), 1), nullptr);
  auto parts = QvfsxUtil::getComponents(pathStr("/a//b/"));
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ(*(*parts)[0], "a");
  EXPECT_EQ(*(*parts)[1], "b");
  EXPECT_TRUE(QvfsxUtil::getComponents(pathStr("/"))->empty());
}

TEST(UtilPathHelpers, KindPrefixTestsSlashTestsAndAcceptPath) {
  EXPECT_TRUE(QvfsxUtil::isObjectPath(pathStr("s3n://b/k")));
  EXPECT_TRUE(QvfsxUtil::isObjectPath(pathStr("wyke://b/k")));
  EXPECT_FALSE(QvfsxUtil::isHdfsPath(pathStr("HDFS://x")));
  EXPECT_FALSE(QvfsxUtil::isLocalPath(nullptr));
  EXPECT_TRUE(QvfsxUtil::hasTrailingSlash(pathStr("")));
  EXPECT_TRUE(QvfsxUtil::hasTrailingSlash(nullptr));
  EXPECT_FALSE(QvfsxUtil::hasTrailingSlash(pathStr("/a")));
  const std::tuple<const char*, const char*, bool> accept[] = {
      {"/a/bc", "/a/b/", true}, {"/a/b", "/a/b/", true}, {"/a/b/c", "/a/b/", true}, {"/a", "/a/b/", false},
      {"/x/b", "/a/b/", false}, {"/anything", "", true},  {"/anything", "/", true},  {"", "/a/", false}};
  for (const auto& [path, prefix, ok] : accept) {
    EXPECT_EQ(QvfsxUtil::acceptPath(pathStr(path), pathStr(prefix)), ok) << path << " under " << prefix;
  }
}

TEST(UtilPathHelpers, LastSectionShortensTheGivenText) {
  auto p = pathStr("/a/b/");
  EXPECT_EQ(*QvfsxUtil::getLastSection(p), "b");
  EXPECT_EQ(*p, "/a/b");
  EXPECT_EQ(*QvfsxUtil::getLastSection(pathStr("abc")), "");
  auto slashes = pathStr("//");
  EXPECT_EQ(*QvfsxUtil::getLastSection(slashes), "");
  EXPECT_EQ(*slashes, "");
  EXPECT_EQ(*QvfsxUtil::getLastSection(pathStr("/")), "");
}

TEST(UtilBlocklets, IdsLocationsAndTheirWarnings) {
  EXPECT_EQ(*QvfsxUtil::getBlockletId(pathStr("f-1"), 7), "f-1-7");
  EXPECT_EQ(*QvfsxUtil::getBlockletId(nullptr, -2), "--2");
  {
    qvo::testing::LogCapture log;
    EXPECT_EQ(QvfsxUtil::blockletId2BlobId(pathStr("f")), nullptr);
    EXPECT_EQ(QvfsxUtil::blockletId2BlockletIdx(pathStr("f")), nullptr);
    EXPECT_TRUE(log.contains("Failed to parse blockletId to blobId, wrong format for blockletId f"));
    EXPECT_TRUE(log.contains("Failed to parse blockletId to blockletIdx, wrong format for blockletId f"));
  }
  EXPECT_EQ(*QvfsxUtil::generateBlockletLocation(pathStr("node"), StrPtr()), "node");
  EXPECT_EQ(*QvfsxUtil::generateBlockletLocation(pathStr("node"), pathStr("")), "node#");
  EXPECT_EQ(*QvfsxUtil::generateBlockletLocation(pathStr("node"), 3), "node#3");

  struct LocationCase {
    const char* location;
    const char* address;
    int32_t number;
  };
  const LocationCase cases[] = {{"nodeA:6101#2", "nodeA:6101", 2}, {"node#", "node", -1},   {"node#x", "node", -1},
                                {"node# 12x#9", "node", -1},       {"#", "<preset>", -1},   {"", "<preset>", -1},
                                {"n#99999999999", "n", -1},        {"n#-4", "n", -4}};
  for (const auto& c : cases) {
    StrPtr address = pathStr("<preset>");
    int32_t number = -1;
    QvfsxUtil::parseBlockletLocation(pathStr(c.location), address, number);
    EXPECT_EQ(*address, c.address) << c.location;
    EXPECT_EQ(number, c.number) << c.location;
  }
}

TEST(UtilBlocklets, SimpleBlockletsBecomeGroupsWithOneEncodedLocationList) {
  std::vector<std::shared_ptr<QvfsxSimpleBlockletInfoProto>> infos;
  for (const char* hosts : {"h1:1;h2:2", "h3:3"}) {
    auto info = std::make_shared<QvfsxSimpleBlockletInfoProto>();
    info->setHosts(pathStr(hosts));
    infos.push_back(info);
  }
  auto groups = QvfsxUtil::convertSimpleBlock(infos);
  auto decoded = QvfsxBlockletGroupListProto::fromData(groups->encode());
  ASSERT_NE(decoded, nullptr);
  ASSERT_EQ(decoded->getBlocks()->size(), 2u);
  auto second = (*decoded->getBlocks())[1]->getLocations();
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->getStrings()->size(), 1u);
  EXPECT_EQ(*(*second->getStrings())[0], "h3:3");
  EXPECT_TRUE(QvfsxUtil::convertSimpleBlock({})->getBlocks()->empty());
}

TEST(UtilBlocklets, DataCacheTmpFileNameAndBackendPathWarning) {
  auto name = QvfsxUtil::getDataCacheTmpFileName(pathStr("blk"));
  EXPECT_EQ(name->rfind("zidarizivi_blk_", 0), 0u);
  EXPECT_GT(name->size(), std::string("zidarizivi_blk_").size());
  qvo::testing::LogCapture log;
  EXPECT_EQ(QvfsxUtil::getBackendPath(pathStr("ftp://h/p")), nullptr);
  EXPECT_TRUE(log.contains("Scheme not support transparent cache/archive currently."));
}

}  // namespace
