// The multipart writer against the fake store in both dialects: the request sequence and the
// stored bytes and CRC-64 at the blocklet boundaries, from memory (array blocks) and from staging
// files, with thread-pool and coroutine part uploads; staging files and their directory; the
// blocklet-size rule and the temporary-directory rotation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include "core/io/qvdc_common_writer.h"
#include "core/qvo_io_calls.h"
#include "core/qvo_object_records.h"
#include "helpers/streams_writer_support.h"

using namespace writer_test;
using rest_test::newCtx;

namespace {

// Checks the multipart writer from init to close against the fake store, by the requests it sends,
// the object that ends up stored and the staging files it creates and removes. The boundary tests
// write sizes around one blocklet in eight combinations of dialect, staging and upload mode. The
// remaining tests cover the blocklet-size rule, the uuid check, the choice of staging directory
// and writers whose init failed. A writer is initialised first, then written to and closed, and
// the finalize reply is read after the close. Calls that may fail get a context of their own, so
// an earlier error cannot be mistaken for a new one.
struct WriterBoundaryCase {
  const char* name;
  int64_t size;  // in bytes; the blocklet is 1 MiB
  // In the form writerRequests gives: "put" with the size, or "part" with the part number and
  // size, in the order sent.
  std::vector<std::string> requests;
};

const int64_t B = kWriterMiB;
const std::string kB = std::to_string(B);

// Anything below one blocklet goes out as a single put at close. A full blocklet already makes it
// a multipart upload, and an exact multiple ends without an empty last part: 2 MiB gives two
// parts, not three.
const std::vector<WriterBoundaryCase>& writerBoundaryCases() {
  static const std::vector<WriterBoundaryCase> cases = {
      {"empty", 0, {"put 0"}},
      {"oneBelow", B - 1, {"put " + std::to_string(B - 1)}},
      {"exactly", B, {"initiate", "part 1 " + kB, "complete"}},
      {"oneAbove", B + 1, {"initiate", "part 1 " + kB, "part 2 1", "complete"}},
      {"twice", 2 * B, {"initiate", "part 1 " + kB, "part 2 " + kB, "complete"}},
  };
  return cases;
}

// One combination of dialect and upload path. arrayBlocks keeps blocklets in memory instead of
// staging files, and asyncUpload sends parts by coroutine instead of the thread pool.
struct WriterMode {
  QvdcObjectType dialect;
  bool arrayBlocks;
  bool asyncUpload;
  bool sendFile;
};

// Builds the test name suffix, for example "vosFileCoroutineSendFile". The names have to be unique
// within the suite, so a new field in WriterMode needs a part here if two modes differ only in it.
std::string writerModeName(const ::testing::TestParamInfo<WriterMode>& info) {
  const auto& m = info.param;
  return std::string(m.dialect == QvdcObjectType::Vos ? "vos" : "s3") + (m.arrayBlocks ? "Memory" : "File") +
         (m.asyncUpload ? "Coroutine" : "Pool") + (m.sendFile ? "SendFile" : "");
}

class WriterBoundaryTest : public ::testing::TestWithParam<WriterMode> {
 protected:
  void SetUp() override { env_ = std::make_unique<WriterEnv>(GetParam().dialect); }

  std::shared_ptr<QvdcCommonWriter> newWriter(const std::string& key) {
    auto config = env_->config({{"array.block.enable", GetParam().arrayBlocks ? "true" : "false"}});
    auto writer = std::make_shared<QvdcCommonWriter>(env_->options(GetParam().asyncUpload, GetParam().sendFile),
                                                     config, 8388608, -1, false);
    auto ctx = newCtx();
    writer->init(ctx, writerStr("vos://bkt/" + key), nullptr, nullptr, false, nullptr);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(ctx->isOk()) << writerMsg(ctx);
    return writer;
  }

  std::unique_ptr<WriterEnv> env_;
};

TEST_P(WriterBoundaryTest, SizesAroundTheBlockletGiveTheirRequestsAndTheExactObject) {
  for (const auto& c : writerBoundaryCases()) {
    // 300007 does not divide the blocklet, so writes straddle its end: in the 2 MiB case three
    // writes reach 900021, and the fourth puts 148555 bytes into the first blocklet and 151452
    // into the second.
    for (int64_t chunk : {int64_t{0}, int64_t{300007}}) {  // 0: one write of everything
      SCOPED_TRACE(std::string(c.name) + " chunk " + std::to_string(chunk));
      env_->fake().server().clearJournal();
      // Each round has its own key, so the bytes read back cannot come from an earlier round.
      const std::string key = std::string("obj-") + c.name + "-" + std::to_string(chunk);
      const std::string data = writerPattern(static_cast<size_t>(c.size), static_cast<uint32_t>(c.size + chunk));
      auto writer = newWriter(key);
      auto ctx = newCtx();
      int64_t step = chunk == 0 ? std::max<int64_t>(c.size, 1) : chunk;
      // The empty case makes no pass here, so its "put 0" has to come from close alone.
      for (int64_t off = 0; off < c.size; off += step) {
        writer->write(ctx, data.data() + off, std::min(step, c.size - off));
        ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
      }
      writer->close(ctx, true);
      ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
      EXPECT_EQ(writerRequests(env_->fake()), c.requests);
      auto stored = env_->fake().objectData("bkt", key);
      ASSERT_TRUE(stored.has_value());
      EXPECT_TRUE(*stored == data) << "stored " << stored->size() << " bytes, wrote " << data.size();
      EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 0u);
      auto reply = writer->getFinalizeReply();
      if (env_->vos()) {
        // The close compared this with the store's CRC-64 of the object (a mismatch fails it).
        ASSERT_NE(reply->getClientCrc64(), nullptr);
        EXPECT_EQ(*reply->getClientCrc64(), writerCrcText(data));
      } else {
        EXPECT_EQ(reply->getClientCrc64(), nullptr);  // no comparison on S3
      }
      // cleanUp has to be harmless after a successful close. The directory is examined once the
      // writer is destroyed, so a file still held by it would show up as well.
      writer->cleanUp();
      writer.reset();
      EXPECT_EQ(env_->stagedFiles(), std::vector<std::string>{}) << "staging files left behind";
    }
  }
}

// sendFile is combined only with staging files and coroutine uploads.
INSTANTIATE_TEST_SUITE_P(Modes, WriterBoundaryTest,
                         ::testing::Values(WriterMode{QvdcObjectType::Vos, false, false, false},
                                           WriterMode{QvdcObjectType::S3, false, false, false},
                                           WriterMode{QvdcObjectType::Vos, true, false, false},
                                           WriterMode{QvdcObjectType::S3, true, false, false},
                                           WriterMode{QvdcObjectType::Vos, false, true, true},
                                           WriterMode{QvdcObjectType::S3, false, true, true},
                                           WriterMode{QvdcObjectType::Vos, true, true, false},
                                           WriterMode{QvdcObjectType::S3, false, true, false}),
                         writerModeName);

TEST(WriterBlockletSizeTest, EstimatedLengthRaisesTheBlockletToAPowerOfTwo) {
  // The last two cases pin the limit. 9999 * 1048576 = 10484711424 still fits blocklets of 1 MiB;
  // 9999 bytes more need 1048577 each, and the next power of two is 2097152. Likewise 100 GiB over
  // 9999 is about 10.7 million, which raises 8388608 to 16777216. An estimate of 0 or -1 leaves
  // the configured size.
  const struct {
    int64_t configured, estimated, expected;
  } cases[] = {
      {8388608, 107374182400LL, 16777216}, {8388608, 10737418240LL, 8388608}, {8388608, 0, 8388608},
      {8388608, -1, 8388608},              {1048576, 1, 1048576},             {1048576, 99990000LL, 1048576},
      {1048576, 10484711424LL, 1048576},   {1048576, 10484721423LL, 2097152},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QvdcCommonWriter::getQvdcBlockletSize(c.configured, c.estimated), c.expected)
        << c.configured << " / " << c.estimated;
  }
}

TEST(WriterUuidTest, OnlyThePlainUuidFormIsAccepted) {
  // Upper and lower case digits both pass. The refused forms include a slash in place of the first
  // hyphen, a last group of 11 digits and a hyphen one place too late. The uuid becomes part of a
  // staging file name, so a path separator in it would change where the file goes.
  const struct {
    const char* uuid;
    bool ok;
  } cases[] = {
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true}, {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
      {"../../../../etc/passwd-aaaaaaaaaaaaaaaaaaa", false}, {"0f8fad5b/d9cb-469f-a165-70867728950e", false},
      {"0f8fad5b-d9cb-469f-a165-70867728950", false},  {"0f8fad5bd-9cb-469f-a165-70867728950e", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(QvdcCommonWriter::isUuidForm(writerStr(c.uuid)), c.ok) << c.uuid;
  EXPECT_FALSE(QvdcCommonWriter::isUuidForm(nullptr));
}

class WriterStagingTest : public ::testing::Test {
 protected:
  WriterEnv env_{QvdcObjectType::Vos};
};

TEST_F(WriterStagingTest, StagingFilesArePrivateNewFilesNamedAfterAUuid) {
  auto writer = std::make_shared<QvdcCommonWriter>(env_.options(), env_.config(), 8388608, -1);
  auto ctx = newCtx();
  // A caller's uuid that would lead out of the staging directory is replaced.
  writer->init(ctx, writerStr("vos://bkt/staged"), nullptr, nullptr, false, writerStr("../../escape"));
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  const std::string data = writerPattern(1000);
  writer->write(ctx, data.data(), 1000);
  // Listed before the close, which removes the file. 1000 bytes stay within the first blocklet, so
  // there is one file.
  auto files = env_.stagedFiles();
  ASSERT_EQ(files.size(), 1u);
  // The pattern has no room for the "../../escape" passed to init, so a match shows that a
  // generated uuid took its place.
  EXPECT_TRUE(std::regex_match(files[0], std::regex("object-tmp-[0-9a-f-]{36}-[0-9]+-0"))) << files[0];
  struct stat st{};
  ASSERT_EQ(::stat((env_.tmpDir() + "/" + files[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  writer->close(ctx, true);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  EXPECT_TRUE(env_.stagedFiles().empty());
}

TEST_F(WriterStagingTest, ASharedTemporaryDirectoryIsUsedThroughThePerUserSubdirectory) {
  // Opening the directory to everyone is what sends the staging files one level down.
  ASSERT_EQ(::chmod(env_.tmpDir().c_str(), 01777), 0);
  auto writer = std::make_shared<QvdcCommonWriter>(env_.options(), env_.config(), 8388608, -1);
  auto ctx = newCtx();
  writer->init(ctx, writerStr("vos://bkt/shared"), nullptr, nullptr, false, nullptr);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  // Nothing has been written yet: init itself opens the first staging file, which is also why an
  // unusable directory is reported by init.
  auto files = env_.stagedFiles();
  ASSERT_EQ(files.size(), 1u);
  const std::string sub = "qvo-tmp-" + std::to_string(::geteuid());
  EXPECT_EQ(files[0].rfind(sub + "/object-tmp-", 0), 0u) << files[0];
  struct stat st{};
  // lstat describes the entry itself, where stat would follow a link and report the mode of its
  // target.
  ASSERT_EQ(::lstat((env_.tmpDir() + "/" + sub).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  writer->close(ctx, true);
  EXPECT_TRUE(ctx->isOk()) << writerMsg(ctx);
}

TEST_F(WriterStagingTest, APlantedSubdirectoryLinkIsNeverFollowed) {
  ASSERT_EQ(::chmod(env_.tmpDir().c_str(), 01777), 0);
  const std::string elsewhere = env_.tmpDir() + "/elsewhere";
  // The link target is a private directory of the same user, so the link itself is the only ground
  // for refusing it.
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  const std::string sub = env_.tmpDir() + "/qvo-tmp-" + std::to_string(::geteuid());
  ASSERT_EQ(::symlink(elsewhere.c_str(), sub.c_str()), 0);
  auto writer = std::make_shared<QvdcCommonWriter>(env_.options(), env_.config(), 8388608, -1);
  auto ctx = newCtx();
  writer->init(ctx, writerStr("vos://bkt/planted"), nullptr, nullptr, false, nullptr);
  // Init fails here and does not fall back to staging in the shared directory itself.
  EXPECT_EQ(ctx->getErrCode(), 4115) << writerMsg(ctx);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST_F(WriterStagingTest, BlockletsRotateOverTheUsableDirectoriesAndFailOnlyWhenNoneIsLeft) {
  const std::string good1 = env_.tmpDir() + "/a", good2 = env_.tmpDir() + "/c";
  ASSERT_EQ(::mkdir(good1.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(good2.c_str(), 0700), 0);
  const std::string missing = env_.tmpDir() + "/missing";
  // The missing directory stands between the two usable ones, so the rotation has to step over it.
  auto config = env_.config({{"tmp.data.dirs", good1 + "," + missing + "," + good2}});
  auto writer = std::make_shared<QvdcCommonWriter>(env_.options(), config, 8388608, -1);
  auto ctx = newCtx();
  writer->init(ctx, writerStr("vos://bkt/rotate"), nullptr, nullptr, false, nullptr);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  // Five blocklets are more than the three configured entries, so the rotation comes round again.
  const std::string data = writerPattern(static_cast<size_t>(5 * B));
  writer->write(ctx, data.data(), static_cast<int64_t>(data.size()));
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  writer->close(ctx, true);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  EXPECT_TRUE(env_.fake().objectData("bkt", "rotate") == data) << "stored bytes differ";
  EXPECT_FALSE(std::filesystem::exists(missing)) << "the writer creates no temporary directory";

  auto none = env_.config({{"tmp.data.dirs", missing + "," + env_.tmpDir() + "/gone"}});
  auto failing = std::make_shared<QvdcCommonWriter>(env_.options(), none, 8388608, -1);
  auto ctx2 = newCtx();
  failing->init(ctx2, writerStr("vos://bkt/nowhere"), nullptr, nullptr, false, nullptr);
  EXPECT_EQ(ctx2->getErrCode(), 4115);
  // Only the start of the message is compared, so text may follow it. The two spaces after "for"
  // belong to it.
  EXPECT_EQ(ctx2->getErrMsg()->rfind("Failed to open any temp file for  vos://bkt/nowhere, maybe disk error.", 0), 0u)
      << writerMsg(ctx2);
  // A new context shows that the writer itself remembers its failed init; the error is not left
  // over from ctx2.
  auto ctx3 = newCtx();
  failing->write(ctx3, "x", 1);
  EXPECT_EQ(writerMsg(ctx3), "4115 Writer has already failed");
}

}  // namespace

namespace {

TEST(WriterInitTest, AWriterWhoseInitFailedRefusesEverything) {
  WriterEnv env(QvdcObjectType::Vos);
  // Both paths must end in the same message.
  for (const char* path : {"", "not a url"}) {
    auto writer = std::make_shared<QvdcCommonWriter>(env.options(), env.config(), 8388608, -1);
    auto ctx = newCtx();
    writer->init(ctx, writerStr(path), nullptr, nullptr, false, nullptr);
    EXPECT_EQ(writerMsg(ctx), "1001 QvobjCommonWriter path is empty.") << path;
    auto w = newCtx();
    writer->write(w, "abc", 3);
    EXPECT_EQ(writerMsg(w), "4115 Writer has already failed");
    auto c = newCtx();
    // Closing must report the failure too, or a caller that only looks at the close would take the
    // object as stored.
    writer->close(c, true);
    EXPECT_EQ(writerMsg(c), "4115 Writer has already failed");
    // cleanUp has to cope with a writer that never got through init.
    writer->cleanUp();
  }
  // The environment serves both rounds, so one look at the end shows that neither init nor the
  // refused calls sent a request.
  EXPECT_TRUE(env.fake().server().journal().empty());
}

}  // namespace
