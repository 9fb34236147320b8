// The S3 calls of the object client against s3rver, an S3 server nobody here wrote, on 127.0.0.1:
// both signers (s3rver checks version-2 signatures and takes version-4 ones unchecked), path-style
// and virtual-host addressing, each HTTP backend, keys that need encoding, paging, multipart,
// bodies from memory and from file ranges, errors; and objects written by the client read by the
// aws command line and the other way round. The server is the one scripts/setup.sh installs into
// .cache/s3rver; without it (or without node) the tests skip, saying why.
//
// Where s3rver is known to differ from S3 the case is left out, with the reason beside it:
// - it has no ListParts, ListMultipartUploads or AbortMultipartUpload (405/501);
// - it decodes "x-amz-copy-source" with decodeURI, which keeps "%2B", "%23", ... encoded, so a
//   copy source whose key holds a reserved character is not found (a "/" is sent as it is);
// - its file-system store folds "a/../b" into "b" and "x/./y" into "x/y";
// - it ignores "encoding-type=url", which the aws command line always asks for in listings, so
//   that program lists keys holding "%" or "+" wrongly;
// - delete-multiple lists every key as deleted, quiet or not;
// - complete-multipart ignores the part ETags it is sent and gives the object the MD5 of its
//   bytes, not S3's MD5 of the part digests with "-N", so neither is checked;
// - it checks no version-4 signature, so a wrong secret is only refused under version 2; and
//   two slips of its version-2 verifier are corrected by the launcher (testing/tools/s3rver).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <thread>

#include "core/http/qvo_http_transport_settings.h"
#include "core/object/call/qvdc_get_object_inner_call.h"
#include "core/object/call/qvdc_head_object_inner_call.h"
#include "core/object/call/qvdc_initiate_multipart_upload_inner_call.h"
#include "core/object/call/qvdc_list_objects_inner_call.h"
#include "core/object/request/qvdc_copy_delete_request.h"
#include "core/qvo_object_records.h"
#include "core/qvo_object_summary.h"
#include "helpers/client_test_support.h"
#include "helpers/rest_test_support.h"
#include "helpers/run_program.h"
#include "helpers/s3rver_process.h"

using qvo::testing::programAvailable;
using qvo::testing::ProgramResult;
using qvo::testing::runProgram;
using qvo::testing::S3rverProcess;
using qvo::testing::TempDir;
using rest_test::newCtx;
using rest_test::s;

namespace {

constexpr const char* kAccessKey = "AKIDS3RVERINTEROP";
constexpr const char* kSecret = "interop/Secret+Key=";

std::string msg(const std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
  auto m = ctx->getErrMsg();
  return m ? *m : std::string("<null>");
}

std::string md5Hex(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// One server for the whole program; every test works in buckets of its own.
class S3rverEnvironment {
 public:
  static S3rverEnvironment& get() {
    static S3rverEnvironment env;
    return env;
  }
  void start() {
    reason_ = S3rverProcess::unavailableReason(QVO_S3RVER_MODULES);
    if (!reason_.empty()) return;
    server_ = std::make_unique<S3rverProcess>(
        S3rverProcess::Options{QVO_S3RVER_MODULES, QVO_S3RVER_LAUNCHER, kAccessKey, kSecret});
    if (server_->port() <= 0) {
      reason_ = "s3rver did not start: " + server_->error();
      server_.reset();
    }
  }
  void stop() { server_.reset(); }
  const std::string& reason() const { return reason_; }
  int port() const { return server_ ? server_->port() : -1; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port()); }

  // Buckets are made anonymously (s3rver allows it); a name made once is not made again.
  bool createBucket(const std::string& bucket, std::string* why) {
    if (!server_) {
      *why = reason_;
      return false;
    }
    return server_->createBucket(bucket, why);
  }

  // Virtual-host names "<bucket>.s3.localhost" reach the server.
  void mapBucket(const std::string& bucket) {
    rules_.push_back(bucket + ".s3.localhost:" + std::to_string(port()) + ":127.0.0.1:");
    QvoHttpTransportSettings::setConnectTo(rules_);
  }

 private:
  std::unique_ptr<S3rverProcess> server_;
  std::string reason_;
  std::vector<std::string> rules_;
};

class S3rverGlobal : public ::testing::Environment {
 public:
  void SetUp() override { S3rverEnvironment::get().start(); }
  void TearDown() override {
    S3rverEnvironment::get().stop();
    QvoHttpTransportSettings::setConnectTo({});
  }
};
[[maybe_unused]] const auto* const kGlobal = ::testing::AddGlobalTestEnvironment(new S3rverGlobal);

struct Flavor {
  std::string name;
  int32_t signer;
  bool pathStyle;
  QvoHttpLibType lib;
};

void PrintTo(const Flavor& f, std::ostream* os) { *os << f.name; }

// Both signers, both addressings, over each HTTP backend.
std::vector<Flavor> flavors() {
  std::vector<Flavor> out;
  for (auto [lib, libName] : {std::pair<QvoHttpLibType, const char*>{QVO_HTTP_LIB_CORO, "coro"},
                              {QVO_HTTP_LIB_CURL, "curl"}, {QVO_HTTP_LIB_BRPC, "brpc"}})
    for (int32_t signer : {4, 2})
      for (bool path : {true, false})
        out.push_back({"v" + std::to_string(signer) + (path ? "-path-" : "-vhost-") + libName, signer, path, lib});
  return out;
}

std::string flavorName(const ::testing::TestParamInfo<Flavor>& info) {
  std::string n = info.param.name;
  std::replace(n.begin(), n.end(), '-', '_');
  return n;
}

std::shared_ptr<QvdcObjectHttpOptions> clientOptions(const Flavor& f, const std::string& secret = kSecret,
                                                     const std::string& token = "") {
  auto& env = S3rverEnvironment::get();
  std::string endpoint = (f.pathStyle ? "127.0.0.1:" : "s3.localhost:") + std::to_string(env.port());
  auto options =
      client_test::optionsFor(endpoint, QvdcObjectType::S3, client_test::fixedKeys(kAccessKey, secret, token));
  options->setSignerVersion(f.signer);
  options->setSecondLevelDomain(f.pathStyle);
  options->setHttpLib(f.lib);
  options->setRegion(s("us-east-1"));
  options->setRetryInterval(1);
  return options;
}

class S3rverTest : public ::testing::TestWithParam<Flavor> {
 protected:
  void SetUp() override {
    auto& env = S3rverEnvironment::get();
    if (!env.reason().empty()) GTEST_SKIP() << env.reason();
    options_ = clientOptions(GetParam());
  }

  // A bucket of this test and flavour, made on first use.
  std::string bucket(const std::string& what) {
    std::string name = what + "-" + GetParam().name;
    std::string why;
    auto& env = S3rverEnvironment::get();
    EXPECT_TRUE(env.createBucket(name, &why)) << why;
    env.mapBucket(name);
    return name;
  }

  std::shared_ptr<QvdcStoreHandleCtx> put(const std::string& bucket, const std::string& key, const std::string& data,
                                          const std::string& checksum = "") {
    QvdcPutObjectInnerCall call(options_);
    call.setBucket(s(bucket));
    call.setObject(s(key));
    call.setBody(data.data(), data.size());
    if (!checksum.empty()) call.setChecksum(s(checksum));
    auto ctx = newCtx();
    call.execute(ctx);
    return ctx;
  }
  struct Read {
    std::shared_ptr<QvdcStoreHandleCtx> ctx;
    std::string data;
  };
  // The whole object (length known) or `length` bytes from `offset`.
  Read get(const std::string& bucket, const std::string& key, size_t size, int64_t offset = -1) {
    Read r;
    r.data.assign(size, '\0');
    QvdcGetObjectInnerCall call(options_);
    call.setBucket(s(bucket));
    call.setObject(s(key));
    if (offset >= 0) call.setOffset(offset, static_cast<int64_t>(size));
    call.setRespBodyView(r.data.data(), r.data.size());
    r.ctx = newCtx();
    call.execute(r.ctx);
    return r;
  }
  std::shared_ptr<QvdcHeadObjectInnerResponse> head(const std::string& bucket, const std::string& key,
                                                    std::shared_ptr<QvdcStoreHandleCtx>& ctx) {
    QvdcHeadObjectInnerCall call(options_);
    call.setBucket(s(bucket));
    call.setObject(s(key));
    ctx = newCtx();
    call.execute(ctx);
    return call.getResponse();
  }
  // Puts `data` at `src`, copies it to `dst` and reads `dst` back; the copy's ETag.
  std::string copyAndReadBack(const std::string& bucket, const std::string& src, const std::string& dst,
                              const std::string& data) {
    EXPECT_TRUE(put(bucket, src, data)->isOk());
    QvdcCopyObjectInnerCall copy(options_);
    copy.setSrcBucket(s(bucket));
    copy.setSrcObject(s(src));
    copy.setDstBucket(s(bucket));
    copy.setDstObject(s(dst));
    auto ctx = newCtx();
    copy.execute(ctx);
    EXPECT_TRUE(ctx->isOk()) << msg(ctx);
    auto r = get(bucket, dst, data.size());
    EXPECT_TRUE(r.ctx->isOk()) << msg(r.ctx);
    EXPECT_TRUE(r.data == data) << "the copy holds other bytes than " << src;
    return copy.getResponse()->getEtag() ? *copy.getResponse()->getEtag() : std::string("<none>");
  }
  std::vector<std::string> listAll(const std::string& bucket, const std::string& prefix) {
    std::vector<std::string> keys;
    QvdcListObjectsV2InnerCall call(options_);
    call.setBucket(s(bucket));
    call.setPrefix(s(prefix));
    auto ctx = newCtx();
    call.execute(ctx);
    EXPECT_TRUE(ctx->isOk()) << msg(ctx);
    for (const auto& o : *call.getResponse()->getObjectList()) keys.push_back(*o->getKey());
    return keys;
  }

  std::shared_ptr<QvdcObjectHttpOptions> options_;
};

// Keys whose bytes must reach the server as they are: the path is percent-encoded by the client
// and, for version-2 signatures, canonicalised again by s3rver from the decoded key.
const std::vector<std::string>& encodedKeys() {
  static const std::vector<std::string> keys = {
      "plain.txt",
      "dir/a b.txt",
      "dir/sub/\xC3\xBC\xC3\xB1\xC3\xAF\xE2\x82\xAC.bin",  // üñï€
      "plus+sign",
      "100%25 and 50%",
      "tilde~under_dot.dash-",
      "eq=amp&semi;comma,colon:at@dollar$",
      "quote'bang!paren(star*)",
      "hash#question?",
      "bracket[brace]{caret^pipe|back`}",
      "  leading and trailing spaces  ",
  };
  return keys;
}

TEST_P(S3rverTest, PutGetHeadRoundTripsKeysThatNeedEncoding) {
  const std::string b = bucket("rt");
  const auto& keys = encodedKeys();
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    SCOPED_TRACE(key);
    std::string data = qvo::testing::randomBytes(100 + i * 37, static_cast<unsigned>(i + 1));
    auto ctx = put(b, key, data, std::to_string(1000 + i));
    ASSERT_TRUE(ctx->isOk()) << msg(ctx);

    auto whole = get(b, key, data.size());
    ASSERT_TRUE(whole.ctx->isOk()) << msg(whole.ctx);
    EXPECT_EQ(whole.data, data);
    auto ranged = get(b, key, 7, 11);
    ASSERT_TRUE(ranged.ctx->isOk()) << msg(ranged.ctx);
    EXPECT_EQ(ranged.data, data.substr(11, 7));
    auto tail = get(b, key, 1, static_cast<int64_t>(data.size() - 1));
    ASSERT_TRUE(tail.ctx->isOk()) << msg(tail.ctx);
    EXPECT_EQ(tail.data, data.substr(data.size() - 1));

    std::shared_ptr<QvdcStoreHandleCtx> hctx;
    auto h = head(b, key, hctx);
    ASSERT_TRUE(hctx->isOk()) << msg(hctx);
    EXPECT_EQ(h->getSize(), static_cast<int64_t>(data.size()));
    ASSERT_TRUE(h->getEtag());
    EXPECT_EQ(*h->getEtag(), md5Hex(data));
    ASSERT_TRUE(h->getChecksumCrc32());
    EXPECT_EQ(*h->getChecksumCrc32(), std::to_string(1000 + i));  // user metadata, signed under V2
    EXPECT_GT(h->getLastModifyTime(), 0);
  }
  // The server holds exactly these keys, spelled as given.
  std::vector<std::string> expected = keys;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listAll(b, ""), expected);
}

TEST_P(S3rverTest, EmptyObjectsOverwritesAndFileSegments) {
  const std::string b = bucket("empty");
  auto ctx = put(b, "e", "");
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);
  std::shared_ptr<QvdcStoreHandleCtx> hctx;
  auto h = head(b, "e", hctx);
  ASSERT_TRUE(hctx->isOk()) << msg(hctx);
  EXPECT_EQ(h->getSize(), 0);
  EXPECT_EQ(*h->getEtag(), md5Hex(""));
  ASSERT_TRUE(put(b, "e", "second")->isOk());
  auto r = get(b, "e", 6);
  ASSERT_TRUE(r.ctx->isOk()) << msg(r.ctx);
  EXPECT_EQ(r.data, "second");

  // A body read from a file range at a non-zero offset.
  TempDir dir;
  std::string file = qvo::testing::randomBytes(70000, 3);
  qvo::testing::writeFile(dir.file("f"), file);
  QvdcPutObjectInnerCall call(options_);
  call.setBucket(s(b));
  call.setObject(s("from file"));
  call.setBodyWithLocalFile(s(dir.file("f")), 50000, 12345);
  auto fctx = newCtx();
  call.execute(fctx);
  ASSERT_TRUE(fctx->isOk()) << msg(fctx);
  auto back = get(b, "from file", 50000);
  ASSERT_TRUE(back.ctx->isOk()) << msg(back.ctx);
  EXPECT_TRUE(back.data == file.substr(12345, 50000));
}

TEST_P(S3rverTest, CopyAndDelete) {
  const std::string b = bucket("cp");
  // The source key has no reserved character: s3rver would not find it (see the top).
  const std::string src = "source \xC3\xBC", dst = "copies/dest \xC3\xA9+%.bin";
  std::string data = qvo::testing::randomBytes(4096, 7);
  // The S3 copy reply carries its ETag in the body only.
  EXPECT_EQ(copyAndReadBack(b, src, dst, data), md5Hex(data));

  // A missing source: the reply's 404 unchanged.
  auto ctx = newCtx();
  QvdcCopyObjectInnerCall missing(options_);
  missing.setSrcBucket(s(b));
  missing.setSrcObject(s("none"));
  missing.setDstBucket(s(b));
  missing.setDstObject(s("x"));
  missing.execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), 6404) << msg(ctx);

  for (const std::string& key : {dst, src, std::string("never-there")}) {
    SCOPED_TRACE(key);
    QvdcDeleteObjectInnerCall del(options_);
    del.setBucket(s(b));
    del.setObject(s(key));
    auto dctx = newCtx();
    del.execute(dctx);
    EXPECT_TRUE(dctx->isOk()) << msg(dctx);  // deleting a missing key succeeds, as on S3
    std::shared_ptr<QvdcStoreHandleCtx> hctx;
    head(b, key, hctx);
    EXPECT_EQ(hctx->getErrCode(), 3001) << msg(hctx);
  }
  EXPECT_TRUE(listAll(b, "").empty());
}

QvoObjectSummaryListPtr summaries(const std::vector<std::string>& keys) {
  auto list = std::make_shared<QvoObjectSummaryList>();
  for (const auto& k : keys) {
    auto o = std::make_shared<QvoObjectSummary>();
    o->setKey(s(k));
    list->push_back(o);
  }
  return list;
}

TEST_P(S3rverTest, DeleteMultiple) {
  const std::string b = bucket("dm");
  std::vector<std::string> keys = {"d/one", "d/two words", "d/\xC3\xBC+%&<>\"'", "keep"};
  for (const auto& k : keys) ASSERT_TRUE(put(b, k, "x")->isOk()) << k;
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "verbose");
    QvdcDeleteMultipleObjectsInnerCall call(options_);
    call.setBucket(s(b));
    call.setObjects(quiet ? summaries({"missing"}) : summaries({keys[0], keys[1], keys[2], "missing"}));
    call.setQuiet(quiet);
    auto ctx = newCtx();
    call.execute(ctx);
    ASSERT_TRUE(ctx->isOk()) << msg(ctx);
    EXPECT_TRUE(call.getResponse()->getDeleteErrors().empty());
    if (!quiet) {
      // The key with XML's special characters comes back as it was sent.
      std::vector<std::string> deleted;
      for (const auto& d : *call.getResponse()->getDeleteResults()) deleted.push_back(*d->getKey());
      std::sort(deleted.begin(), deleted.end());
      EXPECT_EQ(deleted, (std::vector<std::string>{keys[0], keys[1], keys[2], "missing"}));
    }
  }
  EXPECT_EQ(listAll(b, ""), std::vector<std::string>{"keep"});
}

TEST_P(S3rverTest, ListingsPageWithPrefixesAndDelimiters) {
  const std::string b = bucket("ls");
  std::vector<std::string> all;
  for (int i = 0; i < 7; ++i) all.push_back("d/k" + std::to_string(i) + (i == 3 ? " sp\xC3\xA5" : ""));
  all.push_back("d/sub/a");
  all.push_back("d/sub/b");
  all.push_back("e/x+y");
  for (const auto& k : all) ASSERT_TRUE(put(b, k, k)->isOk()) << k;
  const std::vector<std::string> direct(all.begin(), all.begin() + 7);

  // Version 1: prefix and delimiter, three keys a page, going on from the next marker.
  {
    std::vector<std::string> keys, prefixes;
    QvoSharedString marker = s("");
    int calls = 0;
    for (bool more = true; more; ++calls) {
      ASSERT_LT(calls, 10) << "the listing does not end";
      QvdcListObjectsInnerCall call(options_);
      call.setBucket(s(b));
      call.setPrefix(s("d/"));
      call.setDelimter(s("/"));
      call.setMarker(marker);
      call.setMaxKeys(3);
      auto ctx = newCtx();
      call.execute(ctx);
      ASSERT_TRUE(ctx->isOk()) << msg(ctx);
      auto r = call.getResponse();
      for (const auto& o : *r->getObjectList()) keys.push_back(*o->getKey());
      for (const auto& p : *r->getCommonPrefix()) prefixes.push_back(*p);
      more = r->isTruncated();
      marker = r->getNextMarker();
    }
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(keys, direct);
    EXPECT_EQ(prefixes, std::vector<std::string>{"d/sub/"});
  }
  // Version 1 without a delimiter: the server gives no next marker; the client goes on from the
  // last key of the page.
  {
    std::vector<std::string> keys;
    QvoSharedString marker = s("");
    int calls = 0;
    for (bool more = true; more; ++calls) {
      ASSERT_LT(calls, 20) << "the listing does not end";
      QvdcListObjectsInnerCall call(options_);
      call.setBucket(s(b));
      call.setMarker(marker);
      call.setMaxKeys(2);
      auto ctx = newCtx();
      call.execute(ctx);
      ASSERT_TRUE(ctx->isOk()) << msg(ctx);
      auto r = call.getResponse();
      for (const auto& o : *r->getObjectList()) keys.push_back(*o->getKey());
      more = r->isTruncated();
      marker = r->getNextMarker();
    }
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(keys, all);
  }
  // Version 2: continuation tokens, with and without a delimiter; sizes and ETags as stored.
  struct Case {
    const char* prefix;
    const char* delimiter;
    int32_t maxKeys;
    std::vector<std::string> keys;
    std::vector<std::string> prefixes;
  };
  std::vector<Case> cases = {
      {"", "", 3, all, {}},
      {"d/", "/", 2, direct, {"d/sub/"}},
      {"", "/", 1000, {}, {"d/", "e/"}},
      {"d/sub/", "", 1, {"d/sub/a", "d/sub/b"}, {}},
      {"nothing/", "", 5, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + " | " + c.delimiter + " | " + std::to_string(c.maxKeys));
    std::vector<std::string> keys, prefixes;
    QvoSharedString token;
    int calls = 0;
    for (bool more = true; more; ++calls) {
      ASSERT_LT(calls, 20) << "the listing does not end";
      QvdcListObjectsV2InnerCall call(options_);
      call.setBucket(s(b));
      call.setPrefix(s(c.prefix));
      call.setDelimiter(s(c.delimiter));
      call.setMaxKeys(c.maxKeys);
      if (token) call.setContinuationToken(token);
      auto ctx = newCtx();
      call.execute(ctx);
      ASSERT_TRUE(ctx->isOk()) << msg(ctx);
      auto r = call.getResponse();
      for (const auto& o : *r->getObjectList()) {
        keys.push_back(*o->getKey());
        EXPECT_EQ(o->getSize(), static_cast<int64_t>(o->getKey()->size()));
        EXPECT_EQ(*o->getEtag(), md5Hex(*o->getKey()));
      }
      for (const auto& p : *r->getCommonPrefix()) prefixes.push_back(*p);
      token = r->getNextContinuationToken();
      more = !QvoStrUtil::isEmpty(token);
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(prefixes, c.prefixes);
  }
}

TEST_P(S3rverTest, MultipartUploadCompletes) {
  const std::string b = bucket("mp");
  const std::string key = "multi part/\xC3\xBC+obj";
  QvdcInitiateMultipartUploadInnerCall init(options_);
  init.setBucket(s(b));
  init.setObject(s(key));
  init.setStorageClass(s(""));
  auto ctx = newCtx();
  init.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);
  auto uploadId = init.getResponse()->getUploadId();
  ASSERT_FALSE(QvoStrUtil::isEmpty(uploadId));

  std::vector<std::string> parts = {qvo::testing::randomBytes(5 << 20, 11), qvo::testing::randomBytes(5 << 20, 12),
                                    "tail of the object"};
  auto list = std::make_shared<QvoObjectPartInfoList>();
  TempDir dir;
  for (size_t i = 0; i < parts.size(); ++i) {
    QvdcUploadPartInnerCall part(options_);
    part.setBucket(s(b));
    part.setObject(s(key));
    part.setUploadId(uploadId);
    part.setPartNum(static_cast<int32_t>(i + 1));
    if (i + 1 < parts.size()) {
      part.setBody(parts[i].data(), parts[i].size());
    } else {  // the last part from a file range at a non-zero offset
      qvo::testing::writeFile(dir.file("part"), "0123456789" + parts[i] + "trailing");
      part.setBodyWithLocalFile(s(dir.file("part")), static_cast<int64_t>(parts[i].size()), 10);
    }
    part.execute(ctx);
    ASSERT_TRUE(ctx->isOk()) << i << ": " << msg(ctx);
    ASSERT_TRUE(part.getResponse()->getEtag());
    EXPECT_EQ(*part.getResponse()->getEtag(), md5Hex(parts[i]));
    list->push_back(std::make_shared<QvoObjectPartInfo>(static_cast<int32_t>(i + 1),
                                                        static_cast<int64_t>(parts[i].size()),
                                                        part.getResponse()->getEtag()));
  }
  // ListParts, ListMultipartUploads and AbortMultipartUpload: s3rver has none of them.
  QvdcCompleteMultipartUploadInnerCall complete(options_);
  complete.setBucket(s(b));
  complete.setObject(s(key));
  complete.setUploadId(uploadId);
  complete.setParts(list);
  complete.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);
  EXPECT_FALSE(QvoStrUtil::isEmpty(complete.getResponse()->getEtag()));

  std::string whole = parts[0] + parts[1] + parts[2];
  auto r = get(b, key, whole.size());
  ASSERT_TRUE(r.ctx->isOk()) << msg(r.ctx);
  EXPECT_TRUE(r.data == whole);
  auto across = get(b, key, 10, (5 << 20) - 5);  // a range across the first two parts
  ASSERT_TRUE(across.ctx->isOk()) << msg(across.ctx);
  EXPECT_EQ(across.data, whole.substr((5 << 20) - 5, 10));
}

TEST_P(S3rverTest, ErrorsReachTheCallerWithTheirStatus) {
  const std::string b = bucket("err");
  ASSERT_TRUE(put(b, "k", "value")->isOk());
  S3rverEnvironment::get().mapBucket("no-such-bucket");

  auto missing = get(b, "missing", 4);
  EXPECT_EQ(missing.ctx->getErrCode(), 3001) << msg(missing.ctx);
  EXPECT_NE(msg(missing.ctx).find("NoSuchKey"), std::string::npos) << msg(missing.ctx);
  std::shared_ptr<QvdcStoreHandleCtx> hctx;
  head(b, "missing", hctx);  // a 404 without a body
  EXPECT_EQ(hctx->getErrCode(), 3001) << msg(hctx);

  auto noBucket = get("no-such-bucket", "k", 4);
  EXPECT_EQ(noBucket.ctx->getErrCode(), 3001) << msg(noBucket.ctx);
  EXPECT_NE(msg(noBucket.ctx).find("NoSuchBucket"), std::string::npos) << msg(noBucket.ctx);
  auto putNoBucket = put("no-such-bucket", "k", "v");
  EXPECT_EQ(putNoBucket->getErrCode(), 3001) << msg(putNoBucket);
  QvdcListObjectsV2InnerCall list(options_);
  list.setBucket(s("no-such-bucket"));
  auto lctx = newCtx();
  list.execute(lctx);
  EXPECT_EQ(lctx->getErrCode(), 6404) << msg(lctx);
  EXPECT_NE(msg(lctx).find("NoSuchBucket"), std::string::npos) << msg(lctx);

  // A range past the end: 416.
  auto past = get(b, "k", 2, 100);
  EXPECT_EQ(past.ctx->getErrCode(), 6416) << msg(past.ctx);

  // A wrong secret: s3rver checks version-2 signatures only.
  if (GetParam().signer == 2) {
    auto wrong = clientOptions(GetParam(), std::string("wrong") + kSecret);
    QvdcGetObjectInnerCall call(wrong);
    std::string buf(5, '\0');
    call.setBucket(s(b));
    call.setObject(s("k"));
    call.setRespBodyView(buf.data(), buf.size());
    auto wctx = newCtx();
    call.execute(wctx);
    EXPECT_EQ(wctx->getErrCode(), 6403) << msg(wctx);
    EXPECT_NE(msg(wctx).find("SignatureDoesNotMatch"), std::string::npos) << msg(wctx);
  }
}

// A session token travels as "x-amz-security-token", which the version-2 string to sign covers.
TEST_P(S3rverTest, RequestsWithASessionToken) {
  const std::string b = bucket("tok");
  options_ = clientOptions(GetParam(), kSecret, "session/token+1234==");
  ASSERT_TRUE(put(b, "t k", "token data", "42")->isOk());
  auto r = get(b, "t k", 10);
  ASSERT_TRUE(r.ctx->isOk()) << msg(r.ctx);
  EXPECT_EQ(r.data, "token data");
  EXPECT_EQ(listAll(b, "t"), std::vector<std::string>{"t k"});
}

INSTANTIATE_TEST_SUITE_P(Flavors, S3rverTest, ::testing::ValuesIn(flavors()), flavorName);

// The copy source goes with its key's slashes kept, so s3rver, which decodes the header with
// decodeURI, finds a source below a directory.
class MendS3rverCopy : public S3rverTest {};

TEST_P(MendS3rverCopy, ASourceKeyHoldingSlashesIsFound) {
  const std::string b = bucket("cpdir");
  const std::string data = qvo::testing::randomBytes(4096, 11);
  EXPECT_EQ(copyAndReadBack(b, "dir/sub dir/source \xC3\xBC", "copies/dest", data), md5Hex(data));
}

INSTANTIATE_TEST_SUITE_P(MendFlavors, MendS3rverCopy, ::testing::ValuesIn(flavors()), flavorName);

// botocore names the S3 copy source itself: keys mixing "/" runs, blanks, reserved characters,
// "%" and UTF-8 go through its handle_copy_source_param, and the header sent is "/" + its text.
TEST(MendBotocoreCopySource, TheS3CopySourceIsBotocores) {
  if (!programAvailable("python3")) GTEST_SKIP() << "python3 is not installed (scripts/setup.sh installs it)";
  const char* pieces[] = {"/", "//", " ", "+", "#", "?", "%", "=", "&", ";", ":", "@", "~", "-_.", "a", "Z9",
                          "\xC3\xBC", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "'()*", "!$,"};
  std::vector<std::string> keys;
  unsigned seed = 17;
  for (int i = 0; i < 200; ++i) {
    std::string key;
    for (int n = 1 + i % 9; n > 0; --n) {
      seed = seed * 1103515245u + 12345u;
      key += pieces[(seed >> 16) % std::size(pieces)];
    }
    keys.push_back(key);
  }
  TempDir dir;
  std::string hexKeys;
  static const char* hex = "0123456789abcdef";
  for (const auto& key : keys) {
    for (unsigned char c : key) hexKeys += {hex[c >> 4], hex[c & 15]};
    hexKeys += "\n";
  }
  qvo::testing::writeFile(dir.file("keys"), hexKeys);
  auto r = runProgram({"python3", "-c",
                       "import sys\n"
                       "from botocore.handlers import handle_copy_source_param\n"
                       "for line in open(sys.argv[1]):\n"
                       "    p = {'CopySource': {'Bucket': 'src', 'Key': bytes.fromhex(line.strip()).decode()}}\n"
                       "    handle_copy_source_param(p)\n"
                       "    print(p['CopySource'])\n",
                       dir.file("keys")});
  if (r.exitCode != 0 && r.err.find("No module named 'botocore'") != std::string::npos)
    GTEST_SKIP() << "botocore is not importable by python3 (scripts/setup.sh installs python3-botocore)";
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> theirs;
  for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
    theirs.push_back(r.out.substr(at, end - at));
  ASSERT_EQ(theirs.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    QvdcS3CopyObjectRequest copy;
    copy.setSrcBucket(s("src"));
    copy.setSrcObject(s(keys[i]));
    copy.prepareRequest();
    EXPECT_EQ(*copy.getHeader("x-amz-copy-source"), "/" + theirs[i]) << "key " << keys[i];
  }
}

// The aws command line against the same server: what one writes, the other reads.
class S3rverAwsCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& env = S3rverEnvironment::get();
    if (!env.reason().empty()) GTEST_SKIP() << env.reason();
    if (!programAvailable("aws")) GTEST_SKIP() << "the aws command line is not installed (scripts/setup.sh installs awscli)";
    qvo::testing::writeFile(dir_.file("config"), "[default]\nregion = us-east-1\ns3 =\n    addressing_style = path\n");
    options_ = clientOptions(Flavor{"v2-path", 2, true, QVO_HTTP_LIB_CORO});
  }

  ProgramResult aws(std::vector<std::string> args) {
    std::vector<std::string> argv = {"aws", "--endpoint-url", S3rverEnvironment::get().base(), "s3api"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv,
                      {std::string("AWS_ACCESS_KEY_ID=") + kAccessKey, std::string("AWS_SECRET_ACCESS_KEY=") + kSecret,
                       "AWS_DEFAULT_REGION=us-east-1", "AWS_CONFIG_FILE=" + dir_.file("config"),
                       "AWS_SHARED_CREDENTIALS_FILE=" + dir_.file("none"), "AWS_EC2_METADATA_DISABLED=true",
                       "HOME=" + dir_.path(), "NO_PROXY=*"},
                      std::chrono::seconds(300));
  }

  TempDir dir_;
  std::shared_ptr<QvdcObjectHttpOptions> options_;
};

TEST_F(S3rverAwsCliTest, ObjectsWrittenByOneAreReadByTheOther) {
  const std::string b = "cross";
  auto made = aws({"create-bucket", "--bucket", b});
  ASSERT_EQ(made.exitCode, 0) << made.out << made.err;

  // Ours, read by the aws command line.
  const std::vector<std::string> ours = {"ours/a b.txt", "ours/\xC3\xBC+%.bin", "ours/x=1&y=2"};
  for (size_t i = 0; i < ours.size(); ++i) {
    SCOPED_TRACE(ours[i]);
    std::string data = qvo::testing::randomBytes(3000 + i, static_cast<unsigned>(40 + i));
    QvdcPutObjectInnerCall call(options_);
    call.setBucket(s(b));
    call.setObject(s(ours[i]));
    call.setBody(data.data(), data.size());
    call.setChecksum(s("77" + std::to_string(i)));
    auto ctx = newCtx();
    call.execute(ctx);
    ASSERT_TRUE(ctx->isOk()) << msg(ctx);
    auto got = aws({"get-object", "--bucket", b, "--key", ours[i], dir_.file("got")});
    ASSERT_EQ(got.exitCode, 0) << got.out << got.err;
    EXPECT_TRUE(qvo::testing::readFile(dir_.file("got")) == data);
    EXPECT_NE(got.out.find("\"hash-crc32ecma\": \"77" + std::to_string(i) + "\""), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("\"ContentLength\": " + std::to_string(data.size())), std::string::npos) << got.out;
  }

  // Theirs, read by us.
  const std::vector<std::string> theirs = {"theirs/with space", "theirs/\xE2\x82\xAC (euro)", "theirs/plus+and~"};
  for (size_t i = 0; i < theirs.size(); ++i) {
    SCOPED_TRACE(theirs[i]);
    std::string data = qvo::testing::randomBytes(5000 + i, static_cast<unsigned>(50 + i));
    qvo::testing::writeFile(dir_.file("up"), data);
    auto up = aws({"put-object", "--bucket", b, "--key", theirs[i], "--body", dir_.file("up"), "--metadata",
                   "hash-crc32ecma=99" + std::to_string(i)});
    ASSERT_EQ(up.exitCode, 0) << up.out << up.err;
    std::string buf(data.size(), '\0');
    QvdcGetObjectInnerCall call(options_);
    call.setBucket(s(b));
    call.setObject(s(theirs[i]));
    call.setRespBodyView(buf.data(), buf.size());
    auto ctx = newCtx();
    call.execute(ctx);
    ASSERT_TRUE(ctx->isOk()) << msg(ctx);
    EXPECT_TRUE(buf == data);
    QvdcHeadObjectInnerCall h(options_);
    h.setBucket(s(b));
    h.setObject(s(theirs[i]));
    h.execute(ctx);
    ASSERT_TRUE(ctx->isOk()) << msg(ctx);
    EXPECT_EQ(h.getResponse()->getSize(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(*h.getResponse()->getEtag(), md5Hex(data));
    ASSERT_TRUE(h.getResponse()->getChecksumCrc32());
    EXPECT_EQ(*h.getResponse()->getChecksumCrc32(), "99" + std::to_string(i));
  }

  // A multipart upload of the aws command line (8 MiB parts), listed and read by us.
  std::string big = qvo::testing::randomBytes(9 << 20, 60);
  qvo::testing::writeFile(dir_.file("big"), big);
  auto cp = runProgram({"aws", "--endpoint-url", S3rverEnvironment::get().base(), "s3", "cp", dir_.file("big"),
                        "s3://" + b + "/theirs/big file"},
                       {std::string("AWS_ACCESS_KEY_ID=") + kAccessKey, std::string("AWS_SECRET_ACCESS_KEY=") + kSecret,
                        "AWS_DEFAULT_REGION=us-east-1", "AWS_CONFIG_FILE=" + dir_.file("config"),
                        "AWS_SHARED_CREDENTIALS_FILE=" + dir_.file("none"), "AWS_EC2_METADATA_DISABLED=true",
                        "HOME=" + dir_.path(), "NO_PROXY=*"},
                       std::chrono::seconds(300));
  ASSERT_EQ(cp.exitCode, 0) << cp.out << cp.err;
  std::string buf(big.size(), '\0');
  QvdcGetObjectInnerCall call(options_);
  call.setBucket(s(b));
  call.setObject(s("theirs/big file"));
  call.setRespBodyView(buf.data(), buf.size());
  auto ctx = newCtx();
  call.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);
  EXPECT_TRUE(buf == big);

  QvdcListObjectsV2InnerCall list(options_);
  list.setBucket(s(b));
  list.setPrefix(s("theirs/"));
  list.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);
  std::vector<std::string> keys;
  for (const auto& o : *list.getResponse()->getObjectList()) keys.push_back(*o->getKey());
  std::vector<std::string> expected = theirs;
  expected.push_back("theirs/big file");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys, expected);

  // What we delete, the aws command line no longer finds.
  QvdcDeleteMultipleObjectsInnerCall del(options_);
  del.setBucket(s(b));
  del.setObjects(summaries(ours));
  del.execute(ctx);
  ASSERT_TRUE(ctx->isOk()) << msg(ctx);
  for (const auto& k : ours) {
    auto gone = aws({"head-object", "--bucket", b, "--key", k});
    EXPECT_NE(gone.exitCode, 0) << k << ": " << gone.out;
  }
}

}  // namespace
