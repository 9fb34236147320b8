// The fake object store's operation log and operation faults over raw HTTP, in both dialects:
// which operation each request names, the parameters and keys it records, faults that answer one
// operation on one key, and delete-multiple requests that leave a key without naming it.
#include <gtest/gtest.h>

#include "helpers/raw_http_client.h"
#include "testing/fake_object_store.h"

namespace qvo::testing {
namespace {

class FakeOperationsTest : public ::testing::TestWithParam<ObjectDialect> {
 protected:
  void SetUp() override {
    FakeObjectStore::Options o;
    o.dialect = GetParam();
    store_ = std::make_unique<FakeObjectStore>(o);
    store_->createBucket("b");
    store_->putObject("b", "d/x", "1");
    store_->putObject("b", "d/y", "2");
  }
  int opsSend(const std::string& method, const std::string& target, const std::string& body = "") {
    RawHttpConnection conn(store_->server().port());
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: b.localhost\r\n";
    if (method == "PUT" || method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    req += "\r\n" + body;
    EXPECT_TRUE(conn.send(req));
    return conn.readResponse(method == "HEAD").status;
  }
  std::vector<std::string> opsDescribed() const {
    std::vector<std::string> out;
    for (const auto& op : store_->operations()) out.push_back(op.describe() + " " + std::to_string(op.status));
    return out;
  }
  std::unique_ptr<FakeObjectStore> store_;
};

TEST_P(FakeOperationsTest, EachRequestIsLoggedAsItsOperation) {
  const bool vos = GetParam() == ObjectDialect::kVos;
  opsSend("HEAD", "/d/x");
  if (vos) opsSend("HEAD", "/d/x?objectMeta");
  opsSend("GET", "/?prefix=d%2F&max-keys=1&delimiter=");
  opsSend("GET", "/?list-type=2&prefix=d/&start-after=d%2Fx");
  opsSend("GET", "/?versions&prefix=d/&key-marker=d/x");
  opsSend("PUT", "/d/");
  opsSend("DELETE", "/d/");
  opsSend("POST", "/?delete", "<Delete><Quiet>true</Quiet><Object><Key>d/x</Key></Object><Object><Key>d/y</Key></Object></Delete>");
  std::vector<std::string> want = {"HeadObject d/x 200"};
  if (vos) want.push_back("GetObjectMeta d/x 200");
  for (const char* w : {"ListObjects prefix=d/ max-keys=1 200", "ListObjectsV2 prefix=d/ start-after=d/x 200",
                        "ListObjectVersions prefix=d/ key-marker=d/x 200", "PutObject d/ 200", "DeleteObject d/ 204",
                        "DeleteMultipleObjects 2 200"})
    want.push_back(w);
  EXPECT_EQ(opsDescribed(), want);
  EXPECT_EQ(store_->operations().back().keys, (std::vector<std::string>{"d/x", "d/y"}));
  EXPECT_EQ(store_->countOperations("PutObject"), 1u);
  EXPECT_EQ(store_->countOperations("*"), want.size());
  store_->clearOperations();
  EXPECT_TRUE(store_->operations().empty());
}

TEST_P(FakeOperationsTest, OperationFaultsAnswerOneOperationOnOneKey) {
  store_->failOperation("HeadObject", "b", "d/y", 403, "AccessDenied", 2);
  store_->failOperation("ListObjects", "b", "d/", 500, "InternalError");
  store_->failOperation("DeleteMultipleObjects", "b", "d/y", 503, "SlowDown");
  EXPECT_EQ(opsSend("HEAD", "/d/x"), 200);  // another key
  EXPECT_EQ(opsSend("HEAD", "/d/y"), 403);
  EXPECT_EQ(opsSend("HEAD", "/d/y"), 403);
  EXPECT_EQ(opsSend("HEAD", "/d/y"), 200);  // used up
  EXPECT_EQ(opsSend("GET", "/?prefix=e/"), 200);  // another prefix
  EXPECT_EQ(opsSend("GET", "/?prefix=d/"), 500);
  EXPECT_EQ(opsSend("POST", "/?delete", "<Delete><Object><Key>d/x</Key></Object></Delete>"), 200);
  EXPECT_EQ(opsSend("POST", "/?delete", "<Delete><Object><Key>d/y</Key></Object></Delete>"), 503);
  EXPECT_TRUE(store_->objectData("b", "d/y").has_value());
}

TEST_P(FakeOperationsTest, SkippedDeletesStayAndAreNamedNowhere) {
  store_->skipDeletesOf("b", "d/y");
  RawHttpConnection conn(store_->server().port());
  const std::string body =
      "<Delete><Quiet>false</Quiet><Object><Key>d/x</Key></Object><Object><Key>d/y</Key></Object></Delete>";
  ASSERT_TRUE(conn.send("POST /?delete HTTP/1.1\r\nHost: b.localhost\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\n\r\n" + body));
  auto reply = conn.readResponse();
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("<Key>d/x</Key>"), std::string::npos);
  EXPECT_EQ(reply.body.find("d/y"), std::string::npos) << reply.body;
  EXPECT_FALSE(store_->objectData("b", "d/x").has_value());
  EXPECT_TRUE(store_->objectData("b", "d/y").has_value());
}

INSTANTIATE_TEST_SUITE_P(Dialects, FakeOperationsTest, ::testing::Values(ObjectDialect::kVos, ObjectDialect::kS3),
                         [](const auto& info) { return info.param == ObjectDialect::kVos ? "vos" : "s3"; });

}  // namespace
}  // namespace qvo::testing
