// Namespace and metadata exports through a store made with the exported functions: each export
// fills its options record as documented, reports the back end's status through the caller's
// handle context, converts results into handles or heap texts, and its asynchronous twin hands
// the same result to its callback slot.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capi_meta_fixture.h"
#include "core/qvo_file_checksum.h"
#include "core/qvo_file_status.h"
#include "core/qvo_meta_options.h"
#include "core/qvo_namespace_records.h"
#include "core/qvo_path.h"
#include "core/qvo_snapshot.h"
#include "core/qvo_str_util.h"

namespace {

using namespace capimeta;

// Shows null as a text of its own, so the tests can tell a field that was left absent from one set
// to an empty string.
std::string nsTextOf(const QvoSharedString& s) { return s == nullptr ? std::string("<absent>") : *s; }

// Takes ownership of a text returned by an export: it copies the characters first and then
// releases the original. The caller must not use the pointer afterwards. Null becomes "<null>",
// which lets a table row expect it.
std::string nsTake(char* text) {
  std::string out = text == nullptr ? std::string("<null>") : std::string(text);
  qvo_free(text);
  return out;
}

// The argument must not be null; cases that need an absent string pass nullptr in place of this
// call.
QvoSharedString nsStr(const char* s) { return std::make_shared<std::string>(s); }

using NamespaceExportTest = CapiMetaTest;

// Every bool export: its arguments reach the back end's options record, in the documented fields.
TEST_F(NamespaceExportTest, BoolExportsFillTheirOptionsRecords) {
  // The setMeta case captures this handle by reference and runs inside the loop, so it must stay
  // alive until the loop is done.
  qvo_file_meta_info_t meta = qvo_createFileMetaInfo();
  qvo_setFileMetaInfoOwner(meta, "alice");
  // Each row pairs a call with a check of the record it produced. The first passes 493 in decimal,
  // which is 0755 in octal: 7*64 + 5*8 + 5. Two operations appear twice, with different arguments
  // null.
  struct Case {
    const char* op;
    std::function<bool()> run;
    std::function<void(const std::shared_ptr<QvoOperationOptions>&)> check;
  } cases[] = {
      {"setPermission", [&] { return qvo_setPermission(ctx, "local:///d/f", 493, nullptr); },
       [](auto& o) { EXPECT_EQ(std::dynamic_pointer_cast<QvoSetPermissionOptions>(o)->getPermission(), 0755); }},
      {"setOwner", [&] { return qvo_setOwner(ctx, "local:///d/f", nullptr, "staff", nullptr); },
       [](auto& o) {
         // The cast doubles as a type check: it gives a pointer only if the export built the
         // record type that belongs to this operation.
         auto r = std::dynamic_pointer_cast<QvoSetOwnerOptions>(o);
         EXPECT_EQ(nsTextOf(r->getUser()), "");  // empty, not absent
         EXPECT_EQ(nsTextOf(r->getGroup()), "staff");
       }},
      {"setOwner", [&] { return qvo_setOwner(ctx, "local:///d/f", "bob", nullptr, nullptr); },
       [](auto& o) {
         // This is the mirror of the case above: now the group is null, and it must arrive as an
         // empty string beside the user's name.
         auto r = std::dynamic_pointer_cast<QvoSetOwnerOptions>(o);
         EXPECT_EQ(nsTextOf(r->getUser()), "bob");
         EXPECT_EQ(nsTextOf(r->getGroup()), "");
       }},
      {"setTimes", [&] { return qvo_setTimes(ctx, "local:///d/f", 1000, 2000, nullptr); },
       [](auto& o) {
         // The two times differ, so swapping them on the way to the record would show.
         auto r = std::dynamic_pointer_cast<QvoSetTimesOptions>(o);
         EXPECT_EQ(r->getModificationTime(), 1000);
         EXPECT_EQ(r->getAccessTime(), 2000);
       }},
      {"truncate", [&] { return qvo_truncate(ctx, "local:///d/f", int64_t{1} << 40, nullptr); },
       [](auto& o) { EXPECT_EQ(std::dynamic_pointer_cast<QvoTruncateOptions>(o)->getSize(), int64_t{1} << 40); }},
      {"recoverLease", [&] { return qvo_recoverLease(ctx, "local:///d/f", nullptr); }, [](auto&) {}},
      {"isFileClosed", [&] { return qvo_isFileClosed(ctx, "local:///d/f", nullptr); }, [](auto&) {}},
      {"setMeta", [&] { return qvo_setMeta(ctx, "local:///d/f", meta, nullptr); },
       [](auto& o) {
         auto info = std::dynamic_pointer_cast<QvoSetMetaOptions>(o)->getMetaInfo();
         // ASSERT returns from this lambda only. It keeps the next line from dereferencing null,
         // while the loop outside goes on.
         ASSERT_NE(info, nullptr);
         EXPECT_EQ(nsTextOf(info->getOwner()), "alice");
       }},
      {"setMeta", [&] { return qvo_setMeta(ctx, "local:///d/f", nullptr, nullptr); },
       [](auto& o) { EXPECT_EQ(std::dynamic_pointer_cast<QvoSetMetaOptions>(o)->getMetaInfo(), nullptr); }},
      {"mknod", [&] { return qvo_mknod(ctx, "local:///d/f", 0640, nullptr); },
       [](auto& o) {
         // The export has no argument for creating parents, so with null options the flag is
         // expected to be off.
         auto r = std::dynamic_pointer_cast<QvoMknodOptions>(o);
         EXPECT_EQ(r->getPermission(), 0640);
         EXPECT_FALSE(r->isCreateParent());
       }},
      {"fallocate", [&] { return qvo_fallocate(ctx, "local:///d/f", -1, int64_t{1} << 40, -5, nullptr); },
       [](auto& o) {
         // The offset and flag are negative and must arrive unchanged, so the export does no range
         // check. The length, 2 to the 40th, has only zeros in its low 32 bits, so cutting it to
         // 32 bits would give 0.
         auto r = std::dynamic_pointer_cast<QvoFallocateOptions>(o);
         EXPECT_EQ(r->getOffset(), -1);
         EXPECT_EQ(r->getLength(), int64_t{1} << 40);
         EXPECT_EQ(r->getFlag(), -5);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    // Clearing drops the runs of the row before. Without it the second setOwner and setMeta rows
    // would find two runs and fail the count below.
    backend->clear();
    EXPECT_TRUE(c.run());
    EXPECT_EQ(code(), 0) << message();
    // After a success the message is a null pointer, not an empty string.
    EXPECT_EQ(qvo_getHandleCtxErrorMsg(ctx), nullptr);
    auto runs = backend->performed(c.op);
    // Exactly one run is required, and ASSERT protects the indexing that follows.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].path, "local:///d/f");
    c.check(runs[0].options);
  }
  qvo_freeFileMetaInfo(meta);
}

TEST_F(NamespaceExportTest, SymlinkPathIsTheLink) {
  for (bool createParent : {false, true}) {
    backend->clear();
    // The arguments are target first, link second. The record's path must be the link, with the
    // target in a field of its own, so mixing them up would show in the two checks below.
    EXPECT_TRUE(qvo_createSymlink(ctx, "local:///d/target", "local:///d/link", createParent, nullptr));
    auto record = lastRecord<QvoCreateSymlinkOptions>("createSymlink");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(sPathOf(record), "local:///d/link");
    EXPECT_EQ(record->isCreateParent(), createParent);
    // Only the path part is searched for, so the test does not fix the full form in which the
    // target is stored. The text is printed when the check fails.
    EXPECT_NE(nsTextOf(record->getTarget()).find("/d/target"), std::string::npos) << nsTextOf(record->getTarget());
  }
}

// A back end's failure reaches the caller's context unchanged, the export returns its failure
// value, and the next successful export leaves code 0 again.
TEST_F(NamespaceExportTest, FailuresArriveAsCodeAndMessage) {
  // The lambdas bring the different failure values, false or null, to one bool, so that a single
  // loop can check code and message for all rows.
  struct Case {
    const char* op;
    std::function<bool()> failed;  // true when the export returned its failure value
  } cases[] = {
      {"getContentSummary",
       [&] { return qvo_getContentSummary(ctx, "local:///gone", true, nullptr) == nullptr; }},
      {"setPermission", [&] { return !qvo_setPermission(ctx, "local:///gone", 0755, nullptr); }},
      {"setOwner", [&] { return !qvo_setOwner(ctx, "local:///gone", "a", "b", nullptr); }},
      {"setTimes", [&] { return !qvo_setTimes(ctx, "local:///gone", 1, 2, nullptr); }},
      {"truncate", [&] { return !qvo_truncate(ctx, "local:///gone", 0, nullptr); }},
      {"getFileChecksum", [&] { return qvo_getFileChecksum(ctx, "local:///gone", 1, nullptr) == nullptr; }},
      {"getServerDefaults", [&] { return qvo_getServerDefaults(ctx, "local:///gone", nullptr) == nullptr; }},
      {"recoverLease", [&] { return !qvo_recoverLease(ctx, "local:///gone", nullptr); }},
      {"isFileClosed", [&] { return !qvo_isFileClosed(ctx, "local:///gone", nullptr); }},
      {"getListingCorruptFileBlocks",
       [&] { return qvo_getListingCorruptFileBlocks(ctx, "local:///gone", nullptr, 10, nullptr) == nullptr; }},
      {"createSnapshot", [&] { return !qvo_createSnapshot(ctx, "local:///gone", "s1", nullptr); }},
      {"deleteSnapshot", [&] { return !qvo_deleteSnapshot(ctx, "local:///gone", "s1", nullptr); }},
      {"renameSnapshot", [&] { return !qvo_renameSnapshot(ctx, "local:///gone", "s1", "s2", nullptr); }},
      {"snapshotDiff", [&] { return qvo_snapshotDiff(ctx, "local:///gone", "s1", "s2", nullptr) == nullptr; }},
      {"allowSnapshot", [&] { return !qvo_allowSnapshot(ctx, "local:///gone", nullptr); }},
      {"disallowSnapshot", [&] { return !qvo_disallowSnapshot(ctx, "local:///gone", nullptr); }},
      {"setMeta", [&] { return !qvo_setMeta(ctx, "local:///gone", nullptr, nullptr); }},
      {"createSymlink", [&] { return !qvo_createSymlink(ctx, "local:///x", "local:///gone", false, nullptr); }},
      {"getLinkTarget", [&] { return qvo_getLinkTarget(ctx, "local:///gone", nullptr) == nullptr; }},
      {"getFileLinkStatus", [&] { return qvo_getFileLinkStatus(ctx, "local:///gone", nullptr) == nullptr; }},
      {"mknod", [&] { return !qvo_mknod(ctx, "local:///gone", 0644, nullptr); }},
      {"fallocate", [&] { return !qvo_fallocate(ctx, "local:///gone", 0, 1, 0, nullptr); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    backend->answer(c.op, "local:///gone") = SAnswer{.code = 3001, .message = "no such file: gone"};
    EXPECT_TRUE(c.failed());
    EXPECT_EQ(code(), 3001);
    EXPECT_EQ(message(), "no such file: gone");
    // One run shows that the failure came from performing the operation. Compare the refused
    // operations in the next test, which count zero runs.
    EXPECT_EQ(runs(c.op), 1u);
    backend->clear();

    // A success on another path must wipe the old status from the shared context: the code goes
    // from 3001 to 0 and the message to null. It also means the next row starts from a clean
    // status and cannot pass on a leftover 3001.
    EXPECT_TRUE(qvo_setPermission(ctx, "local:///ok", 0700, nullptr));
    EXPECT_EQ(code(), 0);
    EXPECT_EQ(qvo_getHandleCtxErrorMsg(ctx), nullptr);
    backend->clear();
  }
}

// A call the back end cannot build is not run; its refusal lands in the caller's context.
TEST_F(NamespaceExportTest, RefusedOperationsDoNotRun) {
  // A refusal happens when the operation is being built, whereas a scripted code, as in the test
  // above, is the outcome of a run. The caller sees a code and message either way.
  backend->answer("getListingCorruptFileBlocks") =
      SAnswer{.refuse = true, .refuseMessage = "current store not support list corrupt file blocks yet."};
  EXPECT_EQ(qvo_getListingCorruptFileBlocks(ctx, "local:///d", nullptr, 10, nullptr), nullptr);
  EXPECT_EQ(code(), 4001);
  EXPECT_EQ(message(), "current store not support list corrupt file blocks yet.");
  // The runs count is what separates a refusal from a failed run, as the return value and status
  // alone look the same.
  EXPECT_EQ(runs("getListingCorruptFileBlocks"), 0u);

  backend->answer("allowSnapshot") = SAnswer{.refuse = true};
  EXPECT_FALSE(qvo_allowSnapshot(ctx, "local:///d", nullptr));
  EXPECT_EQ(code(), 4001);
  // The asynchronous form reports a refusal at once: it returns a null call and sets the caller's
  // context. There is nothing to perform or wait for, so no callback is involved.
  EXPECT_EQ(qvo_allowSnapshotAsync(ctx, "local:///d", nullptr), nullptr);
  EXPECT_EQ(code(), 4001);
}

TEST_F(NamespaceExportTest, ContentSummaryHandleAndRecursiveFlag) {
  // The three values differ from each other, so a getter that read the wrong field would be
  // noticed.
  auto summary = std::make_shared<QvoContentSummary>();
  summary->setFileSize(4096);
  summary->setFileCount(3);
  summary->setDirectoryCount(2);
  backend->answer("getContentSummary") = SAnswer{.result = summary};

  qvo_content_summary_t handle = qvo_getContentSummary(ctx, "local:///d", false, nullptr);
  ASSERT_NE(handle, nullptr) << message();
  EXPECT_EQ(qvo_getContentSummaryFileSize(handle), 4096);
  EXPECT_EQ(qvo_getContentSummaryFileCount(handle), 3);
  EXPECT_EQ(qvo_getContentSummaryDirectoryCount(handle), 2);
  qvo_freeContentSummary(handle);
  // Always written, so the record's own default (true) never applies.
  EXPECT_FALSE(lastRecord<QvoGetContentSummaryOptions>("getContentSummary")->isRecursive());
  // The handle is released straight away because only the record's flag matters in this step.
  qvo_freeContentSummary(qvo_getContentSummary(ctx, "local:///d", true, nullptr));
  EXPECT_TRUE(lastRecord<QvoGetContentSummaryOptions>("getContentSummary")->isRecursive());

  // No summary from a successful call gives a null handle.
  backend->answer("getContentSummary") = SAnswer{};
  // Null with code 0 means that the call succeeded and had nothing to return. Callers must look at
  // the code before treating null as a failure.
  EXPECT_EQ(qvo_getContentSummary(ctx, "local:///d", true, nullptr), nullptr);
  EXPECT_EQ(code(), 0);
}

TEST_F(NamespaceExportTest, ChecksumKindsAndTheirTextForms) {
  // The length is given explicitly because the first byte is zero. Built from the literal alone,
  // the string would end there and be empty.
  std::string digest("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\xfe\xff", 16);
  // A composite value is printed as eight hex digits: 0x1A2B becomes 00001a2b, and -1 becomes
  // ffffffff. The third constructor argument selects the name, 1 for CRC32C and 2 for CRC32. An
  // object checksum prints its stored text, or gives null when it has none.
  struct Case {
    std::shared_ptr<QvoFileChecksum> checksum;
    int32_t mode;
    const char* text;
  } cases[] = {
      {std::make_shared<QvoCompositeCrcFileChecksum>(10, 0x1A2B, 1, 512), 0, "COMPOSITE-CRC32C:0x00001a2b"},
      {std::make_shared<QvoCompositeCrcFileChecksum>(10, -1, 2, 512), 0, "COMPOSITE-CRC32:0xffffffff"},
      {std::make_shared<QvoMD5MD5CRC32FileChecksum>(10, std::make_shared<std::string>(digest), 1, 512, 0), 1,
       "MD5-of-0MD5-of-512CRC32C:000102030405060708090a0b0c0dfeff"},
      {std::make_shared<QvoObjectChecksum>(10, 2, nsStr("1234567890")), 2, "1234567890"},
      {std::make_shared<QvoObjectChecksum>(10, 3, nullptr), 3, "<null>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Every kind is handed over as a base pointer, so the mode and the text read below have to
    // come from the object itself.
    backend->answer("getFileChecksum") = SAnswer{.result = c.checksum};
    // The requested type has no bearing on which checksum the fake returns, so one code can serve
    // all the rows.
    qvo_file_checksum_t handle = qvo_getFileChecksum(ctx, "local:///d/f", -3, nullptr);
    ASSERT_NE(handle, nullptr) << message();
    EXPECT_EQ(qvo_getFileChecksumMode(handle), c.mode);
    // The text is a separate allocation from the handle. nsTake releases it here, and the handle
    // is freed after it.
    EXPECT_EQ(nsTake(qvo_getFileChecksumToString(handle)), c.text);
    qvo_freeFileChecksum(handle);
    // The type code travels unchanged, negative codes included.
    EXPECT_EQ(lastRecord<QvoGetFileChecksumOptions>("getFileChecksum")->getChecksumType(), -3);
  }
}

TEST_F(NamespaceExportTest, CorruptBlockListingMarkerAndPageSize) {
  // Unlike the owner and snapshot names, a null marker stays absent here and is kept apart from an
  // empty one. The page sizes 0 and -2 must reach the record as given, with no default or lower
  // limit applied by the export.
  struct Case {
    const char* marker;
    int maxKeys;
    const char* stored;
  } cases[] = {{nullptr, 0, "<absent>"}, {"", 100, ""}, {"local:///d/f7", -2, "local:///d/f7"}};
  // One page serves all the rows: the listing returned does not depend on the marker or size that
  // was sent.
  auto page = std::make_shared<QvoGetListingCorruptFileBlocksResult>();
  page->setTruncated(true);
  page->setNextMarker(nsStr("local:///d/f9"));
  backend->answer("getListingCorruptFileBlocks") = SAnswer{.result = page};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    auto listing = qvo_getListingCorruptFileBlocks(ctx, "local:///d", c.marker, c.maxKeys, nullptr);
    ASSERT_NE(listing, nullptr) << message();
    EXPECT_TRUE(qvo_isListingCorruptFileBlocksResultTruncated(listing));
    // The text is read while the listing handle is still held, and the test does not release it
    // separately.
    EXPECT_STREQ(qvo_getListingCorruptFileBlocksResultNextMarker(listing), "local:///d/f9");
    qvo_freeListingCorruptFileBlocksResult(listing);
    auto record = lastRecord<QvoGetListingCorruptFileBlocksOptions>("getListingCorruptFileBlocks");
    EXPECT_EQ(nsTextOf(record->getMarker()), c.stored);
    EXPECT_EQ(record->getMaxKeys(), c.maxKeys);
  }
}

TEST_F(NamespaceExportTest, LinkTargetLinkStatusServerDefaultsAndSnapshotDiff) {
  backend->answer("getLinkTarget") = SAnswer{.result = nsStr("local:///d/target")};
  // The second call shows whether each caller gets its own text. Both read the same scripted
  // string, so sharing it would give equal addresses.
  char* first = qvo_getLinkTarget(ctx, "local:///d/link", nullptr);
  char* second = qvo_getLinkTarget(ctx, "local:///d/link", nullptr);
  ASSERT_NE(first, nullptr) << message();
  EXPECT_NE(first, second);  // a heap copy per call
  EXPECT_STREQ(first, second);
  EXPECT_NE(std::string(first).find("/d/target"), std::string::npos) << first;
  qvo_free(first);
  qvo_free(second);
  // A default answer is a success without a result. For a text export this gives null with code 0,
  // as it does for the handle exports.
  backend->answer("getLinkTarget") = SAnswer{};
  EXPECT_EQ(qvo_getLinkTarget(ctx, "local:///d/link", nullptr), nullptr);
  EXPECT_EQ(code(), 0);

  auto status = std::make_shared<QvoFileStatus>();
  // The fields are set directly on the record, and the length of 17 is then read back through the
  // exported getter, so the handle is known to carry this status.
  status->type = QVO_FILE_TYPE_SYMLINK;
  status->length = 17;
  backend->answer("getFileLinkStatus") = SAnswer{.result = status};
  qvo_file_status_t linkStatus = qvo_getFileLinkStatus(ctx, "local:///d/link", nullptr);
  ASSERT_NE(linkStatus, nullptr) << message();
  EXPECT_EQ(qvo_getFileStatusSize(linkStatus), 17);
  qvo_freeFileStatus(linkStatus);
  auto linkRecord = lastRecord<QvoGetFileLinkStatusOptions>("getFileLinkStatus");
  // The three flags are joined so that any one of them being set fails the check. With null
  // options they are all expected to be off.
  EXPECT_FALSE(linkRecord->isLsExtended() || linkRecord->isVersions() || linkRecord->isSkipListCheck());

  backend->answer("getServerDefaults") = SAnswer{
      .result = std::make_shared<QvoServerDefaults>(134217728, 512, 65536, 3, 4096, false, 0, 1, nullptr, 7)};
  qvo_server_defaults_t defaults = qvo_getServerDefaults(ctx, "local:///d", nullptr);
  EXPECT_NE(defaults, nullptr);
  qvo_freeServerDefaults(defaults);

  backend->answer("snapshotDiff") = SAnswer{.result = std::make_shared<QvoSnapshotDiffReport>(
                                                nsStr("local:///d"), nsStr("s1"), nsStr("s2"), nullptr)};
  // The second name is null in the call, although the scripted report names "s2". The report comes
  // from the fake, while the record checked below shows what the caller passed.
  qvo_snapshot_diff_report_t report = qvo_snapshotDiff(ctx, "local:///d", "s1", nullptr, nullptr);
  EXPECT_NE(report, nullptr);
  qvo_freeSnapshotDiffReport(report);
  auto diffRecord = lastRecord<QvoSnapshotDiffOptions>("snapshotDiff");
  EXPECT_EQ(nsTextOf(diffRecord->getFromSnapshot()), "s1");
  // A null snapshot name is stored as an empty string, not left absent.
  EXPECT_EQ(nsTextOf(diffRecord->getToSnapshot()), "");
}

TEST_F(NamespaceExportTest, SnapshotNamesReachTheirFields) {
  // The null name does not stop the call. It succeeds, and the back end receives an empty name, so
  // judging that name is left to the store.
  EXPECT_TRUE(qvo_createSnapshot(ctx, "local:///d", nullptr, nullptr));
  EXPECT_EQ(nsTextOf(lastRecord<QvoCreateSnapshotOptions>("createSnapshot")->getSnapshotName()), "");
  EXPECT_TRUE(qvo_deleteSnapshot(ctx, "local:///d", "s1", nullptr));
  EXPECT_EQ(nsTextOf(lastRecord<QvoDeleteSnapshotOptions>("deleteSnapshot")->getSnapshotName()), "s1");
  EXPECT_TRUE(qvo_renameSnapshot(ctx, "local:///d", "old", "new", nullptr));
  auto rename = lastRecord<QvoRenameSnapshotOptions>("renameSnapshot");
  // The old and new names differ, so a swap of the two would be caught.
  EXPECT_EQ(nsTextOf(rename->getSnapshotOldName()), "old");
  EXPECT_EQ(nsTextOf(rename->getSnapshotNewName()), "new");
  EXPECT_TRUE(qvo_allowSnapshot(ctx, "local:///d", nullptr));
  EXPECT_TRUE(qvo_disallowSnapshot(ctx, "local:///d", nullptr));
  // Nothing is cleared during this test, so the list holds all five calls in order. This also
  // covers allowSnapshot and disallowSnapshot, whose records are not looked at.
  EXPECT_EQ(backend->performedOps(),
            (std::vector<std::string>{"createSnapshot", "deleteSnapshot", "renameSnapshot", "allowSnapshot",
                                      "disallowSnapshot"}));
}

// A null list leaves the sources absent (the store refuses that); a list is shared, not copied.
TEST_F(NamespaceExportTest, ConcatSharesTheSourceList) {
  backend->answer("concat", "local:///d/none") = SAnswer{.code = 4120, .message = "sources is null"};
  EXPECT_FALSE(qvo_concat(ctx, "local:///d/none", nullptr, nullptr));
  EXPECT_EQ(code(), 4120);
  EXPECT_EQ(message(), "sources is null");
  // A record exists although the call failed, so the export did not reject the null list itself
  // but passed it on.
  EXPECT_EQ(lastRecord<QvoConcatOptions>("concat")->getSources(), nullptr);

  qvo_concat_source_list_t list = qvo_createConcatSourceList();
  for (const char* path : {"local:///d/p0", "local:///d/p1"}) {
    qvo_concat_source_t source = qvo_createConcatSource();
    qvo_setConcatSourcePath(source, path);
    qvo_appendConcatSourceList(list, source);
    // The source handle is released as soon as it is appended. The list must therefore keep the
    // source alive, as the path check at the end confirms.
    qvo_freeConcatSource(source);
  }
  EXPECT_TRUE(qvo_concat(ctx, "local:///d/all", list, nullptr)) << message();
  // The list handle goes before the record is read. The sources are still there afterwards because
  // the record shares ownership of the list.
  qvo_freeConcatSourceList(list);
  auto record = lastRecord<QvoConcatOptions>("concat");
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(sPathOf(record), "local:///d/all");
  ASSERT_NE(record->getSources(), nullptr);
  ASSERT_EQ(record->getSources()->size(), 2u);
  // The second element is checked because it proves the order as well: p0 was appended first, so
  // p1 must be at index 1.
  EXPECT_EQ(nsTextOf((*record->getSources())[1]->getPath()), "local:///d/p1");
}

// Per-call options reach only the call they are given to.
TEST_F(NamespaceExportTest, PerCallOptionsReachTheRecord) {
  qvo_options_t options = qvo_createOptions();
  qvo_setOption(options, "QVO_CREATE_OPTS_IS_CREATE_PARENT", "true");
  EXPECT_TRUE(qvo_mknod(ctx, "local:///d/n", 0600, options));
  // The fallback "-" differs from the value that was set, so the result tells a missing option
  // from a present one.
  EXPECT_EQ(lastRecord<QvoMknodOptions>("mknod")->getString("QVO_CREATE_OPTS_IS_CREATE_PARENT", "-"), "true");
  EXPECT_TRUE(qvo_mknod(ctx, "local:///d/n", 0600, nullptr));
  // The same context is used again without options. Getting the fallback shows that the earlier
  // option was not kept in the context.
  EXPECT_EQ(lastRecord<QvoMknodOptions>("mknod")->getString("QVO_CREATE_OPTS_IS_CREATE_PARENT", "-"), "-");
  qvo_freeOptions(options);
}

// ---- asynchronous twins -------------------------------------------------------------------------

TEST_F(NamespaceExportTest, AsyncBoolExportsCallTheBoolSlot) {
  // Each builder only creates the call. The options come in as a parameter because every pass of
  // the loop below makes a fresh record with its own capture.
  struct Case {
    const char* op;
    std::function<qvo_operation_call_t(qvo_options_t)> build;
  } cases[] = {
      {"setPermission", [&](qvo_options_t o) { return qvo_setPermissionAsync(ctx, "local:///f", 0700, o); }},
      {"setOwner", [&](qvo_options_t o) { return qvo_setOwnerAsync(ctx, "local:///f", "u", "g", o); }},
      {"setTimes", [&](qvo_options_t o) { return qvo_setTimesAsync(ctx, "local:///f", 1, 2, o); }},
      {"truncate", [&](qvo_options_t o) { return qvo_truncateAsync(ctx, "local:///f", 3, o); }},
      {"recoverLease", [&](qvo_options_t o) { return qvo_recoverLeaseAsync(ctx, "local:///f", o); }},
      {"isFileClosed", [&](qvo_options_t o) { return qvo_isFileClosedAsync(ctx, "local:///f", o); }},
      {"createSnapshot", [&](qvo_options_t o) { return qvo_createSnapshotAsync(ctx, "local:///f", "s", o); }},
      {"deleteSnapshot", [&](qvo_options_t o) { return qvo_deleteSnapshotAsync(ctx, "local:///f", "s", o); }},
      {"renameSnapshot", [&](qvo_options_t o) { return qvo_renameSnapshotAsync(ctx, "local:///f", "a", "b", o); }},
      {"allowSnapshot", [&](qvo_options_t o) { return qvo_allowSnapshotAsync(ctx, "local:///f", o); }},
      {"disallowSnapshot", [&](qvo_options_t o) { return qvo_disallowSnapshotAsync(ctx, "local:///f", o); }},
      {"setMeta", [&](qvo_options_t o) { return qvo_setMetaAsync(ctx, "local:///f", nullptr, o); }},
      {"createSymlink", [&](qvo_options_t o) { return qvo_createSymlinkAsync(ctx, "local:///t", "local:///f", true, o); }},
      {"mknod", [&](qvo_options_t o) { return qvo_mknodAsync(ctx, "local:///f", 0644, o); }},
      {"fallocate", [&](qvo_options_t o) { return qvo_fallocateAsync(ctx, "local:///f", 0, 8, 1, o); }},
  };
  for (const auto& c : cases) {
    // Each operation runs twice, once with code 0 and once with 4001, to show that the callback is
    // called for a failure as well as for a success.
    for (int32_t failure : {0, 4001}) {
      SCOPED_TRACE(std::string(c.op) + (failure ? " failing" : ""));
      backend->answer(c.op) = SAnswer{.code = failure, .message = failure ? "refused here" : ""};
      // A new capture for each pass keeps the call count at one. It must outlive the wait below,
      // because the options carry its address to the callback.
      MetaCapture capture;
      qvo_options_t options = qvo_createOptions();
      qvo_setBoolCallback(options, &MetaCapture::onBool);
      qvo_setCallbackContext(options, &capture);
      qvo_operation_call_t call = c.build(options);
      qvo_freeOptions(options);  // the call keeps the record
      // Creating the call must not start it. The count is zero here and becomes one only after
      // performAndWait.
      EXPECT_EQ(runs(c.op), 0u);  // built, not started
      performAndWait(call);
      EXPECT_EQ(runs(c.op), 1u);
      EXPECT_EQ(capture.calls, 1);
      EXPECT_EQ(capture.context, &capture);
      // On failure the slot receives false, and on success true. The flag starts out false, so it
      // is the call count above that proves a failing run reached the callback.
      EXPECT_EQ(capture.flag, failure == 0);
      // The capture's code starts at -1, so a 0 here can only have been written by the callback.
      EXPECT_EQ(capture.code, failure);
      EXPECT_EQ(capture.message, failure ? "refused here" : "");
      backend->clear();
    }
  }
}

TEST_F(NamespaceExportTest, AsyncHandleExportsHandOverNewHandlesOrNull) {
  auto summary = std::make_shared<QvoContentSummary>();
  summary->setFileCount(5);
  backend->answer("getContentSummary") = SAnswer{.result = summary};
  backend->answer("getFileChecksum") =
      SAnswer{.result = std::shared_ptr<QvoFileChecksum>(std::make_shared<QvoCompositeCrcFileChecksum>(1, 1, 1, 1))};
  // Only this path fails. It is used by the last call of the loop below, whose status is checked
  // at the end.
  backend->answer("getFileLinkStatus", "local:///gone") = SAnswer{.code = 3001, .message = "gone"};

  // One capture serves all the calls in this test, so its counter adds up and its handle is
  // overwritten by each callback.
  MetaCapture capture;
  qvo_options_t options = qvo_createOptions();
  qvo_setCallbackContext(options, &capture);
  // Six slots are filled in one options record, and each call must use the one for its own result
  // kind. The trampolines all write to the same capture.
  qvo_setContentSummaryCallback(options, &metaOnHandle<qvo_content_summary_t>);
  qvo_setFileChecksumCallback(options, &metaOnHandle<qvo_file_checksum_t>);
  qvo_setServerDefaultsCallback(options, &metaOnHandle<qvo_server_defaults_t>);
  qvo_setGetListingCorruptFileBlocksCallback(options, &metaOnHandle<qvo_listing_corrupt_file_blocks_result_t>);
  qvo_setSnapshotDiffReportCallback(options, &metaOnHandle<qvo_snapshot_diff_report_t>);
  qvo_setFileStatusCallback(options, &metaOnHandle<qvo_file_status_t>);

  performAndWait(qvo_getContentSummaryAsync(ctx, "local:///d", true, options));
  ASSERT_NE(capture.handle, nullptr);
  EXPECT_EQ(qvo_getContentSummaryFileCount(static_cast<qvo_content_summary_t>(capture.handle)), 5);
  // The callback only stores the handle, so the test owns it and must release it before the next
  // call overwrites the pointer.
  qvo_freeContentSummary(static_cast<qvo_content_summary_t>(capture.handle));

  performAndWait(qvo_getFileChecksumAsync(ctx, "local:///d/f", 1, options));
  ASSERT_NE(capture.handle, nullptr);
  // The checksum was built with the value 1, which prints as eight hex digits, 00000001.
  EXPECT_EQ(nsTake(qvo_getFileChecksumToString(static_cast<qvo_file_checksum_t>(capture.handle))),
            "COMPOSITE-CRC32C:0x00000001");
  qvo_freeFileChecksum(static_cast<qvo_file_checksum_t>(capture.handle));

  // Calls that produce nothing hand over null, with the run's status.
  for (auto build : std::vector<std::function<qvo_operation_call_t()>>{
           [&] { return qvo_getServerDefaultsAsync(ctx, "local:///d", options); },
           [&] { return qvo_getListingCorruptFileBlocksAsync(ctx, "local:///d", nullptr, 5, options); },
           [&] { return qvo_snapshotDiffAsync(ctx, "local:///d", "a", "b", options); },
           [&] { return qvo_getFileLinkStatusAsync(ctx, "local:///gone", options); }}) {
    // A non-null marker is planted before each call. Finding null afterwards proves that the
    // callback ran and wrote it; without the marker, a null left by the call before would pass as
    // well.
    capture.handle = reinterpret_cast<void*>(1);
    performAndWait(build());
    EXPECT_EQ(capture.handle, nullptr);
  }
  EXPECT_EQ(capture.code, 3001);
  EXPECT_EQ(capture.message, "gone");
  // One call each for summary and checksum and four in the loop make six, so no callback was
  // missed or repeated.
  EXPECT_EQ(capture.calls, 6);
  qvo_freeOptions(options);
}

TEST_F(NamespaceExportTest, AsyncLinkTargetHandsAHeapCopyOrNull) {
  backend->answer("getLinkTarget") = SAnswer{.result = nsStr("local:///d/t")};
  backend->answer("getLinkTarget", "local:///gone") = SAnswer{.code = 3001, .message = "gone"};
  MetaCapture capture;
  qvo_options_t options = qvo_createOptions();
  qvo_setCallbackContext(options, &capture);
  // onString copies the text into the capture and releases the original, so the test has nothing
  // to free and can read the copy after the call is gone.
  qvo_setStringCallback(options, &MetaCapture::onString);

  performAndWait(qvo_getLinkTargetAsync(ctx, "local:///d/l", options));
  // textWasNull starts out true, so false shows that the callback received a text.
  EXPECT_FALSE(capture.textWasNull);
  EXPECT_NE(capture.text.find("/d/t"), std::string::npos) << capture.text;
  performAndWait(qvo_getLinkTargetAsync(ctx, "local:///gone", options));
  // The first call left this false, so true must come from the second callback, which got null for
  // the failed run.
  EXPECT_TRUE(capture.textWasNull);
  EXPECT_EQ(capture.code, 3001);
  qvo_freeOptions(options);
}

// Without an options record, or with an empty slot, the call still runs and calls nothing back.
TEST_F(NamespaceExportTest, AsyncWithoutSlotStillRuns) {
  // No options means no slots at all. The call must still be created, run and finish its wait.
  performAndWait(qvo_truncateAsync(ctx, "local:///f", 1, nullptr));
  qvo_options_t options = qvo_createOptions();
  MetaCapture capture;
  // Only the context is set, not a callback. The slot for the summary stays empty, so the capture
  // must remain untouched.
  qvo_setCallbackContext(options, &capture);
  performAndWait(qvo_getContentSummaryAsync(ctx, "local:///d", true, options));
  EXPECT_EQ(runs("truncate"), 1u);
  EXPECT_EQ(runs("getContentSummary"), 1u);
  // Both operations ran, as the counts above show, so a zero here means that nothing was called
  // back, not that nothing happened.
  EXPECT_EQ(capture.calls, 0);
  qvo_freeOptions(options);
}

// The concat-source list may be released right after the asynchronous export: the call holds the
// list itself, so a source appended before the run is seen by it.
TEST_F(NamespaceExportTest, AsyncConcatSharesTheSourceList) {
  qvo_concat_source_list_t list = qvo_createConcatSourceList();
  qvo_concat_source_t source = qvo_createConcatSource();
  qvo_setConcatSourcePath(source, "local:///d/p0");
  qvo_appendConcatSourceList(list, source);
  qvo_freeConcatSource(source);
  // The call is created here but not performed, which leaves a gap in which the list can still
  // change.
  qvo_operation_call_t call = qvo_concatAsync(ctx, "local:///d/all", list, nullptr);
  qvo_concat_source_t late = qvo_createConcatSource();
  // This source is added after the export has returned and has no path set. The test uses it only
  // to change the size of the list.
  qvo_appendConcatSourceList(list, late);
  qvo_freeConcatSource(late);
  // The caller's handle is gone before the run, so the list can only survive through the reference
  // held by the call.
  qvo_freeConcatSourceList(list);
  performAndWait(call);
  auto record = lastRecord<QvoConcatOptions>("concat");
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->getSources(), nullptr);
  // The two entries are p0 and the late source. A list copied when the call was created would hold
  // one.
  EXPECT_EQ(record->getSources()->size(), 2u);
}

}  // namespace
