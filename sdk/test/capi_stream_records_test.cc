// The file-buffer list of vectored reads and the finalize-reply record.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "capi/qvo_capi_frame.h"
#include "core/qvo_io_calls.h"
#include "core/qvo_object_records.h"
#include "qvo_api.h"

namespace {

// Exercises two groups of C exports through their handles: an ordered list of raw buffer
// addresses, and a record that the exports only read. The list is built by the exports themselves,
// while the record is filled as a C++ object and then wrapped in a handle, so that the getters are
// checked against values set on the other side of the interface. Both groups are also called with
// null handles, which must give neutral answers (null or 0) instead of crashing.
QvoSharedString streamRecordStr(const char* text) { return std::make_shared<std::string>(text); }

TEST(WFileBuffersTest, KeepsAddressesInOrderNullIncluded) {
  qvo_file_buffers_t list = qvo_createFileBuffers();
  EXPECT_EQ(qvo_getFileBuffersSize(list), 0u);
  // An index equal to the size is already out of range, so an empty list answers null even for
  // index 0.
  EXPECT_EQ(qvo_getFileBuffersIterator(list, 0), nullptr);

  char a[4] = "abc", b[4] = "xyz";
  qvo_appendFileBuffer(list, a);
  // Null is stored as an entry of its own: the size grows to 3 and `b` lands at index 2, not 1.
  qvo_appendFileBuffer(list, nullptr);
  qvo_appendFileBuffer(list, b);
  EXPECT_EQ(qvo_getFileBuffersSize(list), 3u);
  EXPECT_EQ(qvo_getFileBuffersIterator(list, 0), a);
  // This null is the stored entry, while the null at index 3 means past the end. Only the size
  // tells the two apart.
  EXPECT_EQ(qvo_getFileBuffersIterator(list, 1), nullptr);
  EXPECT_EQ(qvo_getFileBuffersIterator(list, 2), b);
  EXPECT_EQ(qvo_getFileBuffersIterator(list, 3), nullptr);
  // The cast gives the largest uint64_t, for which a bounds check written as index + 1 <= size
  // would wrap to 0 and let it through.
  EXPECT_EQ(qvo_getFileBuffersIterator(list, static_cast<uint64_t>(-1)), nullptr);
  qvo_freeFileBuffers(list);
  // The buffers themselves are the host's and stay as they were.
  EXPECT_EQ(std::string(a), "abc");
  EXPECT_EQ(std::string(b), "xyz");
}

TEST(WFileBuffersTest, NullListHandleIsIgnored) {
  char a[1];
  qvo_appendFileBuffer(nullptr, a);
  EXPECT_EQ(qvo_getFileBuffersSize(nullptr), 0u);
  EXPECT_EQ(qvo_getFileBuffersIterator(nullptr, 0), nullptr);
  qvo_freeFileBuffers(nullptr);
}

TEST(WFinalizeReplyTest, NewRecordAndNullHandleReadNeutral) {
  qvo_finalize_reply_result_t fresh = qvo_createFinalizeReplyResult();
  // The cast gives both list elements one type, which the braced list of a range-for needs for its
  // deduction.
  for (qvo_finalize_reply_result_t r : {fresh, static_cast<qvo_finalize_reply_result_t>(nullptr)}) {
    EXPECT_EQ(qvo_getFinalizeReplyResultUri(r), nullptr);
    EXPECT_EQ(qvo_getFinalizeReplyResultUploadId(r), nullptr);
    EXPECT_EQ(qvo_getFinalizeReplyResultBucket(r), nullptr);
    EXPECT_EQ(qvo_getFinalizeReplyResultDestinationKey(r), nullptr);
    EXPECT_EQ(qvo_getFinalizeReplyResultDate(r), nullptr);
    EXPECT_EQ(qvo_getFinalizeReplyResultClientCrc(r), nullptr);
    EXPECT_EQ(qvo_getFinalizeReplyResultCreated(r), 0);
    EXPECT_EQ(qvo_getFinalizeReplyResultSaved(r), 0);
    EXPECT_EQ(qvo_getFinalizeReplyResultPartSize(r), 0);
    EXPECT_EQ(qvo_getFinalizeReplyResultPart(r, 0), nullptr);
  }
  qvo_freeFinalizeReplyResult(fresh);
  qvo_freeFinalizeReplyResult(nullptr);
}

TEST(WFinalizeReplyTest, ReadsEveryFieldAndThePartETagsByIndex) {
  auto reply = std::make_shared<QvoGetFinalizeReplyResult>();
  reply->setUri(streamRecordStr("vos://bkt/dir/obj"));
  reply->setUploadId(streamRecordStr("up-1"));
  reply->setBucket(streamRecordStr("bkt"));
  reply->setDestinationKey(streamRecordStr("dir/obj"));
  reply->setDate(streamRecordStr("2024-01-02 03:04:05"));
  reply->setClientCrc64(streamRecordStr("1234567890"));
  // Both times need more than 32 bits, so a getter that narrowed them would fail.
  reply->setCreated(1700000000123);
  reply->setSaved(1700000000456);
  reply->addPartInfo(std::make_shared<QvoObjectPartInfo>(1, 10, streamRecordStr("e1")));
  // The part without an ETag sits in the middle, so a getter that skipped it would wrongly return
  // "e3" for index 1.
  reply->addPartInfo(std::make_shared<QvoObjectPartInfo>(2, 10, nullptr));
  reply->addPartInfo(std::make_shared<QvoObjectPartInfo>(3, 5, streamRecordStr("e3")));
  auto h = qvocapi::newHandle<qvo_finalize_reply_result_t>(reply);

  EXPECT_STREQ(qvo_getFinalizeReplyResultUri(h), "vos://bkt/dir/obj");
  EXPECT_STREQ(qvo_getFinalizeReplyResultUploadId(h), "up-1");
  EXPECT_STREQ(qvo_getFinalizeReplyResultBucket(h), "bkt");
  EXPECT_STREQ(qvo_getFinalizeReplyResultDestinationKey(h), "dir/obj");
  EXPECT_STREQ(qvo_getFinalizeReplyResultDate(h), "2024-01-02 03:04:05");
  EXPECT_STREQ(qvo_getFinalizeReplyResultClientCrc(h), "1234567890");
  EXPECT_EQ(qvo_getFinalizeReplyResultCreated(h), 1700000000123);
  EXPECT_EQ(qvo_getFinalizeReplyResultSaved(h), 1700000000456);
  EXPECT_EQ(qvo_getFinalizeReplyResultPartSize(h), 3);
  EXPECT_STREQ(qvo_getFinalizeReplyResultPart(h, 0), "e1");
  EXPECT_EQ(qvo_getFinalizeReplyResultPart(h, 1), nullptr) << "a part without an ETag";
  EXPECT_STREQ(qvo_getFinalizeReplyResultPart(h, 2), "e3");
  EXPECT_EQ(qvo_getFinalizeReplyResultPart(h, 3), nullptr);
  // Texts stay valid while any reference holds the record.
  const char* uri = qvo_getFinalizeReplyResultUri(h);
  // This gives up the handle's reference only. `reply` still owns the record, which is what keeps
  // `uri` readable on the next line.
  qvo_freeFinalizeReplyResult(h);
  EXPECT_STREQ(uri, "vos://bkt/dir/obj");
}

}  // namespace
