// Writing streams that must not report what they did not store: a failed close or flush fails
// the stream for good, and the C interface's write-only flag words write sequential files whose
// blocks carry checksums (random-write files only where the store asks for them).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/qvo_metrics_service.h"
#include "core/qvo_store_core.h"
#include "front_stream_fixture.h"

namespace nsfront {
namespace {

using qvo::testing::BlockObjectLayout;

// The process-wide stream close counter of writers; metrics are turned on at level 1 the first
// time (the level is set once per process).
int64_t mendWriteCloses(const std::string& dir) {
  const auto& metrics = QvoStoreCore::getInstance().getMetricsService();
  if (metrics->getMetricsLevel() == 0) {
    metrics->init(1, false, 60, dir, dir, 1 << 20, 10000, false, 1, false, false, false, 60000, false);
  }
  std::istringstream in(metrics->dumpPrometheus(QvoMetricsDumperType::STATIC));
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("tarvosdk_write_stream_close_count ", 0) == 0) return std::stoll(line.substr(line.find(' ') + 1));
  }
  return 0;
}

// Writing streams of a store with the fixture's settings and `more`.
class MendWykeStreamFixture : public FrontWriteFixture {
 protected:
  Settings settings() const override {
    Settings s = FrontWriteFixture::settings();
    for (const auto& [key, value] : more) s[key] = value;
    return s;
  }

  Settings more;
};

// The normal stream (false) and the delta stream of a store that forces random writes (true).
class MendWykeFailedWrite : public MendWykeStreamFixture, public ::testing::WithParamInterface<bool> {
 protected:
  MendWykeFailedWrite() {
    if (GetParam()) more["fs.wyke.delta.enable"] = "true";
  }
};

// A refused completion, a completion answered false and a refused flush each fail the stream for
// good: the second close, a write, a flush and a tell report the first failure, the close counter
// counts the stream once, and (where the service applied nothing) the file stays under
// construction.
TEST_P(MendWykeFailedWrite, AFailedCloseOrFlushFailsTheStreamForGood) {
  const bool delta = GetParam();
  struct Way {
    const char* name;
    const char* request;
    NamespaceReplyFault fault;
    bool flushFirst;
    bool applied;  // the service did complete the file
  } ways[] = {
      {"completion refused", delta ? "deltaCompleteFile" : "completeFile",
       NamespaceReplyFault::errCode(30005, "complete+refused"), false, false},
      {"completion answered false", delta ? "deltaCompleteFile" : "completeFile",
       NamespaceReplyFault::replaceElement("result", "false"), false, true},
      {"flush refused", delta ? "deltaAddBlock" : "fsyncFile", NamespaceReplyFault::errCode(30005, "sync+refused"),
       true, false},
  };
  int n = 0;
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const std::string path = "/d/failed" + std::to_string(n++);
    qvo_handle_ctx_t w = openWith(path, kWriteCreate);
    ASSERT_NE(w, nullptr) << message();
    ASSERT_EQ(qvo_write(w, "abc", 3, nullptr), 3) << text(w);
    const int64_t closes = mendWriteCloses(staging.path());
    ns.addReplyFaults(way.request, {way.fault});
    if (way.flushFirst) {
      EXPECT_FALSE(qvo_flush(w, nullptr));
    }
    EXPECT_FALSE(qvo_close(w, nullptr));
    const int first = code(w);
    const std::string why = text(w);
    ASSERT_NE(first, 0);
    EXPECT_EQ(mendWriteCloses(staging.path()), closes + 1);

    EXPECT_FALSE(qvo_close(w, nullptr)) << "a second close reported the file as stored";
    EXPECT_EQ(code(w), first);
    EXPECT_EQ(text(w), why);
    EXPECT_LE(qvo_write(w, "def", 3, nullptr), 0);
    EXPECT_EQ(code(w), first);
    EXPECT_FALSE(qvo_flush(w, nullptr));
    EXPECT_EQ(code(w), first);
    qvo_tell(w, nullptr);
    EXPECT_EQ(code(w), first);
    EXPECT_EQ(mendWriteCloses(staging.path()), closes + 1) << "the stream was counted as closed twice";
    if (!way.applied) {
      EXPECT_NE(ns.leaseHolder(kBucket, path), "") << "file completed after a failure";
    }
  }
  // A good stream still closes once and counts once; after it a flush is refused, and a second
  // close does nothing.
  qvo_handle_ctx_t w = openWith("/d/good", kWriteCreate);
  ASSERT_NE(w, nullptr) << message();
  ASSERT_EQ(qvo_write(w, "abc", 3, nullptr), 3) << text(w);
  const int64_t closes = mendWriteCloses(staging.path());
  EXPECT_TRUE(qvo_close(w, nullptr)) << text(w);
  EXPECT_FALSE(qvo_flush(w, nullptr));
  EXPECT_TRUE(qvo_close(w, nullptr)) << text(w);
  EXPECT_EQ(mendWriteCloses(staging.path()), closes + 1);
  EXPECT_EQ(readBack("/d/good"), "abc");
}

INSTANTIATE_TEST_SUITE_P(MendWykeStreams, MendWykeFailedWrite, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Delta" : "Normal"; });

// Files written through the C interface with write-only flag words.
class MendWykeWriteOnly : public MendWykeStreamFixture {
 protected:
  std::string uri(const std::string& path) const { return "wyke://ns1" + path; }

  // The status of reading the whole file: code and message.
  std::pair<int, std::string> readStatus(const std::string& path) {
    qvo_handle_ctx_t r = open(path);
    if (r == nullptr) return {code(ctx), text(ctx)};
    const int64_t length = qvo_getFileLength(r, nullptr);
    std::string out(static_cast<size_t>(std::max<int64_t>(length, 1)), '\0');
    qvo_readFully(r, out.data(), length, nullptr);
    std::pair<int, std::string> got{code(r), text(r)};
    qvo_close(r, nullptr);
    return got;
  }

  // The file checksum of the default kind, "null" when there is none (and the code in ctx).
  std::string checksumOf(const std::string& path) {
    qvo_file_checksum_t checksum = qvo_getFileChecksum(ctx, uri(path).c_str(), 0, nullptr);
    if (checksum == nullptr) return "null";
    char* t = qvo_getFileChecksumToString(checksum);
    std::string out = t;
    qvo_free(t);
    qvo_freeFileChecksum(checksum);
    return out;
  }

  // The data object of the file's only block and its crc object, as the data bucket holds them.
  std::pair<std::string, std::optional<std::string>> blockObjects(const std::string& path) const {
    const auto blocks = ns.blocks(kBucket, path);
    if (blocks.size() != 1) return {"", std::nullopt};
    const std::string key =
        qvo::testing::blockObjectKey(BlockObjectLayout{.dataDir = "blocks", .backendLocation = ".wykedata",
                                                       .block = blocks[0]});
    return {key, objects->objectData("data-bucket", key + "_" + std::to_string(blocks[0].generationStamp) + ".meta")};
  }
};

// The flag words of the README's and the demo's program (create, overwrite, write only) and the
// other write-only words write a file of blocks with crc objects, never a random-write file: a
// verified read returns the bytes and refuses a flipped bit, the file's checksum is that of the
// same bytes written without the write-only bit, and a truncate keeps the bytes below the new
// length. The write-only bit alone creates a missing file and refuses an existing one, as an open
// for writing does.
TEST_F(MendWykeWriteOnly, WriteOnlyFlagWordsWriteCheckableFiles) {
  struct Row {
    const char* name;
    int flags;
  } rows[] = {
      {"create overwrite write-only (README, demo)", QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY},
      {"create write-only", QVO_OPEN_CREATE | QVO_OPEN_WRITE_ONLY},
      {"write-only", QVO_OPEN_WRITE_ONLY},
  };
  const std::string data = patternBytes(3000);
  writeFile("/d/reference", kWriteCreate, data);
  const std::string reference = checksumOf("/d/reference");
  ASSERT_NE(reference, "null") << message();
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = "/d/wo" + std::to_string(n++);
    writeFile(path, row.flags, data);
    EXPECT_TRUE(ns.deltaRanges(kBucket, path).empty()) << "a random-write file";
    const auto [key, crc] = blockObjects(path);
    ASSERT_FALSE(key.empty()) << "not one block";
    EXPECT_TRUE(crc.has_value()) << "no crc object";
    EXPECT_TRUE(readBack(path) == data);
    EXPECT_EQ(checksumOf(path), reference) << message();

    std::string flipped = *objects->objectData("data-bucket", key);
    flipped[100] = static_cast<char>(flipped[100] ^ 0x10);
    objects->putObject("data-bucket", key, flipped);
    const auto [failed, why] = readStatus(path);
    EXPECT_NE(failed, 0) << "a flipped bit read as good data";
    EXPECT_NE(why.find("checksum"), std::string::npos) << why;
    flipped[100] = static_cast<char>(flipped[100] ^ 0x10);
    objects->putObject("data-bucket", key, flipped);

    // Cut inside the block (the service recovers the block later: the answer is false, not a
    // failure), and at its start.
    for (int64_t length : {1024, 0}) {
      SCOPED_TRACE(length);
      qvo_truncate(ctx, uri(path).c_str(), length, nullptr);
      ASSERT_EQ(code(ctx), 0) << message();
      EXPECT_EQ(ns.fileLength(kBucket, path), static_cast<uint64_t>(length));
      EXPECT_TRUE(readBack(path) == data.substr(0, static_cast<size_t>(length)));
    }
  }
  // Without the create bit an existing file is refused.
  EXPECT_EQ(openWith("/d/wo0", QVO_OPEN_WRITE_ONLY), nullptr);
  EXPECT_EQ(code(ctx), 4111) << message();
}

// A store that forces random writes writes delta files, whatever the flag word.
class MendWykeDeltaFiles : public MendWykeWriteOnly {
 protected:
  MendWykeDeltaFiles() { more["fs.wyke.delta.enable"] = "true"; }
};

// A delta file of three ranges (a flush after each 1000 bytes) truncated inside its second range
// keeps the bytes below the new length; truncated again to a range boundary and to nothing, too.
TEST_F(MendWykeDeltaFiles, ATruncatedDeltaFileKeepsTheBytesBelowItsNewLength) {
  const std::string data = patternBytes(3000);
  qvo_handle_ctx_t w = openWith("/d/delta", QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY);
  ASSERT_NE(w, nullptr) << message();
  for (int64_t at = 0; at < 3000; at += 1000) {
    ASSERT_EQ(qvo_write(w, data.data() + at, 1000, nullptr), 1000) << text(w);
    ASSERT_TRUE(qvo_flush(w, nullptr)) << text(w);
  }
  ASSERT_TRUE(qvo_close(w, nullptr)) << text(w);
  ASSERT_EQ(ns.deltaRanges(kBucket, "/d/delta").size(), 3u);
  EXPECT_TRUE(ns.blocks(kBucket, "/d/delta").empty());
  ASSERT_TRUE(readBack("/d/delta") == data);

  for (int64_t length : {1500, 1000, 0}) {
    SCOPED_TRACE(length);
    qvo_truncate(ctx, uri("/d/delta").c_str(), length, nullptr);
    ASSERT_EQ(code(ctx), 0) << message();
    EXPECT_EQ(ns.fileLength(kBucket, "/d/delta"), static_cast<uint64_t>(length));
    EXPECT_TRUE(readBack("/d/delta") == data.substr(0, static_cast<size_t>(length)));
  }
}

// Parts uploaded on the upload threads while the stream goes on.
class MendWykeAsyncParts : public MendWykeStreamFixture {
 protected:
  MendWykeAsyncParts() { more["fs.wyke.upload.async.enable"] = "true"; }
};

// A part upload that fails while close waits for it (the last part, sent by close, answered late
// with an error): close reports the part's failure and never completes the upload or the file; a
// file completed with a failed part would hold bytes it never stored. The upload is aborted.
TEST_F(MendWykeAsyncParts, APartFailingWhileCloseWaitsCompletesNothing) {
  constexpr int64_t kPart = 8 << 20;
  const std::string data = patternBytes(kPart + 1000);
  qvo_handle_ctx_t w = openWith("/d/parts", kWriteCreate);
  ASSERT_NE(w, nullptr) << message();
  ASSERT_EQ(qvo_write(w, data.data(), kPart, nullptr), kPart) << text(w);  // the first part goes out
  const auto firstPartStored = [&] {
    for (const auto& op : objects->operations()) {
      if (op.name == "UploadPart" && op.status == 200) return true;
    }
    return false;
  };
  for (int i = 0; i < 500 && !firstPartStored(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(firstPartStored());
  objects->setPartUploadDelay(std::chrono::milliseconds(300));
  objects->failOperation("UploadPart", "data-bucket", "", 500, "InternalError", 1);
  ASSERT_EQ(qvo_write(w, data.data() + kPart, 1000, nullptr), 1000) << text(w);
  EXPECT_FALSE(qvo_close(w, nullptr)) << "closed over a failed part";
  EXPECT_NE(text(w).find("InternalError"), std::string::npos) << "not the part's failure: " << text(w);
  objects->setPartUploadDelay(std::chrono::milliseconds(0));
  EXPECT_EQ(objects->countOperations("UploadPart"), 2u);
  EXPECT_EQ(objects->countOperations("CompleteMultipartUpload"), 0u) << "an upload completed with a failed part";
  EXPECT_EQ(objects->uploadsInProgress("data-bucket"), 0u) << "the upload was not aborted";
  EXPECT_NE(ns.leaseHolder(kBucket, "/d/parts"), "") << "the file was completed";
  EXPECT_FALSE(qvo_close(w, nullptr));
}

// A namespace with an account id: block data goes to an object store that knows only the store's
// data keys, never the keys of the namespace calls.
class MendWykeDataKeys : public MendWykeWriteOnly {
 protected:
  MendWykeDataKeys() {
    useObjectStore({{"DATAAK", "data-secret", "", false}}, "4321");
    more["fs.wyke.data.accessKeyId"] = "DATAAK";
    more["fs.wyke.data.accessKeySecret"] = "data-secret";
  }
};

// Written, read back verified, its checksum taken: every block request is signed with the data
// key, which the object store accepts.
TEST_F(MendWykeDataKeys, BlockDataIsSignedWithTheDataKeys) {
  const std::string data = patternBytes(3000);
  writeFile("/d/keys", QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY, data);
  EXPECT_TRUE(readBack("/d/keys") == data);
  EXPECT_NE(checksumOf("/d/keys"), "null") << message();
  size_t signedRequests = 0;
  for (const auto& entry : objects->server().journal()) {
    const std::string authorization = entry.headers.get("Authorization").value_or("");
    EXPECT_NE(authorization.find("DATAAK"), std::string::npos) << entry.method << " " << entry.target;
    EXPECT_LT(entry.status, 300) << entry.method << " " << entry.target;
    ++signedRequests;
  }
  EXPECT_GE(signedRequests, 3u);
}

}  // namespace
}  // namespace nsfront
