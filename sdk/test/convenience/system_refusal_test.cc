// Refusals of QvoSystem and QvoBatchJob: argument tests with their exact texts, made before the
// state tests, and the state refusals before init and after destroy.
#include <functional>

#include "convenience_fixture.h"
#include "qvo_batch_job.h"

namespace {

using SystemCall = std::function<QvoStatusPtr(QvoSystem&)>;

struct RefusalRow {
  const char* name;
  SystemCall call;
  const char* message;  // of the 4120 refusal
};

const QvoSharedString kNullText;
QvoSharedString emptyText() { return convStr(""); }
QvoSharedString somePath() { return convStr("local:///tmp/qvo-refusal-never-made"); }

std::vector<RefusalRow> argumentRows() {
  auto P = somePath;
  auto E = emptyText;
  const QvoSharedString& N = kNullText;
  return {
      {"getSysType", [=](QvoSystem& s) { std::shared_ptr<QvoStoreType> t; return s.getSysType(E(), t, nullptr); }, "path is empty!"},
      {"remove", [=](QvoSystem& s) { bool r; return s.remove(N, true, r, nullptr); }, "path is empty!"},
      {"mkdir", [=](QvoSystem& s) { bool r; return s.mkdir(E(), 0755, r, nullptr); }, "path is empty!"},
      {"mkdirs", [=](QvoSystem& s) { bool r; return s.mkdirs(N, 0755, r, nullptr); }, "path is empty!"},
      {"getFileStatus", [=](QvoSystem& s) { std::shared_ptr<QvoFileStatus> r; return s.getFileStatus(E(), r, nullptr); }, "path is empty!"},
      {"listDirectory", [=](QvoSystem& s) { std::shared_ptr<QvoListDirResult> r; return s.listDirectory(N, false, r, nullptr); }, "path is empty!"},
      {"mknod", [=](QvoSystem& s) { return s.mknod(E(), 0644, nullptr); }, "path is empty!"},
      {"getContentSummary", [=](QvoSystem& s) { std::shared_ptr<QvoContentSummary> r; return s.getContentSummary(N, r, nullptr); }, "path is empty!"},
      {"setOwner path", [=](QvoSystem& s) { return s.setOwner(E(), convStr("u"), convStr("g"), nullptr); }, "path is empty!"},
      {"setOwner names", [=](QvoSystem& s) { return s.setOwner(P(), N, E(), nullptr); }, "both username and groupname are empty!"},
      {"setTimes", [=](QvoSystem& s) { return s.setTimes(N, 1, 2, nullptr); }, "path is empty!"},
      {"setPermission", [=](QvoSystem& s) { return s.setPermission(E(), 0644, nullptr); }, "path is empty!"},
      {"rename src", [=](QvoSystem& s) { bool r; return s.rename(E(), E(), r, nullptr); }, "src is empty!"},
      {"rename dst", [=](QvoSystem& s) { bool r; return s.rename(P(), N, r, nullptr); }, "dst is empty!"},
      {"exists", [=](QvoSystem& s) { bool r; return s.exists(N, r, nullptr); }, "path is empty!"},
      {"truncate", [=](QvoSystem& s) { bool r; return s.truncate(E(), 0, r, nullptr); }, "src is empty!"},
      {"concat trg", [=](QvoSystem& s) { bool r; return s.concat(E(), nullptr, r, nullptr); }, "trg is empty!"},
      {"concat srcs", [=](QvoSystem& s) { bool r; return s.concat(P(), nullptr, r, nullptr); }, "srcs is empty!"},
      {"getFileChecksum block size", [=](QvoSystem& s) { std::shared_ptr<QvoMD5MD5CRC32FileChecksum> r; return s.getFileChecksum(E(), 512, r, nullptr); }, "path is empty!"},
      {"getFileChecksum", [=](QvoSystem& s) { std::shared_ptr<QvoMD5MD5CRC32FileChecksum> r; return s.getFileChecksum(N, r, nullptr); }, "path is empty!"},
      {"getFileChecksum2", [=](QvoSystem& s) { std::shared_ptr<QvoCompositeCrcFileChecksum> r; return s.getFileChecksum2(E(), r, nullptr); }, "path is empty!"},
      {"createSymlink trg", [=](QvoSystem& s) { return s.createSymlink(E(), E(), false, nullptr); }, "trg is empty!"},
      {"createSymlink link", [=](QvoSystem& s) { return s.createSymlink(P(), N, false, nullptr); }, "link is empty!"},
      {"getLinkTarget", [=](QvoSystem& s) { QvoSharedString r; return s.getLinkTarget(E(), r, nullptr); }, "path is empty!"},
      {"getFileLinkStatus", [=](QvoSystem& s) { std::shared_ptr<QvoFileStatus> r; return s.getFileLinkStatus(N, r, nullptr); }, "path is empty!"},
      {"setMeta", [=](QvoSystem& s) { return s.setMeta(E(), nullptr, nullptr); }, "src is empty!"},
      {"fallocate", [=](QvoSystem& s) { return s.fallocate(N, 0, 1, 0, nullptr); }, "src is empty!"},
      {"setLock", [=](QvoSystem& s) { return s.setLock(E(), 0, 1, 1, 2, 3, nullptr); }, "src is empty!"},
      {"getLock", [=](QvoSystem& s) { int64_t o = 0, l = 0, p = 0; int16_t t = 0; uint64_t w = 0; return s.getLock(N, o, l, t, p, w, nullptr); }, "src is empty!"},
      {"recoverLease", [=](QvoSystem& s) { bool r; return s.recoverLease(E(), r, nullptr); }, "src is empty!"},
      {"isFileClosed", [=](QvoSystem& s) { bool r; return s.isFileClosed(N, r, nullptr); }, "src is empty!"},
      {"createSnapshot path", [=](QvoSystem& s) { return s.createSnapshot(E(), E(), nullptr); }, "path is empty!"},
      {"createSnapshot name", [=](QvoSystem& s) { return s.createSnapshot(P(), E(), nullptr); }, "snapshotName is empty!"},
      {"renameSnapshot path", [=](QvoSystem& s) { return s.renameSnapshot(N, N, N, nullptr); }, "path is empty!"},
      {"renameSnapshot old", [=](QvoSystem& s) { return s.renameSnapshot(P(), N, N, nullptr); }, "snapshotOldName is empty!"},
      {"renameSnapshot new", [=](QvoSystem& s) { return s.renameSnapshot(P(), convStr("a"), E(), nullptr); }, "snapshotNewName is empty!"},
      {"removeSnapshot path", [=](QvoSystem& s) { return s.removeSnapshot(E(), convStr("a"), nullptr); }, "path is empty!"},
      {"removeSnapshot name", [=](QvoSystem& s) { return s.removeSnapshot(P(), N, nullptr); }, "snapshotName is empty!"},
      {"snapshotDiff path", [=](QvoSystem& s) { std::shared_ptr<QvoSnapshotDiffReport> r; return s.snapshotDiff(N, N, N, r, nullptr); }, "path is empty!"},
      {"snapshotDiff from", [=](QvoSystem& s) { std::shared_ptr<QvoSnapshotDiffReport> r; return s.snapshotDiff(P(), E(), N, r, nullptr); }, "fromSnapshot is empty!"},
      {"snapshotDiff to", [=](QvoSystem& s) { std::shared_ptr<QvoSnapshotDiffReport> r; return s.snapshotDiff(P(), convStr("a"), E(), r, nullptr); }, "toSnapshot is empty!"},
      {"allowSnapshot", [=](QvoSystem& s) { return s.allowSnapshot(E(), nullptr); }, "path is empty!"},
      {"disallowSnapshot", [=](QvoSystem& s) { return s.disallowSnapshot(N, nullptr); }, "path is empty!"},
      {"setXAttr xAttr", [=](QvoSystem& s) { return s.setXAttr(E(), nullptr, 0, nullptr); }, "xAttr is empty!"},
      {"setXAttr path", [=](QvoSystem& s) { return s.setXAttr(E(), std::make_shared<QvoXAttr>(), 0, nullptr); }, "src is empty!"},
      {"getXAttrs", [=](QvoSystem& s) { QvoXAttrListPtr r; return s.getXAttrs(N, r, nullptr); }, "src is empty!"},
      {"getXAttrs2", [=](QvoSystem& s) { QvoXAttrListPtr r; return s.getXAttrs2(E(), nullptr, r, nullptr); }, "src is empty!"},
      {"listXAttrs", [=](QvoSystem& s) { QvoXAttrListPtr r; return s.listXAttrs(E(), r, nullptr); }, "src is empty!"},
      {"removeXAttr xAttr", [=](QvoSystem& s) { return s.removeXAttr(N, nullptr, nullptr); }, "xAttr is empty!"},
      {"removeXAttr path", [=](QvoSystem& s) { return s.removeXAttr(N, std::make_shared<QvoXAttr>(), nullptr); }, "src is empty!"},
      {"setAcl aclSpec", [=](QvoSystem& s) { return s.setAcl(E(), nullptr, nullptr); }, "aclSpec is empty!"},
      {"setAcl path", [=](QvoSystem& s) { return s.setAcl(E(), std::make_shared<QvoAclEntryList>(), nullptr); }, "src is empty!"},
      {"modifyAclEntries path", [=](QvoSystem& s) { return s.modifyAclEntries(E(), nullptr, nullptr); }, "src is empty!"},
      {"modifyAclEntries aclSpec", [=](QvoSystem& s) { return s.modifyAclEntries(P(), nullptr, nullptr); }, "aclSpec is empty!"},
      {"removeAclEntries path", [=](QvoSystem& s) { return s.removeAclEntries(N, nullptr, nullptr); }, "src is empty!"},
      {"removeAclEntries aclSpec", [=](QvoSystem& s) { return s.removeAclEntries(P(), nullptr, nullptr); }, "aclSpec is empty!"},
      {"removeDefaultAcl", [=](QvoSystem& s) { return s.removeDefaultAcl(E(), nullptr); }, "src is empty!"},
      {"removeAcl", [=](QvoSystem& s) { return s.removeAcl(N, nullptr); }, "src is empty!"},
      {"getAclStatus", [=](QvoSystem& s) { std::shared_ptr<QvoAclStatus> r; return s.getAclStatus(E(), r, nullptr); }, "src is empty!"},
      {"getObjectChecksum", [=](QvoSystem& s) { std::shared_ptr<QvoObjectChecksum> r; return s.getObjectChecksum(N, r, nullptr); }, "path is empty!"},
      {"getObjectChecksum2", [=](QvoSystem& s) { std::shared_ptr<QvoObjectChecksum> r; return s.getObjectChecksum2(E(), r, nullptr); }, "path is empty!"},
      {"archive", [=](QvoSystem& s) { std::shared_ptr<QvoArchiveResult> r; return s.archive(E(), 1, r, nullptr); }, "path is empty!"},
      {"unarchive", [=](QvoSystem& s) { std::shared_ptr<QvoUnarchiveResult> r; return s.unarchive(N, 1, r, nullptr); }, "path is empty!"},
      {"restore", [=](QvoSystem& s) { std::shared_ptr<QvoRestoreResult> r; return s.restore(E(), 1, r, nullptr); }, "path is empty!"},
      {"setStoragePolicy", [=](QvoSystem& s) { return s.setStoragePolicy(N, 1, nullptr); }, "path is empty!"},
      {"unsetStoragePolicy", [=](QvoSystem& s) { return s.unsetStoragePolicy(E(), nullptr); }, "path is empty!"},
      {"getStoragePolicy", [=](QvoSystem& s) { int8_t r; return s.getStoragePolicy(N, r, nullptr); }, "path is empty!"},
      {"checkStoragePolicy", [=](QvoSystem& s) { QvoSharedString r; return s.checkStoragePolicy(E(), r, nullptr); }, "path is empty!"},
      {"getLocalStoragePolicy", [=](QvoSystem& s) { int8_t r; return s.getLocalStoragePolicy(E(), r, nullptr); }, "path is empty!"},
      {"initMultipartUpload", [=](QvoSystem& s) { QvoSharedString r; return s.initMultipartUpload(N, r, nullptr); }, "path is empty!"},
      {"uploadPart path", [=](QvoSystem& s) { std::shared_ptr<QvoObjectPartInfo> r; return s.uploadPart(E(), E(), 1, "x", 1, r, nullptr); }, "path is empty!"},
      {"uploadPart uploadId", [=](QvoSystem& s) { std::shared_ptr<QvoObjectPartInfo> r; return s.uploadPart(P(), N, 1, "x", 1, r, nullptr); }, "uploadId is empty!"},
      {"copyPart srcPath", [=](QvoSystem& s) { std::shared_ptr<QvoObjectPartInfo> r; return s.copyPart(E(), P(), E(), 1, 0, 1, r, nullptr); }, "srcPath is empty!"},
      {"copyPart dstPath", [=](QvoSystem& s) { std::shared_ptr<QvoObjectPartInfo> r; return s.copyPart(P(), E(), convStr("u"), 1, 0, 1, r, nullptr); }, "dstPath is empty!"},
      {"copyPart uploadId", [=](QvoSystem& s) { std::shared_ptr<QvoObjectPartInfo> r; return s.copyPart(P(), P(), N, 1, 0, 1, r, nullptr); }, "uploadId is empty!"},
      {"completeMultipartUpload path", [=](QvoSystem& s) { std::shared_ptr<QvoCompleteMultipartUploadResult> r; return s.completeMultipartUpload(E(), N, nullptr, r, nullptr); }, "path is empty!"},
      {"completeMultipartUpload uploadId", [=](QvoSystem& s) { std::shared_ptr<QvoCompleteMultipartUploadResult> r; return s.completeMultipartUpload(P(), N, nullptr, r, nullptr); }, "uploadId is empty!"},
      {"completeMultipartUpload parts", [=](QvoSystem& s) { std::shared_ptr<QvoCompleteMultipartUploadResult> r; return s.completeMultipartUpload(P(), convStr("u"), nullptr, r, nullptr); }, "partInfoList is empty!"},
      {"listMultipartUpload", [=](QvoSystem& s) { std::shared_ptr<QvoListMultipartUploadsResult> r; return s.listMultipartUpload(E(), r, nullptr); }, "path is empty!"},
      {"abortMultipartUpload path", [=](QvoSystem& s) { return s.abortMultipartUpload(N, N, nullptr); }, "path is empty!"},
      {"abortMultipartUpload uploadId", [=](QvoSystem& s) { return s.abortMultipartUpload(P(), E(), nullptr); }, "uploadId is empty!"},
      {"readObject", [=](QvoSystem& s) { char b[1]; int64_t n; return s.readObject(E(), b, 1, 0, n, nullptr); }, "path is empty!"},
      {"putObject", [=](QvoSystem& s) { int64_t n; return s.putObject(N, "x", 1, n, nullptr); }, "path is empty!"},
      {"putTagging path", [=](QvoSystem& s) { return s.putTagging(E(), nullptr, nullptr); }, "path is empty!"},
      {"putTagging tags", [=](QvoSystem& s) { return s.putTagging(P(), nullptr, nullptr); }, "tags is empty!"},
      {"putObjectTagging path", [=](QvoSystem& s) { return s.putObjectTagging(N, nullptr, nullptr); }, "path is empty!"},
      {"putObjectTagging tags", [=](QvoSystem& s) { return s.putObjectTagging(P(), nullptr, nullptr); }, "tags is empty!"},
      {"getObjectTagging", [=](QvoSystem& s) { QvoStringPairMapPtr r; return s.getObjectTagging(E(), r, nullptr); }, "path is empty!"},
      {"getBucketInfo", [=](QvoSystem& s) { std::shared_ptr<QvoBucketInfo> r; return s.getBucketInfo(N, r, nullptr); }, "path is empty!"},
      {"checkPermission", [=](QvoSystem& s) { std::shared_ptr<QvoAuthCredentialsProviderOptions> r; return s.checkPermission(E(), 1, r, nullptr); }, "path is empty!"},
      {"getRealPath", [=](QvoSystem& s) { QvoSharedString r; return s.getRealPath(N, r, nullptr); }, "path is empty!"},
      {"renameBatch", [=](QvoSystem& s) { std::shared_ptr<QvoRenameBatchResult> r; return s.renameBatch(nullptr, r, nullptr); }, "taskList is empty!"},
      {"removeBatch", [=](QvoSystem& s) { std::shared_ptr<QvoRemoveBatchResult> r; return s.removeBatch(nullptr, r, nullptr); }, "taskList is empty!"},
      {"getContentSummaryBatch", [=](QvoSystem& s) { std::shared_ptr<QvoGetContentSummaryBatchResult> r; return s.getContentSummaryBatch(nullptr, r, nullptr); }, "taskList is empty!"},
      {"getFileStatusBatch", [=](QvoSystem& s) { std::shared_ptr<QvoGetFileStatusBatchResult> r; return s.getFileStatusBatch(nullptr, r, nullptr); }, "taskList is empty!"},
      {"listDirectoryBatch", [=](QvoSystem& s) { std::shared_ptr<QvoListDirBatchResult> r; return s.listDirectoryBatch(nullptr, r, nullptr); }, "taskList is empty!"},
      {"getBatchJobResult path", [=](QvoSystem& s) { std::shared_ptr<QvoBatchJobResult> r; return s.getBatchJobResult(E(), E(), E(), E(), nullptr, r, nullptr); }, "path is empty!"},
      {"getBatchJobResult jobType", [=](QvoSystem& s) { std::shared_ptr<QvoBatchJobResult> r; return s.getBatchJobResult(P(), N, E(), E(), nullptr, r, nullptr); }, "jobType is empty!"},
      {"getBatchJobResult jobId", [=](QvoSystem& s) { std::shared_ptr<QvoBatchJobResult> r; return s.getBatchJobResult(P(), convStr("RENAME"), E(), E(), nullptr, r, nullptr); }, "jobId is empty!"},
      {"getBatchJobResult token", [=](QvoSystem& s) { std::shared_ptr<QvoBatchJobResult> r; return s.getBatchJobResult(P(), convStr("RENAME"), convStr("1"), N, nullptr, r, nullptr); }, "continuationToken is empty!"},
      {"realStart", [=](QvoSystem& s) { QvoBatchJob job(s.shared_from_this(), nullptr); std::shared_ptr<QvoRemoveBatchResult> r; return job.realStart(QvoRemoveBatchTaskListPtr(), r); }, "taskList is empty!"},
  };
}

// Calls with valid arguments, one per method: refused by the state of the system alone.
std::vector<std::pair<const char*, SystemCall>> stateRows() {
  auto P = somePath;
  auto S = []() { return convStr("s1"); };
  return {
      {"hasCapOf", [=](QvoSystem& s) { bool r; return s.hasCapOf(P(), 0x10001, r, nullptr); }},
      {"getSysType", [=](QvoSystem& s) { std::shared_ptr<QvoStoreType> t; return s.getSysType(P(), t, nullptr); }},
      {"remove", [=](QvoSystem& s) { bool r; return s.remove(P(), true, r, nullptr); }},
      {"mkdir", [=](QvoSystem& s) { bool r; return s.mkdir(P(), 0755, r, nullptr); }},
      {"mkdirs", [=](QvoSystem& s) { bool r; return s.mkdirs(P(), 0755, r, nullptr); }},
      {"getFileStatus", [=](QvoSystem& s) { std::shared_ptr<QvoFileStatus> r; return s.getFileStatus(P(), r, nullptr); }},
      {"listDirectory", [=](QvoSystem& s) { std::shared_ptr<QvoListDirResult> r; return s.listDirectory(P(), false, r, nullptr); }},
      {"mknod", [=](QvoSystem& s) { return s.mknod(P(), 0644, nullptr); }},
      {"getContentSummary", [=](QvoSystem& s) { std::shared_ptr<QvoContentSummary> r; return s.getContentSummary(P(), r, nullptr); }},
      {"setOwner", [=](QvoSystem& s) { return s.setOwner(P(), convStr("u"), nullptr, nullptr); }},
      {"setTimes", [=](QvoSystem& s) { return s.setTimes(P(), 1, 2, nullptr); }},
      {"setPermission", [=](QvoSystem& s) { return s.setPermission(P(), 0644, nullptr); }},
      {"rename", [=](QvoSystem& s) { bool r; return s.rename(P(), P(), r, nullptr); }},
      {"exists", [=](QvoSystem& s) { bool r; return s.exists(P(), r, nullptr); }},
      {"truncate", [=](QvoSystem& s) { bool r; return s.truncate(P(), 0, r, nullptr); }},
      {"concat", [=](QvoSystem& s) { bool r; return s.concat(P(), std::make_shared<QvoConcatSourceList>(), r, nullptr); }},
      {"getFileChecksum", [=](QvoSystem& s) { std::shared_ptr<QvoMD5MD5CRC32FileChecksum> r; return s.getFileChecksum(P(), r, nullptr); }},
      {"getFileChecksum2", [=](QvoSystem& s) { std::shared_ptr<QvoCompositeCrcFileChecksum> r; return s.getFileChecksum2(P(), r, nullptr); }},
      {"createSymlink", [=](QvoSystem& s) { return s.createSymlink(P(), P(), false, nullptr); }},
      {"getLinkTarget", [=](QvoSystem& s) { QvoSharedString r; return s.getLinkTarget(P(), r, nullptr); }},
      {"getFileLinkStatus", [=](QvoSystem& s) { std::shared_ptr<QvoFileStatus> r; return s.getFileLinkStatus(P(), r, nullptr); }},
      {"setMeta", [=](QvoSystem& s) { return s.setMeta(P(), nullptr, nullptr); }},
      {"fallocate", [=](QvoSystem& s) { return s.fallocate(P(), 0, 1, 0, nullptr); }},
      {"setLock", [=](QvoSystem& s) { return s.setLock(P(), 0, 1, 1, 2, 3, nullptr); }},
      {"getLock", [=](QvoSystem& s) { int64_t o = 0, l = 0, p = 0; int16_t t = 0; uint64_t w = 0; return s.getLock(P(), o, l, t, p, w, nullptr); }},
      {"recoverLease", [=](QvoSystem& s) { bool r; return s.recoverLease(P(), r, nullptr); }},
      {"isFileClosed", [=](QvoSystem& s) { bool r; return s.isFileClosed(P(), r, nullptr); }},
      {"getListingCorruptFileBlocks", [=](QvoSystem& s) { std::shared_ptr<QvoGetListingCorruptFileBlocksResult> r; return s.getListingCorruptFileBlocks(nullptr, nullptr, 1, r, nullptr); }},
      {"createSnapshot", [=](QvoSystem& s) { return s.createSnapshot(P(), S(), nullptr); }},
      {"renameSnapshot", [=](QvoSystem& s) { return s.renameSnapshot(P(), S(), S(), nullptr); }},
      {"removeSnapshot", [=](QvoSystem& s) { return s.removeSnapshot(P(), S(), nullptr); }},
      {"snapshotDiff", [=](QvoSystem& s) { std::shared_ptr<QvoSnapshotDiffReport> r; return s.snapshotDiff(P(), S(), S(), r, nullptr); }},
      {"allowSnapshot", [=](QvoSystem& s) { return s.allowSnapshot(P(), nullptr); }},
      {"disallowSnapshot", [=](QvoSystem& s) { return s.disallowSnapshot(P(), nullptr); }},
      {"setXAttr", [=](QvoSystem& s) { return s.setXAttr(P(), std::make_shared<QvoXAttr>(), 0, nullptr); }},
      {"getXAttrs", [=](QvoSystem& s) { QvoXAttrListPtr r; return s.getXAttrs(P(), r, nullptr); }},
      {"getXAttrs2", [=](QvoSystem& s) { QvoXAttrListPtr r; return s.getXAttrs2(P(), nullptr, r, nullptr); }},
      {"listXAttrs", [=](QvoSystem& s) { QvoXAttrListPtr r; return s.listXAttrs(P(), r, nullptr); }},
      {"removeXAttr", [=](QvoSystem& s) { return s.removeXAttr(P(), std::make_shared<QvoXAttr>(), nullptr); }},
      {"setAcl", [=](QvoSystem& s) { return s.setAcl(P(), std::make_shared<QvoAclEntryList>(), nullptr); }},
      {"modifyAclEntries", [=](QvoSystem& s) { return s.modifyAclEntries(P(), std::make_shared<QvoAclEntryList>(), nullptr); }},
      {"removeAclEntries", [=](QvoSystem& s) { return s.removeAclEntries(P(), std::make_shared<QvoAclEntryList>(), nullptr); }},
      {"removeDefaultAcl", [=](QvoSystem& s) { return s.removeDefaultAcl(P(), nullptr); }},
      {"removeAcl", [=](QvoSystem& s) { return s.removeAcl(P(), nullptr); }},
      {"getAclStatus", [=](QvoSystem& s) { std::shared_ptr<QvoAclStatus> r; return s.getAclStatus(P(), r, nullptr); }},
      {"getObjectChecksum", [=](QvoSystem& s) { std::shared_ptr<QvoObjectChecksum> r; return s.getObjectChecksum(P(), r, nullptr); }},
      {"getObjectChecksum2", [=](QvoSystem& s) { std::shared_ptr<QvoObjectChecksum> r; return s.getObjectChecksum2(P(), r, nullptr); }},
      {"archive", [=](QvoSystem& s) { std::shared_ptr<QvoArchiveResult> r; return s.archive(P(), 1, r, nullptr); }},
      {"unarchive", [=](QvoSystem& s) { std::shared_ptr<QvoUnarchiveResult> r; return s.unarchive(P(), 1, r, nullptr); }},
      {"restore", [=](QvoSystem& s) { std::shared_ptr<QvoRestoreResult> r; return s.restore(P(), 1, r, nullptr); }},
      {"setStoragePolicy", [=](QvoSystem& s) { return s.setStoragePolicy(P(), 1, nullptr); }},
      {"unsetStoragePolicy", [=](QvoSystem& s) { return s.unsetStoragePolicy(P(), nullptr); }},
      {"getStoragePolicy", [=](QvoSystem& s) { int8_t r = 9; auto st = s.getStoragePolicy(P(), r, nullptr); EXPECT_EQ(r, 9); return st; }},
      {"checkStoragePolicy", [=](QvoSystem& s) { QvoSharedString r; return s.checkStoragePolicy(P(), r, nullptr); }},
      {"getLocalStoragePolicy", [=](QvoSystem& s) { int8_t r = 9; auto st = s.getLocalStoragePolicy(P(), r, nullptr); EXPECT_EQ(r, 9); return st; }},
      {"initMultipartUpload", [=](QvoSystem& s) { QvoSharedString r; return s.initMultipartUpload(P(), r, nullptr); }},
      {"uploadPart", [=](QvoSystem& s) { std::shared_ptr<QvoObjectPartInfo> r; return s.uploadPart(P(), S(), 1, "x", 1, r, nullptr); }},
      {"copyPart", [=](QvoSystem& s) { std::shared_ptr<QvoObjectPartInfo> r; return s.copyPart(P(), P(), S(), 1, 0, 1, r, nullptr); }},
      {"completeMultipartUpload", [=](QvoSystem& s) { std::shared_ptr<QvoCompleteMultipartUploadResult> r; return s.completeMultipartUpload(P(), S(), std::make_shared<QvoObjectPartInfoList>(), r, nullptr); }},
      {"listMultipartUpload", [=](QvoSystem& s) { std::shared_ptr<QvoListMultipartUploadsResult> r; return s.listMultipartUpload(P(), r, nullptr); }},
      {"abortMultipartUpload", [=](QvoSystem& s) { return s.abortMultipartUpload(P(), S(), nullptr); }},
      {"readObject", [=](QvoSystem& s) { char b[1]; int64_t n = 7; auto st = s.readObject(P(), b, 1, 0, n, nullptr); EXPECT_EQ(n, 7); return st; }},
      {"putObject", [=](QvoSystem& s) { int64_t n = 7; auto st = s.putObject(P(), "x", 1, n, nullptr); EXPECT_EQ(n, 7); return st; }},
      {"putTagging", [=](QvoSystem& s) { return s.putTagging(P(), std::make_shared<QvoStringPairMap>(), nullptr); }},
      {"putObjectTagging", [=](QvoSystem& s) { return s.putObjectTagging(P(), std::make_shared<QvoStringPairMap>(), nullptr); }},
      {"getObjectTagging", [=](QvoSystem& s) { QvoStringPairMapPtr r; return s.getObjectTagging(P(), r, nullptr); }},
      {"getBucketInfo", [=](QvoSystem& s) { std::shared_ptr<QvoBucketInfo> r; return s.getBucketInfo(P(), r, nullptr); }},
      {"checkPermission", [=](QvoSystem& s) { std::shared_ptr<QvoAuthCredentialsProviderOptions> r; return s.checkPermission(P(), 1, r, nullptr); }},
      {"getServerDefaults", [=](QvoSystem& s) { std::shared_ptr<QvoServerDefaults> r; return s.getServerDefaults(nullptr, r, nullptr); }},
      {"getRealPath", [=](QvoSystem& s) { QvoSharedString r; return s.getRealPath(P(), r, nullptr); }},
      {"dumpMetrics", [=](QvoSystem& s) { QvoSharedString r; return s.dumpMetrics(5, 0, nullptr, r); }},
      {"renameBatch", [=](QvoSystem& s) { std::shared_ptr<QvoRenameBatchResult> r; return s.renameBatch(std::make_shared<QvoRenameBatchTaskList>(), r, nullptr); }},
      {"removeBatch", [=](QvoSystem& s) { std::shared_ptr<QvoRemoveBatchResult> r; return s.removeBatch(std::make_shared<QvoRemoveBatchTaskList>(), r, nullptr); }},
      {"getContentSummaryBatch", [=](QvoSystem& s) { std::shared_ptr<QvoGetContentSummaryBatchResult> r; return s.getContentSummaryBatch(std::make_shared<QvoGetContentSummaryBatchTaskList>(), r, nullptr); }},
      {"getFileStatusBatch", [=](QvoSystem& s) { std::shared_ptr<QvoGetFileStatusBatchResult> r; return s.getFileStatusBatch(std::make_shared<QvoGetFileStatusBatchTaskList>(), r, nullptr); }},
      {"listDirectoryBatch", [=](QvoSystem& s) { std::shared_ptr<QvoListDirBatchResult> r; return s.listDirectoryBatch(std::make_shared<QvoListDirBatchTaskList>(), r, nullptr); }},
      {"getBatchJobResult", [=](QvoSystem& s) { std::shared_ptr<QvoBatchJobResult> r; return s.getBatchJobResult(P(), convStr("RENAME"), S(), S(), nullptr, r, nullptr); }},
      {"realStart", [=](QvoSystem& s) { QvoBatchJob job(s.shared_from_this(), nullptr); std::shared_ptr<QvoListDirBatchResult> r; return job.realStart(std::make_shared<QvoListDirBatchTaskList>(), r); }},
  };
}

std::shared_ptr<QvoSystem> destroyedSystem() {
  auto system = convLocalSystem();
  system->destroy();
  return system;
}

}  // namespace

// Argument tests come first: the same 4120 text on a system never inited and on one destroyed.
TEST(ConvenienceRefusals, ArgumentRowsAnswer4120WithTheirTextBeforeAnyStateTest) {
  auto fresh = std::make_shared<QvoSystem>(std::make_shared<QvoOptions>());
  auto closed = destroyedSystem();
  for (const RefusalRow& row : argumentRows()) {
    SCOPED_TRACE(row.name);
    ConvOutcome expected{4120, row.message, ""};
    EXPECT_EQ(convOutcomeOf(row.call(*fresh)), expected);
    EXPECT_EQ(convOutcomeOf(row.call(*closed)), expected);
  }
  EXPECT_FALSE(fresh->isInited());
}

TEST(ConvenienceRefusals, EveryMethodBeforeInitAndAfterDestroyAnswers1002) {
  auto fresh = std::make_shared<QvoSystem>(std::make_shared<QvoOptions>());
  auto closed = destroyedSystem();
  for (const auto& [name, call] : stateRows()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(convOutcomeOf(call(*fresh)), (ConvOutcome{1002, "QvoFileSystem is not inited yet!", ""}));
    EXPECT_EQ(convOutcomeOf(call(*closed)), (ConvOutcome{1002, "QvoFileSystem is already closed!", ""}));
  }
}

TEST(ConvenienceRefusals, RealStartWithoutSystemIsRefused) {
  QvoBatchJob job(nullptr, nullptr);
  std::shared_ptr<QvoRenameBatchResult> r;
  EXPECT_EQ(convOutcomeOf(job.realStart(std::make_shared<QvoRenameBatchTaskList>(), r)),
            (ConvOutcome{1002, "QvoSystem is empty!", ""}));
}

TEST(ConvenienceInit, ArgumentRowsLeaveTheSystemWithoutStore) {
  struct InitRow {
    QvoSharedString uri;
    std::shared_ptr<QvoLoginUser> user;
    const char* message;
  };
  const InitRow rows[] = {
      {nullptr, std::make_shared<QvoLoginUser>(convStr("u")), "uri is empty!"},
      {convStr(""), std::make_shared<QvoLoginUser>(convStr("u")), "uri is empty!"},
      {convStr("local:///"), nullptr, "loginUser is empty!"},
      {convStr("local:///"), std::make_shared<QvoLoginUser>(convStr("")), "loginUser->getUserName() is empty!"},
      {convStr("local:///"), std::make_shared<QvoLoginUser>(QvoSharedString()), "loginUser->getUserName() is empty!"},
  };
  for (const InitRow& row : rows) {
    SCOPED_TRACE(row.message);
    QvoSystem system(std::make_shared<QvoOptions>());
    EXPECT_EQ(convOutcomeOf(system.init(row.uri, row.user)), (ConvOutcome{4120, row.message, ""}));
    EXPECT_FALSE(system.isInited());
  }
}

TEST(ConvenienceInit, SecondInitAfterDestroyAndAfterAFailedStoreInit) {
  auto system = convLocalSystem();
  // A second init names the first URI, whatever it is given, before testing its arguments.
  EXPECT_EQ(convOutcomeOf(system->init(nullptr, nullptr)), (ConvOutcome{1002, "already inited with local:///", ""}));
  system->destroy();
  EXPECT_FALSE(system->isInited());
  EXPECT_EQ(convOutcomeOf(system->init(convStr("local:///"), std::make_shared<QvoLoginUser>(convStr("u")))),
            (ConvOutcome{1002, "QvoFileSystem is already closed!", ""}));
  EXPECT_FALSE(system->isInited());
  system->destroy();  // a second destroy finds nothing to do

  // A URI the library has no store for: the store initialisation fails, the system counts as inited.
  QvoSystem failed(std::make_shared<QvoOptions>());
  QvoStatusPtr first = failed.init(convStr("nosuchscheme://bucket/"), std::make_shared<QvoLoginUser>(convStr("u")));
  if (first->getErrCode() == 0) GTEST_SKIP() << "the library took the scheme";
  if (failed.isInited()) {
    EXPECT_EQ(convOutcomeOf(failed.init(convStr("local:///"), std::make_shared<QvoLoginUser>(convStr("u")))),
              (ConvOutcome{1002, "already inited with nosuchscheme://bucket/", ""}));
  }
}
