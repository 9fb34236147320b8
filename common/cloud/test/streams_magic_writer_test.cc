// The magic writer against the fake store: the objects after close (an open upload at the
// destination, an empty marker with the length attribute, the pending record), the in-memory
// tracker that writes nothing, caller-given paths, a record that cannot be written, and
// destinations whose names need escaping in a URL.
#include <gtest/gtest.h>

#include <regex>

#include "core/io/qvdc_common_writer.h"
#include "core/io/qvdc_magic_writer.h"
#include "core/io/qvdc_object_commit_data.h"
#include "core/object/call/qvdc_initiate_multipart_upload_inner_call.h"
#include "core/object/qvdc_vos_utils.h"
#include "core/qvo_file_metadata.h"
#include "core/qvo_io_calls.h"
#include "core/qvo_object_records.h"
#include "core/qvo_xattr.h"
#include "helpers/streams_writer_support.h"

using namespace writer_test;
using qvo::testing::FakeFault;
using rest_test::newCtx;

namespace {

const char* kMagicHolder = "vos://bkt/out/__magic/job_01/task_07/__base/data.csv";

class MagicWriterTest : public ::testing::TestWithParam<QvdcObjectType> {
 protected:
  // Each test gets a new environment, so the exact listings and upload counts below include
  // nothing from another test.
  void SetUp() override { env_ = std::make_unique<WriterEnv>(GetParam()); }

  // Returns a writer already initialised on kMagicHolder; real, key and uri are the caller-given
  // paths and may be left out.
  std::shared_ptr<QvdcMagicWriter> open(const std::map<std::string, std::string>& settings = {},
                                        const std::string& real = "", const std::string& key = "",
                                        const std::string& uri = "") {
    auto writer = std::make_shared<QvdcMagicWriter>(env_->options(), env_->config(settings), 8388608, -1,
                                                    writerStr(real), writerStr(key), writerStr(uri));
    auto ctx = newCtx();
    writer->init(ctx, writerStr(kMagicHolder), nullptr, nullptr, false, nullptr);
    // EXPECT, because gtest's fatal assertions cannot be used in a function that returns a value.
    EXPECT_TRUE(ctx->isOk()) << writerMsg(ctx);
    return writer;
  }

  std::unique_ptr<WriterEnv> env_;
};

TEST_P(MagicWriterTest, CloseLeavesTheUploadOpenAndStoresMarkerAndPendingRecord) {
  auto writer = open();
  EXPECT_EQ(*writer->getRealPath(), "vos://bkt/out/data.csv");
  // The writer's key has a leading "/", while the store's own keys, as in "out/data.csv" below,
  // have none.
  EXPECT_EQ(*writer->getDestinationKey(), "/out/data.csv");
  EXPECT_EQ(*writer->getUri(), "vos://bkt/out/data.csv");
  // This size ends up as two parts, so the ETag list and the checksum have to cover more than one.
  const std::string data = writerPattern(static_cast<size_t>(kWriterMiB + 100), 3);
  auto ctx = newCtx();
  writer->write(ctx, data.data(), static_cast<int64_t>(data.size()));
  writer->close(ctx, true);  // the flag does not matter: never completed here
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);

  // Nothing may be visible at the destination until a committer completes the upload, which
  // therefore has to stay open.
  EXPECT_FALSE(env_->fake().objectData("bkt", "out/data.csv").has_value());
  EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 1u);
  const std::string holderKey = "out/__magic/job_01/task_07/__base/data.csv";
  // The comparison needs the marker to exist as well as to be empty; a missing object would not
  // equal an empty string.
  EXPECT_EQ(env_->fake().objectData("bkt", holderKey), std::string());
  auto pending = env_->fake().objectData("bkt", holderKey + ".pending");
  ASSERT_TRUE(pending.has_value());
  auto reply = writer->getFinalizeReply();
  ASSERT_EQ(reply->getPartList()->size(), 2u);
  const std::string uploadId = *writer->getCommonWriter()->GetUploadId();
  std::string etags = "[";
  // The text starts as "[", so a size above 1 means an ETag is already in and a comma is due.
  for (const auto& p : *reply->getPartList()) etags += (etags.size() > 1 ? ",\"" : "\"") + *p->getPartEtag() + "\"";
  etags += "]";
  const std::string crc = env_->vos() ? writerCrcText(data) : "0";
  // A pattern is used because the times and the date change from run to run. The ETag list's
  // brackets get a backslash through "\\$&", or the regex would read the list as a character
  // class.
  std::regex shape("\\{\"VERSION\":2,\"serialVersionUID\":65538,\"version\":2,\"filename\":\"\","
                   "\"uri\":\"vos://bkt/out/data\\.csv\",\"uploadId\":\"" + uploadId + "\",\"bucket\":\"bkt\","
                   "\"destinationKey\":\"/out/data\\.csv\",\"created\":([0-9]+),\"saved\":([0-9]+),"
                   "\"date\":\"[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\",\"jobId\":\"\",\"taskId\":\"\","
                   "\"text\":\"\",\"etags\":" + std::regex_replace(etags, std::regex("[\\[\\]]"), "\\$&") +
                   ",\"checksum\":\"" + crc + "\",\"extraData\":\\{\\},\"length\":" + std::to_string(data.size()) + "\\}");
  std::smatch m;
  // The match has to cover the whole record, so an extra field fails it. The captures point into
  // *pending, which must stay unchanged while they are read.
  ASSERT_TRUE(std::regex_match(*pending, m, shape)) << *pending;
  EXPECT_EQ(m[1], m[2]);
  if (env_->vos()) {
    // The marker carries the data length as an attribute of its file metadata.
    auto meta = env_->fake().objectMetadata("bkt", holderKey);
    auto it = meta.find("x-vos-meta-tarvo");
    ASSERT_NE(it, meta.end());
    auto info = QvdcVosUtils::fileMetaInfoFromJsonString(newCtx(), writerStr(it->second));
    ASSERT_NE(info->getXAttrs(), nullptr);
    ASSERT_EQ(info->getXAttrs()->size(), 1u);
    EXPECT_EQ(*(*info->getXAttrs())[0]->getName(), "magic-data-length");
    EXPECT_EQ(*(*info->getXAttrs())[0]->getValue(), std::to_string(data.size()));
  }
  // The close above was given true, so this shows that the flag did not cause a completion.
  auto requests = writerRequests(env_->fake());
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "complete"), 0);
}

TEST_P(MagicWriterTest, TheInMemoryTrackerWritesNothingBesideTheUpload) {
  auto writer = open({{"magic.inmem.tracker.enable", "true"}});
  // There is no reply until close has gathered the parts.
  EXPECT_EQ(writer->getFinalizeReply(), nullptr);
  auto ctx = newCtx();
  writer->write(ctx, "small", 5);
  writer->close(ctx, false);
  ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
  // An open upload is not an object, so an empty listing means neither marker nor record was
  // stored. The reply is then the only place to find the commit data.
  EXPECT_EQ(env_->fake().listKeys("bkt"), std::vector<std::string>{});
  EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 1u);
  auto reply = writer->getFinalizeReply();
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->getCreated(), reply->getSaved());
  EXPECT_TRUE(std::regex_match(*reply->getDate(), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}")));
  EXPECT_EQ(*reply->getClientCrc64(), env_->vos() ? writerCrcText("small") : "0");
  EXPECT_EQ(*reply->getDestinationKey(), "/out/data.csv");
  EXPECT_EQ(*reply->getBucket(), "bkt");
  ASSERT_EQ(reply->getPartList()->size(), 1u);
  EXPECT_EQ((*reply->getPartList())[0]->getPartSize(), 5);
}

TEST_P(MagicWriterTest, CallerGivenPathsAreUsedOnlyWhenAllThreeAreGiven) {
  auto all = open({}, "vos://bkt/given/real.csv", "/given/real.csv", "vos://bkt/given/real.csv");
  EXPECT_EQ(*all->getRealPath(), "vos://bkt/given/real.csv");
  // With the key missing, the two given paths are ignored as well and everything is derived from
  // the holder. Mixing the sources could leave the path and the key naming different objects.
  auto partial = open({}, "vos://bkt/given/real.csv", "", "vos://bkt/other");
  EXPECT_EQ(*partial->getRealPath(), "vos://bkt/out/data.csv");
  EXPECT_EQ(*partial->getUri(), "vos://bkt/out/data.csv");
}

TEST_P(MagicWriterTest, ARecordThatCannotBeWrittenLeavesTheStoreUntouchedAndAbortsTheUpload) {
  // The byte 0xFF is never valid in UTF-8, so the record holding this key cannot be turned into
  // JSON.
  auto writer = open({}, "vos://bkt/out/data.csv", "/out/bad\xFF", "vos://bkt/out/data.csv");
  auto ctx = newCtx();
  writer->write(ctx, "abc", 3);
  writer->close(ctx, false);
  EXPECT_EQ(ctx->getErrCode(), 4120);
  EXPECT_NE(writerMsg(ctx).find("illegal unicode character"), std::string::npos) << writerMsg(ctx);
  // The marker must be absent too, not just the record.
  EXPECT_EQ(env_->fake().listKeys("bkt"), std::vector<std::string>{});
  EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 0u);
}

// The faults are matched to requests by position: three pass and the fourth gets the 403. If the
// writer sends more or fewer PUTs before the record, this list has to change with it.
TEST_P(MagicWriterTest, AFailedPendingRecordAbortsTheUpload) {
  // The PUTs under "/out", in order: the one part, the marker, the copy, the pending record.
  env_->fake().server().addFaults("PUT", "/out",
                                  {FakeFault::pass(), FakeFault::pass(), FakeFault::pass(),
                                   env_->fake().errorFault(403, "AccessDenied", "No pending here")});
  auto writer = open();
  auto ctx = newCtx();
  writer->write(ctx, "abc", 3);
  writer->close(ctx, false);
  EXPECT_NE(writerMsg(ctx).find("No pending here"), std::string::npos) << writerMsg(ctx);
  // Without a record no committer could find the upload, so it must not stay open.
  EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 0u);
}


class MendMagicWriterTest : public MagicWriterTest {};

// The destination of a magic file names the object a plain writer of the destination path
// writes: the upload goes to that key, the pending record names it, and completing the upload as
// a committer does (key from the record) replaces the plain writer's object.
TEST_P(MendMagicWriterTest, TheUploadAndTheRecordNameTheObjectAPlainWriterWould) {
  // Each name has something that URL handling could alter: "#" and "?" would end the path early,
  // "100%.csv" is not a valid escape, and "a%20b.csv" must not turn into "a b.csv".
  const char* names[] = {"my file.txt", "a+b.csv", "x#1.csv", "caf\xC3\xA9.csv", "100%.csv", "a%20b.csv", "q?x=1"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string key = std::string("out/") + name;
    env_->fake().clearOperations();
    // A plain writer of the destination path.
    auto plain = std::make_shared<QvdcCommonWriter>(env_->options(), env_->config(), 8388608, -1);
    auto ctx = newCtx();
    plain->init(ctx, writerStr("vos://bkt/" + key), nullptr, nullptr, false, nullptr);
    plain->write(ctx, "plain", 5);
    plain->close(ctx, true);
    ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
    // With an object already in place, the final comparison proves that it was replaced, not just
    // that something was created.
    ASSERT_EQ(env_->fake().objectData("bkt", key), std::string("plain"));

    for (bool inMemory : {false, true}) {
      SCOPED_TRACE(inMemory ? "in-memory tracker" : "pending record");
      const std::string holder = "out/__magic/job_01/__base/" + std::string(name);
      auto magic = std::make_shared<QvdcMagicWriter>(
          env_->options(), env_->config({{"magic.inmem.tracker.enable", inMemory ? "true" : "false"}}), 8388608, -1,
          writerStr(""), writerStr(""), writerStr(""));
      magic->init(ctx, writerStr("vos://bkt/" + holder), nullptr, nullptr, false, nullptr);
      // The pattern differs between the two passes, so data left by the first cannot pass for the
      // result of the second.
      const std::string data = writerPattern(300, inMemory ? 8 : 9);
      magic->write(ctx, data.data(), static_cast<int64_t>(data.size()));
      magic->close(ctx, false);
      ASSERT_TRUE(ctx->isOk()) << writerMsg(ctx);
      // The key holds the raw name with no URL escaping, e.g. "/out/x#1.csv".
      EXPECT_EQ(*magic->getDestinationKey(), "/" + key);
      size_t parts = 0;
      for (const auto& op : env_->fake().operations()) {
        if (op.name != "UploadPart") continue;
        ++parts;
        EXPECT_EQ(op.key, key) << "the part went to the destination object";
      }
      // In the first pass the operations of the plain writer are still in the list, so a count of
      // one also means that it sent no UploadPart.
      EXPECT_EQ(parts, 1u);
      // Cleared so that the next pass does not count this pass's part again.
      env_->fake().clearOperations();

      std::string recordKey;
      auto reply = magic->getFinalizeReply();
      ASSERT_NE(reply, nullptr);
      if (inMemory) {
        recordKey = *reply->getDestinationKey();
      } else {
        auto pending = env_->fake().objectData("bkt", holder + ".pending");
        ASSERT_TRUE(pending.has_value());
        std::string escaped, error;
        ASSERT_TRUE(qvdcJsonEscape("/" + key, &escaped, &error)) << error;
        EXPECT_NE(pending->find("\"destinationKey\":" + escaped + ","), std::string::npos) << *pending;
        // Set from the value just found in the record, so the check below only tests something new
        // for the in-memory tracker.
        recordKey = "/" + key;
      }
      ASSERT_EQ(recordKey, "/" + key);
      // The committer's completion: the record's key without its leading "/".
      QvdcCompleteMultipartUploadInnerCall complete(env_->options());
      complete.setBucket(writerStr("bkt"));
      complete.setObject(writerStr(recordKey.substr(1)));
      complete.setUploadId(magic->getCommonWriter()->GetUploadId());
      // The parts come from the reply in both modes; close fills it even when a pending record is
      // written.
      complete.setParts(reply->getPartList());
      auto completeCtx = newCtx();
      complete.execute(completeCtx);
      ASSERT_TRUE(completeCtx->isOk()) << writerMsg(completeCtx);
      EXPECT_EQ(env_->fake().objectData("bkt", key), data) << "the plain writer's object now holds the data";
    }
    // Both passes completed their own upload, so a leftover would be one that the record did not
    // lead to.
    EXPECT_EQ(env_->fake().uploadsInProgress("bkt"), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Dialects, MagicWriterTest, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(rest_test::dialectName(info.param)); });

// A derived fixture is a suite of its own to gtest: the instantiation of MagicWriterTest does not
// run its tests, so it needs this one.
INSTANTIATE_TEST_SUITE_P(Dialects, MendMagicWriterTest, ::testing::Values(QvdcObjectType::Vos, QvdcObjectType::S3),
                         [](const auto& info) { return std::string(rest_test::dialectName(info.param)); });

}  // namespace

