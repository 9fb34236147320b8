// Object stores on the cache's converted form of a path, "<scheme>://<bucket>.<endpoint>/<key>",
// where the endpoint lies outside the object-store services' domains: the object-store client is
// given the bucket and key the cache read, and names come back in the converted form.
#include <map>
#include <string>
#include <vector>

#include "objfilestore_fixture.h"

namespace objfs {
namespace {

struct TextRow {
  const char* path;
  const char* client;  // what the object-store client is given
};

TEST(ObjConvertedPathText, ServiceDomainsStayAsTheyAreOtherEndpointsLoseTheirHost) {
  const TextRow rows[] = {
      {"vos://b/dir/k", "vos://b/dir/k"},
      {"vos://b.vos.corvanecs.com/dir/k", "vos://b.vos.corvanecs.com/dir/k"},
      {"vos://b.vos.corvanecs.com:8080/k", "vos://b.vos.corvanecs.com:8080/k"},
      // The client splits this host after "my.bucket"; the cache's own reading is not forced on it.
      {"s3://my.bucket.s3.us-east-1.amazonaws.com/k", "s3://my.bucket.s3.us-east-1.amazonaws.com/k"},
      {"vos://b.localhost:9000/dir/k", "vos://b/dir/k"},
      {"s3://b.objstore.internal:9000/", "s3://b/"},
      {"vos://b.objstore.internal/a/b/", "vos://b/a/b/"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    auto text = QvfsxObjectFileStore::clientText(std::make_shared<QvfsxPath>(sp(row.path)));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(*text, row.client);
  }
  EXPECT_EQ(*QvfsxObjectFileStore::clientText(nullptr), "");
}

class ObjConvertedPathTest : public ObjStoreTest {
 protected:
  void SetUp() override {
    ObjStoreTest::SetUp();
    host = "alpha.localhost:" + port_;
    fake_->putObject("alpha", "dir/a", "aaa");
    fake_->putObject("alpha", "dir/sub/b", "bb");
  }

  // A store on the converted root; without `endpointSetting` the endpoint is only in the root.
  std::shared_ptr<QvfsxObjectFileStore> convertedStore(bool endpointSetting) {
    if (endpointSetting) return makeStore(scheme(), host);
    auto conf = makeConf(scheme());
    auto kv = conf->getKv();
    kv.erase("vozedevo." + scheme() + ".endpoint");
    conf->setKv(kv);
    return makeStoreOn(scheme(), host, conf);
  }

  std::string host;
};

TEST_P(ObjConvertedPathTest, OperationsReachTheBucketAndNamesKeepTheConvertedRoot) {
  for (bool endpointSetting : {true, false}) {
    SCOPED_TRACE(endpointSetting ? "endpoint in the settings" : "endpoint only in the root");
    auto store = convertedStore(endpointSetting);
    ASSERT_NE(store, nullptr);
    const std::string root = scheme() + "://" + host;

    Ctx ctx;
    bool found = false;
    store->exists(ctx, path("/dir/a", host), found, std::make_shared<ExistOptions>());
    ASSERT_TRUE(ctx->isOk()) << msgOf(ctx);
    EXPECT_TRUE(found);

    QvfsxInodeInfo file;
    file.setName(sp("caller"));
    store->getStatus(ctx, path("/dir/a", host), std::make_shared<GetStatusOptions>(file));
    ASSERT_TRUE(ctx->isOk()) << msgOf(ctx);
    EXPECT_EQ(file.getSize(), 3);
    EXPECT_EQ(*file.getName(), vos() ? root + "/dir/a" : "caller");

    QvfsxInodeList list;
    store->listDirectory(ctx, path("/dir/", host), std::make_shared<ListDirOptions>(false, list));
    ASSERT_TRUE(ctx->isOk()) << msgOf(ctx);
    std::map<std::string, QvfsxFileletType> types;
    for (const auto& entry : list) types[*entry->getName()] = entry->type;
    const std::map<std::string, QvfsxFileletType> expected = {{root + "/dir/a", QvfsxFileletType::File},
                                                              {root + "/dir/sub/", QvfsxFileletType::Directory}};
    EXPECT_EQ(types, expected);

    for (const auto& op : fake_->operations()) EXPECT_EQ(op.bucket, "alpha") << op.describe();
    fake_->clearOperations();
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, ObjConvertedPathTest, ::testing::Values(ObjectDialect::kVos, ObjectDialect::kS3),
                         dialectName);

}  // namespace
}  // namespace objfs
