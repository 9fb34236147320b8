// A part staged in a file is digested as it is written, so that signing it reads nothing: the
// staged digests against the bytes read back, and requests prepared from them alone.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/io/qvdc_blocklet.h"
#include "core/object/qvdc_object_http_request.h"
#include "core/object/qvdc_object_utils.h"
#include "core/qvo_auth_credentials.h"

namespace {

// Checks a part's digests at both ends of their use: in the writer that computes them as the part
// goes to its file, and in the request that puts them in its headers. The writer's results are
// compared with OpenSSL digests of the file read back. The request gets ready-made digests and a
// body that is absent or different, so only the digests can account for its headers. The writer's
// calls have an order: open, digestAsStaged, the writes, close, then stagedDigests.
std::shared_ptr<std::string> stagingStr(const std::string& s) { return std::make_shared<std::string>(s); }

// The digest of `bytes` computed here, apart from the library's helpers.
std::string opensslDigest(const char* name, const std::string& bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &n, EVP_get_digestbyname(name), nullptr);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string stagingHex(const std::string& raw) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // Read as unsigned so that both halves index within the table: 0xaf gives 10 and 15, hence "af".
  // A negative char shifted right would index before it.
  for (unsigned char c : raw) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

class StagedDigestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place with the name it creates.
    char pattern[] = "/tmp/perf_staging_XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing out of the teardown.
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
};

TEST_F(StagedDigestTest, DigestsOfAStagedPartEqualThoseOfItsBytesReadBack) {
  std::string data(3 * 1048576 + 17, '\0');
  // The i / 4099 term shifts the pattern as it goes; i * 131 alone would repeat every 256 bytes,
  // and a lost or doubled block could go unnoticed in the comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
  struct Case {
    const char* name;
    bool sha256;
    bool md5;
    std::vector<size_t> pieces;  // write sizes, the last one repeated to the end
  } cases[] = {
      {"sha256, one write", true, false, {data.size()}},
      {"md5, odd pieces with empty writes", false, true, {0, 1, 4095, 0, 65537}},
      {"both, 1 MiB pieces", true, true, {1048576}},
      {"nothing staged", true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index in the array names its file, so each case writes to a path of its own.
    const std::string path = dir_ + "/" + std::to_string(&c - cases);
    QvdcBlockletWriter writer;
    ASSERT_EQ(writer.open(stagingStr(path), 8388608), 0);
    writer.digestAsStaged(c.sha256, c.md5);
    EXPECT_EQ(writer.stagedDigests(), nullptr) << "known only once the file is closed";
    size_t at = 0;
    // Empty writes do not advance at, so i moves through the pieces separately. The last piece
    // must not be 0, since it repeats until the data runs out. An empty list skips the loop and
    // leaves a part of no bytes.
    for (size_t i = 0; !c.pieces.empty() && at < data.size(); ++i) {
      // The odd pieces bring at to 0, 1, 4096 and 4096; then come 47 writes of 65537 bytes and a
      // last one cut to 61410.
      const size_t n = std::min(c.pieces[std::min(i, c.pieces.size() - 1)], data.size() - at);
      ASSERT_EQ(writer.write(data.data() + at, n), 0);
      at += n;
    }
    ASSERT_EQ(writer.close(), 0);
    std::ifstream in(path, std::ios::binary);
    const std::string back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(back.size(), at);
    auto digests = writer.stagedDigests();
    // Holds for the case with no writes too: digests that were asked for are then those of empty
    // input.
    ASSERT_NE(digests, nullptr);
    if (c.sha256) {
      ASSERT_NE(digests->sha256Hex, nullptr);
      EXPECT_EQ(*digests->sha256Hex, stagingHex(opensslDigest("SHA256", back)));
    } else {
      EXPECT_EQ(digests->sha256Hex, nullptr);
    }
    if (c.md5) {
      ASSERT_NE(digests->md5Base64, nullptr);
      EXPECT_EQ(*digests->md5Base64, QvdcObjectUtils::base64Encode(opensslDigest("MD5", back)));
    } else {
      EXPECT_EQ(digests->md5Base64, nullptr);
    }
  }

  // Not asked, asked after the first write, or an in-memory block: nothing is digested.
  QvdcBlockletWriter late;
  ASSERT_EQ(late.open(stagingStr(dir_ + "/late"), 100), 0);
  ASSERT_EQ(late.write("ab", 2), 0);
  late.digestAsStaged(true, true);
  ASSERT_EQ(late.close(), 0);
  EXPECT_EQ(late.stagedDigests(), nullptr);
  QvdcBlockletWriter array;
  ASSERT_EQ(array.open(stagingStr(dir_ + "/a.dummyfile"), 100), 0);
  // Asked before the write this time, so the null result comes from the kind of block and not from
  // a late request.
  array.digestAsStaged(true, true);
  ASSERT_EQ(array.write("ab", 2), 0);
  ASSERT_EQ(array.close(), 0);
  EXPECT_EQ(array.stagedDigests(), nullptr);
}

// Requests whose body file is gone: what they carry comes from the staged digests alone.
TEST(StagedDigestSigningTest, ARequestWithStagedDigestsReadsNoBodyToPrepare) {
  const std::string body = "staged part bytes";
  auto known = std::make_shared<QvdcBodyDigests>();
  known->sha256Hex = stagingStr(stagingHex(opensslDigest("SHA256", body)));
  known->md5Base64 = stagingStr(QvdcObjectUtils::base64Encode(opensslDigest("MD5", body)));
  // Signer version 4 is expected to send the SHA-256 as its payload hash in the S3 dialect but the
  // MD5 in the other, so one set of digests has to serve both headers.
  struct Case {
    const char* name;
    QvdcObjectType type;
    int32_t signer;
    const char* header;
    std::string expected;
  } cases[] = {
      {"s3 sigv4 payload hash", QvdcObjectType::S3, 4, "X-Amz-Content-Sha256", *known->sha256Hex},
      {"s3 v2 content md5", QvdcObjectType::S3, 2, "Content-MD5", *known->md5Base64},
      {"vendor content md5", QvdcObjectType::Vos, 4, "Content-MD5", *known->md5Base64},
  };
  for (const auto& c : cases) {
    for (bool fromFile : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fromFile ? " from a file" : " from memory"));
      auto request = std::make_shared<QvdcObjectHttpRequest>();
      request->setObjectType(c.type);
      request->setSignerVersion(c.signer);
      request->setMethod(QvoHttpMethod::PUT);
      request->setOperation(QvdcObjectOperationType::UploadPart);
      request->setEnableMd5(true);
      request->setBucket(stagingStr("alpha"));
      request->setObject(stagingStr("k"));
      request->setEndpoint(stagingStr("s3.example.test"));
      request->setAuthCredentials(
          std::make_shared<QvoAuthCredentials>(stagingStr("ak"), stagingStr("sk"), stagingStr("")));
      // From memory, the body given differs from the digests: the digests are what is sent.
      if (fromFile) {
        // The path does not exist, so an attempt to read the body would find nothing; its length,
        // 17, is handed over explicitly.
        request->setBodyWithLocalFile(stagingStr("/nonexistent/staged-part"), static_cast<int64_t>(body.size()), 0);
      } else {
        request->setBodyView("not the staged bytes");
      }
      request->setKnownBodyDigests(known);
      request->internalPrepareRequest();
      // Asserted, not just expected, because the next line dereferences the header's value.
      ASSERT_TRUE(request->hasHeader(c.header));
      EXPECT_EQ(*request->getHeader(c.header), c.expected);
    }
  }
}

}  // namespace
