// The read open of an object-store file: the namespace's status of its converted path and the
// reader the factory makes on it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cacheread_open_fixture.h"
#include "call/qvfsx_reader.h"
#include "core/http/qvo_http_transport_settings.h"
#include "corecall/fs/qvfsx_client_open_object_call.h"
#include "testing/fake_object_store.h"

namespace cacheread_open_object_test {

using cacheread_open::OpenFixture;
using cacheread_open::StrPtr;

constexpr const char* kBucket = "openb";

class ObjectOpenTest : public OpenFixture {
 protected:
  void SetUp() override {
    qvo::testing::FakeObjectStore::Options o;
    o.dialect = qvo::testing::ObjectDialect::kVos;
    o.credentials = {{"AK", "SK", "", false}};
    objects = std::make_unique<qvo::testing::FakeObjectStore>(o);
    objects->createBucket(kBucket);
    port = std::to_string(objects->server().port());
    ASSERT_TRUE(QvoHttpTransportSettings::setConnectTo({std::string(kBucket) + ".localhost:" + port + ":127.0.0.1:"}));
    OpenFixture::SetUp();
  }
  void TearDown() override {
    OpenFixture::TearDown();
    QvoHttpTransportSettings::setConnectTo({});
    objects.reset();
  }
  cachefs::Settings settings() const override {
    return {{std::string("vozedevo.vos.bucket.") + kBucket + ".endpoint", "localhost:" + port},
            {std::string("vozedevo.vos.bucket.") + kBucket + ".accessKeyId", "AK"},
            {std::string("vozedevo.vos.bucket.") + kBucket + ".accessKeySecret", "SK"},
            {"vozedevo.filestore.https.enable", "false"},
            {"vozedevo.qvo.https.enable", "false"},
            {"vozedevo.filestore.retry.count", "1"}};
  }
  std::vector<qvtest::CacheSetEntry> extraSets() const override {
    return {cachefs::cacheSet("objects", std::string("vos://") + kBucket + "/cached", 0, 0)};
  }

  std::unique_ptr<qvo::testing::FakeObjectStore> objects;
  std::string port;
};

TEST_F(ObjectOpenTest, ObjectOpensOnTheNamespaceStatusOfItsConvertedPath) {
  const std::string bytes = "object bytes";
  objects->putObject(kBucket, "cached/o.bin", bytes);
  StrPtr converted;
  auto ctx = handleFor(std::string("vos://") + kBucket + "/cached/o.bin", &converted);
  ASSERT_TRUE(converted);
  // The path check completes the endpoint into the host.
  EXPECT_EQ(*converted, std::string("vos://") + kBucket + ".localhost:" + port + "/cached/o.bin");
  fake.ns.putFile(*converted, static_cast<int64_t>(bytes.size()));
  auto reader = QvfsxReaderFactory::create(ctx, converted, header(), false);
  ASSERT_TRUE(reader) << message(ctx);
  const auto opens = fake.ns.requests(QvfsxClientOpenObjectCall::kMethodId);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].path, *converted);
  auto context = reader->getReadContext();
  EXPECT_EQ(context->getFileletStatus()->getSize(), static_cast<int64_t>(bytes.size()));
  // The stream reads the backend with the backend context of its path check.
  ASSERT_TRUE(context->getObjectContext());
  EXPECT_EQ(context->getObjectContext(), ctx->getFileStoreOpContext());
  reader->close();
}

// The endpoint "localhost:<port>" lies outside the object-store services' domains: the converted
// host "openb.localhost:<port>" is read at the backend as bucket openb on that endpoint, so a read
// that misses the cache gets the object's bytes.
TEST_F(ObjectOpenTest, ReadAfterACacheMissGetsTheObjectOnALocalhostEndpoint) {
  const std::string bytes = "bytes of an object behind a plain endpoint";
  objects->putObject(kBucket, "cached/dir/o.bin", bytes);
  fake.ns.putFile(std::string("vos://") + kBucket + ".localhost:" + port + "/cached/dir/o.bin",
                  static_cast<int64_t>(bytes.size()));
  std::shared_ptr<QvfsxStoreHandleCtx> ctx;
  auto reader = open(std::string("vos://") + kBucket + "/cached/dir/o.bin", &ctx);
  ASSERT_TRUE(reader) << message(ctx);

  QvfsxReader facade(nullptr);
  facade.setReader(reader);
  auto readCtx = std::make_shared<QvfsxStoreHandleCtx>();
  std::string buffer(bytes.size(), '\0');
  facade.readFully(readCtx, static_cast<int64_t>(bytes.size()), buffer.data());
  ASSERT_TRUE(readCtx->isOk()) << readCtx->getErrCode() << " " << message(readCtx);
  EXPECT_EQ(buffer, bytes);
  int64_t count = 0;
  facade.pread(readCtx, 6, 2, buffer.data(), count);
  ASSERT_TRUE(readCtx->isOk()) << message(readCtx);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(buffer.substr(0, 2), "of");
  // The object was asked for by its own bucket and key.
  bool asked = false;
  for (const auto& op : objects->operations()) {
    asked = asked || (op.name == "GetObject" && op.bucket == kBucket && op.key == "cached/dir/o.bin");
  }
  EXPECT_TRUE(asked);
  facade.close(readCtx);
}

}  // namespace cacheread_open_object_test
