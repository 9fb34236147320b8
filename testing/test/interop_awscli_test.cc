// Real S3 clients that nobody here wrote, against the fake object store on 127.0.0.1: botocore
// signing with SigV4 and the version-2 "HmacV1" signer (path-style addressing, with and without a
// session token), and the aws command line copying a 64 MiB file up (multipart) and down,
// listing and deleting. Skipped, saying why, only when those programs are missing.
#include <gtest/gtest.h>

#include "helpers/run_program.h"
#include "testing/fake_object_store.h"
#include "testing/object_checksums.h"
#include "testing/object_signature_verifier.h"

namespace qvo::testing {
namespace {

constexpr const char* kScript = R"PY(
import os, sys
import botocore.session
from botocore.config import Config
from botocore.exceptions import ClientError

endpoint, sigver, bucket = sys.argv[1], sys.argv[2], sys.argv[3]

def client(secret):
    return botocore.session.get_session().create_client(
        "s3", region_name="us-east-1", endpoint_url=endpoint,
        aws_access_key_id=os.environ["QVO_AK"], aws_secret_access_key=secret,
        aws_session_token=os.environ.get("QVO_TOKEN") or None,
        config=Config(signature_version=sigver, s3={"addressing_style": "path"},
                      retries={"max_attempts": 1}))

c = client(os.environ["QVO_SK"])
keys = ["plain.txt", "dir/a b.txt", "dir/sub/\u00fc+&=.bin", "odd%key~"]
for i, k in enumerate(keys):
    body = (k * 100 + str(i)).encode()
    c.put_object(Bucket=bucket, Key=k, Body=body, Metadata={"color": "blue"}, ContentType="text/x")
    got = c.get_object(Bucket=bucket, Key=k)
    assert got["Body"].read() == body, k
    assert got["Metadata"]["color"] == "blue", got["Metadata"]
    assert c.head_object(Bucket=bucket, Key=k)["ContentLength"] == len(body)
    assert c.get_object(Bucket=bucket, Key=k, Range="bytes=1-3")["Body"].read() == body[1:4]

lst = c.list_objects_v2(Bucket=bucket, Prefix="dir/", Delimiter="/")
assert [o["Key"] for o in lst.get("Contents", [])] == ["dir/a b.txt"], lst
assert [p["Prefix"] for p in lst.get("CommonPrefixes", [])] == ["dir/sub/"], lst
for name in ("list_objects_v2", "list_objects"):
    seen = []
    for page in c.get_paginator(name).paginate(Bucket=bucket, PaginationConfig={"PageSize": 1}):
        seen += [o["Key"] for o in page.get("Contents", [])]
    assert seen == sorted(keys), (name, seen)

c.copy_object(Bucket=bucket, Key="copy", CopySource={"Bucket": bucket, "Key": "dir/a b.txt"})
assert c.get_object(Bucket=bucket, Key="copy")["Body"].read().startswith(b"dir/a b.txt")

p1, p2 = os.urandom(5 * 1024 * 1024), b"tail"
up = c.create_multipart_upload(Bucket=bucket, Key="mp/obj")["UploadId"]
e1 = c.upload_part(Bucket=bucket, Key="mp/obj", UploadId=up, PartNumber=1, Body=p1)["ETag"]
e2 = c.upload_part(Bucket=bucket, Key="mp/obj", UploadId=up, PartNumber=2, Body=p2)["ETag"]
assert len(c.list_parts(Bucket=bucket, Key="mp/obj", UploadId=up)["Parts"]) == 2
assert [u["UploadId"] for u in c.list_multipart_uploads(Bucket=bucket)["Uploads"]] == [up]
c.complete_multipart_upload(Bucket=bucket, Key="mp/obj", UploadId=up, MultipartUpload={
    "Parts": [{"PartNumber": 1, "ETag": e1}, {"PartNumber": 2, "ETag": e2}]})
assert c.get_object(Bucket=bucket, Key="mp/obj")["Body"].read() == p1 + p2
up = c.create_multipart_upload(Bucket=bucket, Key="mp/aborted")["UploadId"]
c.abort_multipart_upload(Bucket=bucket, Key="mp/aborted", UploadId=up)

gone = c.delete_objects(Bucket=bucket, Delete={"Objects": [{"Key": k} for k in keys + ["copy", "mp/obj"]]})
assert len(gone.get("Deleted", [])) == len(keys) + 2 and not gone.get("Errors"), gone
assert c.list_objects_v2(Bucket=bucket).get("KeyCount") == 0

try:
    client("wrong" + os.environ["QVO_SK"]).put_object(Bucket=bucket, Key="x", Body=b"x")
    raise SystemExit("a wrong secret was accepted")
except ClientError as e:
    assert e.response["Error"]["Code"] == "SignatureDoesNotMatch", e.response
print("OK")
)PY";

class InteropTest : public ::testing::Test {
 protected:
  // A skip in SetUp also keeps the test body from running. The import is tried in a separate
  // python3 process, the same way the tests run it, so a missing module shows up as a skip and not
  // as a failure.
  void SetUp() override {
    if (!programAvailable("python3")) GTEST_SKIP() << "python3 is not installed (scripts/setup.sh installs it)";
    auto probe = runProgram({"python3", "-c", "import botocore"});
    if (probe.exitCode != 0)
      GTEST_SKIP() << "botocore is not importable by python3 (scripts/setup.sh installs python3-botocore): "
                   << probe.err;
  }

  // No proxies, no configuration or credential files of the machine, no instance metadata.
  std::vector<std::string> env(const FakeObjectStore&, const std::string& ak, const std::string& sk,
                               const std::string& token) {
    writeFile(dir_.file("config"), "[default]\nregion = us-east-1\ns3 =\n    addressing_style = path\n");
    // The file named "none" is never created, and HOME points at the temporary directory, so no
    // stored credentials are found there. Without a token a harmless placeholder takes the place
    // of AWS_SESSION_TOKEN. NO_PROXY reaches the child because runProgram filters only the
    // inherited variables, not the extra ones.
    return {"QVO_AK=" + ak, "QVO_SK=" + sk, "QVO_TOKEN=" + token,
            "AWS_ACCESS_KEY_ID=" + ak, "AWS_SECRET_ACCESS_KEY=" + sk,
            token.empty() ? std::string("QVO_NO_TOKEN=1") : "AWS_SESSION_TOKEN=" + token,
            "AWS_DEFAULT_REGION=us-east-1", "AWS_CONFIG_FILE=" + dir_.file("config"),
            "AWS_SHARED_CREDENTIALS_FILE=" + dir_.file("none"), "AWS_EC2_METADATA_DISABLED=true",
            "HOME=" + dir_.path(), "NO_PROXY=*"};
  }

  // googletest builds a new fixture for each test, so tests do not share files.
  TempDir dir_;
};

TEST_F(InteropTest, BotocoreSignaturesAreAccepted) {
  struct Case {
    const char* signer;
    // Both signature versions run with and without a session token; an empty token stands for
    // none.
    const char* token;
  } cases[] = {{"s3v4", ""}, {"s3v4", "session-token-1234"}, {"s3", ""}, {"s3", "session-token-1234"}};
  writeFile(dir_.file("client.py"), kScript);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.signer) + (c.token[0] ? " with token" : ""));
    FakeObjectStore::Options options;
    options.credentials = {{"AKIDINTEROP", "interop/secret+key", c.token, false}};
    options.region = "us-east-1";
    // A new store for each case starts with an empty journal and no objects, so the counts below
    // belong to a single run of the script.
    FakeObjectStore store(options);
    store.createBucket("interop");
    auto r = runProgram({"python3", dir_.file("client.py"), store.baseUrl(), c.signer, "interop"},
                        env(store, "AKIDINTEROP", "interop/secret+key", c.token));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "OK\n");
    // The refused request is in the journal with its 403; every other one was accepted.
    std::size_t refused = 0;
    for (const auto& e : store.server().journal()) refused += e.status == 403 ? 1 : 0;
    // Exactly one: zero would mean the wrong secret got through, two or more that a properly
    // signed request was refused.
    EXPECT_EQ(refused, 1u);
    // The script removes its four keys, the copy and the multipart object, and the aborted upload
    // must not have left an object either.
    EXPECT_TRUE(store.listKeys("interop").empty());
  }
}

TEST_F(InteropTest, AwsCommandLineCopiesListsAndDeletes) {
  if (!programAvailable("aws"))
    GTEST_SKIP() << "the aws command line is not installed (scripts/setup.sh installs awscli)";
  FakeObjectStore::Options options;
  options.credentials = {{"AKIDCLI", "cli-secret", "", false}};
  options.region = "us-east-1";  // the region the command line signs for
  // 5 MiB, which is below the 8 MiB parts the command line sends; only the last part of an upload
  // may be smaller.
  options.minPartSize = 5 << 20;
  FakeObjectStore store(options);
  store.createBucket("cli");
  auto e = env(store, "AKIDCLI", "cli-secret", "");
  // 64 << 20 is 67108864 bytes. The fixed seed gives the same file on every run.
  std::string data = randomBytes(64 << 20, 64);
  writeFile(dir_.file("up.bin"), data);
  std::vector<std::string> aws = {"aws", "--endpoint-url", store.baseUrl(), "s3"};
  // Copies the common prefix before adding the arguments, so `aws` stays as it is for the next
  // call.
  auto run = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = aws;
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, e);
  };
  // The space in the key tests encoding: the journal shows it as %20, while the store is asked for
  // the plain key.
  auto up = run({"cp", dir_.file("up.bin"), "s3://cli/dir/big file.bin"});
  ASSERT_EQ(up.exitCode, 0) << up.out << up.err;
  EXPECT_EQ(store.objectData("cli", "dir/big file.bin"), data);
  EXPECT_GE(store.server().countRequests("POST", "/cli/dir/big%20file.bin"), 2u);  // initiate, complete
  // 64 MiB in parts of 8 MiB makes 8 PUTs. The check is a lower bound, so a part sent again does
  // not fail the test.
  EXPECT_GE(store.server().countRequests("PUT", "/cli/dir/big%20file.bin"), 8u);   // 8 MiB parts

  auto down = run({"cp", "s3://cli/dir/big file.bin", dir_.file("down.bin")});
  ASSERT_EQ(down.exitCode, 0) << down.out << down.err;
  // Comparing digests keeps a mismatch from printing 64 MiB of binary data.
  EXPECT_EQ(sha256Hex(readFile(dir_.file("down.bin"))), sha256Hex(data));

  auto ls = run({"ls", "s3://cli/dir/"});
  ASSERT_EQ(ls.exitCode, 0) << ls.err;
  // The listing shows the size and then the name relative to the prefix: "67108864 big file.bin".
  EXPECT_NE(ls.out.find(std::to_string(64 << 20) + " big file.bin"), std::string::npos) << ls.out;

  auto rm = run({"rm", "s3://cli/dir/big file.bin"});
  ASSERT_EQ(rm.exitCode, 0) << rm.err;
  EXPECT_TRUE(store.listKeys("cli").empty());
  // A completed upload must no longer be listed as in progress.
  EXPECT_EQ(store.uploadsInProgress("cli"), 0u);
}

// The command line declares an additional checksum of each PUT and part it sends (a header, or an
// aws-chunked trailer named by "x-amz-trailer"); the store verifies it and accepts every one, and
// a value declared in a header is the store's own digest of the bytes sent.
TEST_F(InteropTest, AwsCommandLineChecksumsAreVerified) {
  if (!programAvailable("aws"))
    GTEST_SKIP() << "the aws command line is not installed (scripts/setup.sh installs awscli)";
  FakeObjectStore::Options options;
  options.credentials = {{"AKIDCLI", "cli-secret", "", false}};
  options.region = "us-east-1";
  options.minPartSize = 5 << 20;
  FakeObjectStore store(options);
  store.createBucket("cli");
  auto e = env(store, "AKIDCLI", "cli-secret", "");
  // One file on each side of the 8 MiB part size: 1000 bytes go in a single PUT, while 20971523
  // bytes are split into 8 MiB, 8 MiB and 4194307 bytes.
  const std::pair<const char*, std::size_t> files[] = {{"small", 1000}, {"multipart", (20 << 20) + 3}};
  for (const auto& [name, size] : files) {
    SCOPED_TRACE(name);
    const std::string data = randomBytes(size, static_cast<unsigned>(size));
    writeFile(dir_.file(name), data);
    auto up = runProgram({"aws", "--endpoint-url", store.baseUrl(), "s3", "cp", dir_.file(name),
                          std::string("s3://cli/") + name},
                         e);
    ASSERT_EQ(up.exitCode, 0) << up.out << up.err;
    // A plain comparison inside EXPECT_TRUE, so that a failure does not print the whole file.
    EXPECT_TRUE(store.objectData("cli", name) == data);
    std::size_t puts = 0;
    for (const auto& entry : store.server().journal()) {
      // The journal covers both files, since they share the store, so entries are picked by name.
      // Matching only the start of the target lets a query such as "?partNumber=2" follow.
      if (entry.method != "PUT" || entry.target.rfind(std::string("/cli/") + name, 0) != 0) continue;
      ++puts;
      // The bytes of this PUT: the whole file, or its part of 8 MiB pieces.
      std::size_t part = 1;
      // A PUT without a part number counts as part 1. The 11 skips "partNumber=", and stoul stops
      // at the first character that is not a digit.
      if (auto at = entry.target.find("partNumber="); at != std::string::npos)
        part = std::stoul(entry.target.substr(at + 11));
      // Part numbers start at 1: part 3 begins at 2 * 8 MiB = 16777216, and substr cuts the length
      // to the 4194307 bytes left. For the small file this gives all 1000 bytes.
      const std::string bytes = data.substr((part - 1) * (8u << 20), 8u << 20);
      std::string declared;
      for (const auto& h : entry.headers.entries()) {
        std::string n = h.name;
        // Header names are case-insensitive, so they are lowered before being compared.
        for (auto& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // Here the header only names the checksum, whose value follows the body, so this loop
        // notes that one was declared and compares nothing.
        if (n == "x-amz-trailer") declared = h.value;
        if (n.rfind("x-amz-checksum-", 0) != 0) continue;
        declared = n;
        // 15 is the length of "x-amz-checksum-", so "x-amz-checksum-crc32" leaves "crc32".
        auto algorithm = checksumAlgorithmNamed(n.substr(15));
        // ASSERT rather than EXPECT, because the next line dereferences the optional.
        ASSERT_TRUE(algorithm.has_value()) << n;
        // The header carries the digest in base64. It is compared with one computed here from the
        // local file, independently of what the store accepted.
        EXPECT_EQ(h.value, base64Encode(checksumOf(*algorithm, bytes))) << entry.target;
      }
      EXPECT_FALSE(declared.empty()) << entry.target << " declares no checksum";
      EXPECT_EQ(entry.status, 200) << entry.target;
    }
    // The exact count shows that the loop above did find the PUTs; with none matched, its checks
    // would pass without testing anything.
    EXPECT_EQ(puts, size > (8u << 20) ? 3u : 1u);
  }
}

}  // namespace
}  // namespace qvo::testing
