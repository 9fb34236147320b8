// Routes only the vendor dialect has (append, symbolic links and prefix links, tagging, bucket
// info, archive direct read, batch copy) and the restore state machine of both dialects, shown in
// HEAD and in the vendor's listings.
#include <gtest/gtest.h>

#include "helpers/raw_http_client.h"
#include "testing/fake_object_store.h"

namespace qvo::testing {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Exercises the fake object store through real HTTP: a test writes request lines by hand over one
// connection, then checks the reply and often looks straight into the store as well. Tests call
// start() first, because the store and the connection are null until then and both send() and the
// direct store calls use them. Tests that cover both dialects call start() again, which gives them
// an empty store with a new bucket "b". Errors are read with code() from the XML body, or from a
// header where the reply is to HEAD and has no body.
class VendorTest : public ::testing::Test {
 protected:
  // The connection is made last because it needs the port of the new store's server. A second call
  // replaces both members, so objects, marks and settings from the earlier store are gone.
  void start(ObjectDialect dialect) {
    FakeObjectStore::Options options;
    options.dialect = dialect;
    store_ = std::make_unique<FakeObjectStore>(options);
    store_->createBucket("b");
    conn_ = std::make_unique<RawHttpConnection>(store_->server().port());
  }

  // The target goes into the request line as given, so callers must percent-encode it themselves.
  // Host and Content-Length are written here, the latter even for an empty body, and should not be
  // passed again in headers. The flag given to readResponse matters because a HEAD reply may
  // announce a Content-Length without sending any body bytes.
  RawHttpConnection::Response send(const std::string& method, const std::string& target,
                                   const Headers& headers = {}, const std::string& body = "") {
    std::string req = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n";
    for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
    conn_->send(req + "\r\n" + body);
    return conn_->readResponse(method == "HEAD");
  }

  // Cuts out the text of the first Code element; 6 is the length of "<Code>". For
  // "<Code>NoSuchKey</Code>" a is 0 and b is 15, so 9 characters are taken from offset 6. A body
  // without the element gives an empty string, so comparing with an error name also fails when the
  // request unexpectedly succeeded.
  static std::string code(const RawHttpConnection::Response& r) {
    std::size_t a = r.body.find("<Code>"), b = r.body.find("</Code>");
    return a == std::string::npos ? std::string() : r.body.substr(a + 6, b - a - 6);
  }

  // Declared before conn_, so that on destruction, which runs in reverse order, the connection
  // goes before the server it talks to.
  std::unique_ptr<FakeObjectStore> store_;
  std::unique_ptr<RawHttpConnection> conn_;
};

TEST_F(VendorTest, AppendChecksPositionAndKeepsTheWholeCrc) {
  start(ObjectDialect::kVos);
  auto a = send("POST", "/b/log?append&position=0", {}, "hello ");
  ASSERT_EQ(a.status, 200) << a.body;
  // The next position is the object's length so far: "hello " is 6 bytes, and "world" then brings
  // it to 11.
  EXPECT_EQ(a.header("x-vos-next-append-position"), "6");
  // Content-MD5 covers just the appended part, while the CRC in the reply covers all 11 bytes
  // stored so far.
  auto b = send("POST", "/b/log?append&position=6", {{"Content-MD5", md5Base64("world")}}, "world");
  ASSERT_EQ(b.status, 200) << b.body;
  EXPECT_EQ(b.header("x-vos-next-append-position"), "11");
  EXPECT_EQ(b.header("x-vos-hash-crc64ecma"), std::to_string(crc64("hello world")));
  EXPECT_EQ(store_->objectData("b", "log"), "hello world");
  // Position 3 does not match the length 11. The refusal still reports the right position, so a
  // client can find out where to go on.
  auto wrong = send("POST", "/b/log?append&position=3", {}, "x");
  EXPECT_EQ(wrong.status, 409);
  EXPECT_EQ(code(wrong), "PositionNotEqualToLength");
  EXPECT_EQ(wrong.header("x-vos-next-append-position"), "11");
  auto head = send("HEAD", "/b/log");
  EXPECT_EQ(head.header("x-vos-object-type"), "Appendable");
  EXPECT_EQ(head.header("x-vos-next-append-position"), "11");
  store_->putObject("b", "normal", "n");
  // Position 1 equals the length of "n", so the position is right and the refusal must come from
  // the object's type.
  EXPECT_EQ(code(send("POST", "/b/normal?append&position=1", {}, "x")), "ObjectNotAppendable");
  EXPECT_EQ(send("HEAD", "/b/normal").header("Content-MD5"), md5Base64("n"));
}

TEST_F(VendorTest, SymlinksPointAtTheirTarget) {
  start(ObjectDialect::kVos);
  // The key contains a slash and a space, so the test shows that the link is followed by its
  // decoded target while the header hands back the encoded form unchanged.
  store_->putObject("b", "dir/a b", "target bytes");
  auto put = send("PUT", "/b/link?symlink", {{"x-vos-symlink-target", "dir%2Fa%20b"}});
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_FALSE(put.header("ETag").empty());
  auto get = send("GET", "/b/link?symlink");
  EXPECT_EQ(get.header("x-vos-symlink-target"), "dir%2Fa%20b");
  EXPECT_FALSE(get.header("Last-Modified").empty());
  auto read = send("GET", "/b/link");
  EXPECT_EQ(read.body, "target bytes");
  // The body is the target's, but the type header still describes the link itself.
  EXPECT_EQ(read.header("x-vos-object-type"), "Symlink");
  // The link already exists, so forbid-overwrite must refuse even a request that would merely
  // point it elsewhere.
  EXPECT_EQ(code(send("PUT", "/b/link?symlink", {{"x-vos-symlink-target", "x"}, {"x-vos-forbid-overwrite", "true"}})),
            "FileAlreadyExists");
  EXPECT_EQ(code(send("GET", "/b/dir%2Fa%20b?symlink")), "NotSymlink");
  send("PUT", "/b/dangling?symlink", {{"x-vos-symlink-target", "none"}});
  EXPECT_EQ(send("GET", "/b/dangling").status, 404);
}

TEST_F(VendorTest, TaggingRoundTripsEncoded) {
  start(ObjectDialect::kVos);
  store_->putObject("b", "k", "x");
  // The encoded characters are a space (%20) and an ampersand (%26). The ampersand would need
  // escaping in XML if it were sent decoded.
  std::string doc = "<Tagging><TagSet><Tag><Key>a%20b</Key><Value>c%26d</Value></Tag></TagSet></Tagging>";
  ASSERT_EQ(send("PUT", "/b/k?tagging", {}, doc).status, 200);
  // The store keeps decoded tags and sends them percent-encoded again.
  auto get = send("GET", "/b/k?tagging");
  EXPECT_NE(get.body.find("<Key>a%20b</Key><Value>c%26d</Value>"), std::string::npos) << get.body;
  EXPECT_EQ(send("HEAD", "/b/k").header("x-vos-tagging-count"), "1");
  EXPECT_EQ(send("DELETE", "/b/k?tagging").status, 204);
  // The closing bracket in the search text matters: "<Tag>" does not match "<Tagging>" or
  // "<TagSet>", which may remain in the reply for an empty set.
  EXPECT_EQ(send("GET", "/b/k?tagging").body.find("<Tag>"), std::string::npos);
}

TEST_F(VendorTest, BucketInfoAndArchiveDirectRead) {
  start(ObjectDialect::kVos);
  auto info = send("GET", "/b?bucketInfo");
  ASSERT_EQ(info.status, 200);
  EXPECT_NE(info.body.find("<BucketInfo><Bucket><CreationDate>"), std::string::npos);
  EXPECT_NE(info.body.find("<SSEAlgorithm>"), std::string::npos);
  // A new bucket starts with direct read switched off, so the PUT below really changes something.
  EXPECT_NE(send("GET", "/b?bucketArchiveDirectRead").body.find("<Enabled>false</Enabled>"), std::string::npos);
  ASSERT_EQ(send("PUT", "/b?bucketArchiveDirectRead", {},
                 "<ArchiveDirectReadConfiguration><Enabled>true</Enabled></ArchiveDirectReadConfiguration>").status,
            200);
  EXPECT_NE(send("GET", "/b?bucketArchiveDirectRead").body.find("<Enabled>true</Enabled>"), std::string::npos);
  store_->putObject("b", "arch", "cold");
  store_->setStorageClass("b", "arch", "Archive");
  EXPECT_EQ(send("GET", "/b/arch").body, "cold");  // direct read of Archive is on
  // The same bucket switch does not open ColdArchive: that class still has to be restored before
  // it can be read.
  store_->setStorageClass("b", "arch", "ColdArchive");
  EXPECT_EQ(code(send("GET", "/b/arch")), "InvalidObjectState");
}

TEST_F(VendorTest, BatchCopyReportsSuccessesAndFailures) {
  start(ObjectDialect::kVos);
  store_->putObject("b", "s1", "one");
  std::string body =
      "<Copy><Object><SourceKey>s1</SourceKey><TargetKey>t1</TargetKey></Object>"
      "<Object><SourceKey>none</SourceKey><TargetKey>t2</TargetKey></Object></Copy>";
  // Without Content-MD5 the batch is refused as a whole, before the per-pair results that the next
  // request gets.
  EXPECT_EQ(code(send("POST", "/b?copy", {}, body)), "MissingContentMD5");
  // The body is XML although the Content-Type names a form, and the store must still parse it as
  // the list of pairs.
  auto r = send("POST", "/b?copy",
                {{"Content-MD5", md5Base64(body)}, {"Content-Type", "application/x-www-form-urlencoded"}}, body);
  // The status is 200 even though one pair fails, so a caller has to look into the body for the
  // outcome of each pair.
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("<Success><Object><SourceKey>s1</SourceKey><TargetKey>t1</TargetKey><ETag>"),
            std::string::npos);
  EXPECT_NE(r.body.find("<Failed><Object><SourceKey>none</SourceKey><TargetKey>t2</TargetKey><ErrorStatus>"),
            std::string::npos);
  EXPECT_EQ(store_->objectData("b", "t1"), "one");
}

TEST_F(VendorTest, RestoreStateMachineInBothDialects) {
  for (auto dialect : {ObjectDialect::kVos, ObjectDialect::kS3}) {
    start(dialect);
    // Both dialects run through the same states and differ here in the header prefix and in the
    // name of the archive class.
    const std::string p = dialect == ObjectDialect::kVos ? "x-vos-" : "x-amz-";
    store_->putObject("b", "cold", "ice");
    std::string req = "<RestoreRequest><Days>1</Days></RestoreRequest>";
    EXPECT_EQ(code(send("POST", "/b/cold?restore", {}, req)), "InvalidObjectState");  // not archived
    store_->setStorageClass("b", "cold", dialect == ObjectDialect::kVos ? "ColdArchive" : "GLACIER");
    EXPECT_EQ(code(send("GET", "/b/cold")), "InvalidObjectState");
    // Neither copied elsewhere nor onto itself with another class before it is restored.
    EXPECT_EQ(code(send("PUT", "/b/copy", {{p + "copy-source", "/b/cold"}})), "InvalidObjectState");
    EXPECT_EQ(code(send("PUT", "/b/cold", {{p + "copy-source", "/b/cold"}, {p + "storage-class", "STANDARD"}})),
              "InvalidObjectState");
    // Being archived is not enough for the restore header; it appears once a restore has been
    // requested.
    EXPECT_EQ(send("HEAD", "/b/cold").header(p + "restore"), "");
    EXPECT_EQ(send("POST", "/b/cold?restore", {}, req).status, 202);
    EXPECT_EQ(send("HEAD", "/b/cold").header(p + "restore"), "ongoing-request=\"true\"");
    // A second request while the first is running is a conflict and does not restart it. Reads
    // stay refused until finishRestore completes the restore.
    EXPECT_EQ(code(send("POST", "/b/cold?restore", {}, req)), "RestoreAlreadyInProgress");
    EXPECT_EQ(send("GET", "/b/cold").status, 403);
    ASSERT_TRUE(store_->finishRestore("b", "cold"));
    // rfind with start position 0 can match at the beginning alone, so this is a prefix test. The
    // expiry date after it varies from run to run and is left out.
    EXPECT_EQ(send("HEAD", "/b/cold").header(p + "restore").rfind("ongoing-request=\"false\", expiry-date=\"", 0), 0u);
    EXPECT_EQ(send("GET", "/b/cold").body, "ice");
    // On an object already restored the answer is 200, not 202. No new restore begins, which is
    // why finishRestore below finds nothing to finish and returns false.
    EXPECT_EQ(send("POST", "/b/cold?restore", {}, req).status, 200);
    EXPECT_FALSE(store_->finishRestore("b", "cold"));
    // Restored, it is copied; the copy is a new object without a restore of its own.
    EXPECT_EQ(send("PUT", "/b/cold", {{p + "copy-source", "/b/cold"}, {p + "storage-class", "STANDARD"}}).status, 200);
    EXPECT_EQ(send("HEAD", "/b/cold").header(p + "restore"), "");
  }
}

TEST_F(VendorTest, RestoreStateShowsInTheVendorListings) {
  start(ObjectDialect::kVos);
  store_->putObject("b", "d/cold", "ice");
  store_->putObject("b", "d/warm", "sun");
  store_->setStorageClass("b", "d/cold", "Archive");
  // Returns one key's entry from its Key element up to the end of the enclosing Contents or
  // Version, so that a RestoreInfo of a neighbouring object is not counted. An absent key gives an
  // empty string.
  auto entryOf = [](const std::string& body, const std::string& key) {
    std::size_t at = body.find("<Key>" + key + "</Key>");
    if (at == std::string::npos) return std::string();
    // npos is the largest size_t, so min picks whichever closing tag exists; a listing of versions
    // ends entries with Version, the others with Contents.
    std::size_t end = std::min(body.find("</Contents>", at), body.find("</Version>", at));
    return body.substr(at, end == std::string::npos ? std::string::npos : end - at);
  };
  // The three targets are the first and second form of the object listing and the listing of
  // versions. An archived object without a restore request has no RestoreInfo in any of them.
  for (const std::string target : {"/b?prefix=d/", "/b?list-type=2&prefix=d/", "/b?versions&prefix=d/"}) {
    EXPECT_EQ(entryOf(send("GET", target).body, "d/cold").find("<RestoreInfo>"), std::string::npos) << target;
  }
  ASSERT_EQ(send("POST", "/b/d/cold?restore", {}, "<RestoreRequest><Days>2</Days></RestoreRequest>").status, 202);
  for (const std::string target : {"/b?prefix=d/", "/b?list-type=2&prefix=d/", "/b?versions&prefix=d/"}) {
    auto body = send("GET", target).body;
    // The value is the same as in the HEAD header, but its quotes are escaped because it stands in
    // XML.
    EXPECT_NE(entryOf(body, "d/cold").find("<RestoreInfo>ongoing-request=&quot;true&quot;</RestoreInfo>"),
              std::string::npos) << target << body;
    EXPECT_EQ(entryOf(body, "d/warm").find("<RestoreInfo>"), std::string::npos) << target;
  }
  ASSERT_TRUE(store_->finishRestore("b", "d/cold"));
  auto head = send("HEAD", "/b/d/cold").header("x-vos-restore");
  auto body = send("GET", "/b?prefix=d/").body;
  std::string escaped = head;
  // Each quote becomes the 6 characters of "&quot;", and the search resumes just past them. In
  // a="b" the quote at 2 is replaced, the search goes on from 8 and finds the second quote at 9.
  for (std::size_t at = escaped.find('"'); at != std::string::npos; at = escaped.find('"', at + 6))
    escaped.replace(at, 1, "&quot;");
  // The expected text is built from the HEAD header, so the listing has to show the very same
  // expiry date.
  EXPECT_NE(entryOf(body, "d/cold").find("<RestoreInfo>" + escaped + "</RestoreInfo>"), std::string::npos)
      << head << "\n" << body;
  // S3 listings do not carry the vendor's element.
  start(ObjectDialect::kS3);
  store_->putObject("b", "cold", "ice");
  store_->setStorageClass("b", "cold", "GLACIER");
  ASSERT_EQ(send("POST", "/b/cold?restore", {}, "<RestoreRequest><Days>1</Days></RestoreRequest>").status, 202);
  EXPECT_EQ(send("GET", "/b").body.find("RestoreInfo"), std::string::npos);
}

TEST_F(VendorTest, LinksAndPrefixLinksKeepTheirEncodedTarget) {
  start(ObjectDialect::kVos);
  store_->putObject("b", "src/dir/x", "data");
  // A prefix link is a link object whose target is a source key of the same bucket.
  ASSERT_EQ(send("PUT", "/b/dst%2Fdir?symlink", {{"x-vos-symlink-target", "src%2Fdir%2F"}}).status, 200);
  EXPECT_EQ(send("GET", "/b/dst%2Fdir?symlink").header("x-vos-symlink-target"), "src%2Fdir%2F");
  // A HEAD reply has no body to hold a Code element, so the error name is read from the x-vos-ec
  // header.
  EXPECT_EQ(send("HEAD", "/b/dst%2Fdir").header("x-vos-ec"), "SymlinkTargetNotExist");
  EXPECT_EQ(code(send("PUT", "/b/empty?symlink", {{"x-vos-symlink-target", ""}})), "InvalidArgument");
  // Reading a link whose target is a link: 404 with InvalidTargetType; a missing link: NoSuchKey;
  // the link query on a plain object: 400.
  send("PUT", "/b/l1?symlink", {{"x-vos-symlink-target", "src%2Fdir%2Fx"}});
  send("PUT", "/b/l2?symlink", {{"x-vos-symlink-target", "l1"}});
  EXPECT_EQ(send("GET", "/b/l1").body, "data");
  // l2 points to l1, which points to the object. One step is followed, so l1 reads well but l2
  // fails although the object at the end exists.
  auto chained = send("HEAD", "/b/l2");
  EXPECT_EQ(chained.status, 404);
  EXPECT_EQ(chained.header("x-vos-ec"), "InvalidTargetType");
  auto missing = send("GET", "/b/nolink?symlink");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(code(missing), "NoSuchKey");
  auto plain = send("GET", "/b/src%2Fdir%2Fx?symlink");
  EXPECT_EQ(plain.status, 400);
  EXPECT_EQ(code(plain), "NotSymlink");
}

TEST_F(VendorTest, TaggingOfAMissingObjectIsNotFound) {
  start(ObjectDialect::kVos);
  std::string doc = "<Tagging><TagSet><Tag><Key>a</Key><Value>b</Value></Tag></TagSet></Tagging>";
  // The first pair spells out its type because the element type of the list is deduced from it;
  // the other braced pairs are then converted to that type.
  for (const auto& [method, body] : {std::pair<std::string, std::string>{"PUT", doc}, {"GET", ""}, {"DELETE", ""}}) {
    auto r = send(method, "/b/none?tagging", {}, body);
    EXPECT_EQ(r.status, 404) << method;
    EXPECT_EQ(code(r), "NoSuchKey") << method;
  }
}

TEST_F(VendorTest, BatchCopyFailsTheMarkedPairsOnly) {
  start(ObjectDialect::kVos);
  // Each object holds its own key as data, so a copy shows which source it came from.
  for (const char* k : {"s1", "s2", "s3"}) store_->putObject("b", k, k);
  store_->failBatchCopiesOf("b", "s2", "AccessDenied");
  std::string body =
      "<Copy><Object><SourceKey>s1</SourceKey><TargetKey>t1</TargetKey></Object>"
      "<Object><SourceKey>s2</SourceKey><TargetKey>t2</TargetKey></Object>"
      "<Object><SourceKey>s3</SourceKey><TargetKey>t3</TargetKey></Object></Copy>";
  auto r = send("POST", "/b?copy", {{"Content-MD5", md5Base64(body)}}, body);
  ASSERT_EQ(r.status, 200) << r.body;
  // The whole Failed block is matched, so neither s1 nor s3 can have slipped in beside the marked
  // pair. The pair after the failing one is still copied.
  EXPECT_NE(r.body.find("<Failed><Object><SourceKey>s2</SourceKey><TargetKey>t2</TargetKey>"
                        "<ErrorStatus>AccessDenied</ErrorStatus></Object></Failed>"),
            std::string::npos) << r.body;
  EXPECT_EQ(store_->objectData("b", "t1"), "s1");
  EXPECT_FALSE(store_->objectData("b", "t2"));
  EXPECT_EQ(store_->objectData("b", "t3"), "s3");
  // An empty error name removes the mark, so the same batch now succeeds for s2 too. The Failed
  // element is still written, but empty.
  store_->failBatchCopiesOf("b", "s2", "");
  r = send("POST", "/b?copy", {{"Content-MD5", md5Base64(body)}}, body);
  EXPECT_NE(r.body.find("<Failed></Failed>"), std::string::npos) << r.body;
  EXPECT_EQ(store_->objectData("b", "t2"), "s2");
}

TEST_F(VendorTest, EveryReplyCarriesRequestIdAndServerTimeAndTakesRewrites) {
  for (auto dialect : {ObjectDialect::kVos, ObjectDialect::kS3}) {
    start(dialect);
    store_->putObject("b", "k", "0123456789");
    // Covers a successful read, an error and a listing. The x-vos- names are expected in the S3
    // dialect as well.
    for (const auto& r : {send("GET", "/b/k"), send("HEAD", "/b/missing"), send("GET", "/b?prefix=x")}) {
      EXPECT_FALSE(r.header("x-vos-request-id").empty());
      EXPECT_FALSE(r.header("x-vos-server-time").empty());
    }
    store_->rewriteResponses("GET", "/b/k", FakeObjectStore::setHeader("x-vos-qos-delay-time", "25"));
    EXPECT_EQ(send("GET", "/b/k").header("x-vos-qos-delay-time"), "25");
    EXPECT_EQ(send("GET", "/b/k").header("x-vos-qos-delay-time"), "");  // one reply only
    std::string doc = "<Error><Code>InternalError</Code><Message>boom</Message></Error>";
    // The rule names the path without its query, and the listing request with "?prefix=" still
    // matches it.
    store_->rewriteResponses("GET", "/b", FakeObjectStore::replaceBody(doc));
    auto listing = send("GET", "/b?prefix=");
    // Replacing the body leaves the status at 200, which yields an error document inside a
    // successful reply. Content-Length must follow the new body, or the client would read too few
    // or too many bytes on this connection.
    EXPECT_EQ(listing.status, 200);
    EXPECT_EQ(listing.body, doc);
    EXPECT_EQ(listing.header("Content-Length"), std::to_string(doc.size()));
  }
}

}  // namespace
}  // namespace qvo::testing
