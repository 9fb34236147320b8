// The metadata operation group: options factories and their defaults, accessor rules, the
// refusing call factories, and a call run through the group's call classes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/qvo_meta_operation.h"
#include "core/qvo_status.h"
#include "core/qvo_store_handle_ctx.h"
#include "core/qvo_str_util.h"
#include "family_meta_fakes.h"

namespace {

using CtxPtr = std::shared_ptr<QvoStoreHandleCtx>;

QvoSharedString opText(const char* s) { return std::make_shared<std::string>(s); }

bool isEmptyOpText(const QvoSharedString& s) { return s != nullptr && s->empty(); }

TEST(MetaOperationGroup, IsFamilyOne) {
  MetaTestOperation op;
  EXPECT_EQ(op.getStoreCap(), 1);
}

// Each refusing default: 4001 with its own text, a null call, and the context's earlier status
// replaced (the earlier status object itself is left as it was).
TEST(MetaOperationGroup, RefusingCallFactoriesSet4001AndReturnNoCall) {
  struct Row {
    const char* operation;
    const char* message;
    std::function<bool(QvoMetaOperation&, const CtxPtr&)> callIsNull;
  };
#define META_REFUSAL_ROW(lower, message) \
  Row { #lower, message, [](QvoMetaOperation& op, const CtxPtr& ctx) { return op.lower##Call(ctx, op.lower##Options(ctx)) == nullptr; } }
  const std::vector<Row> rows = {
      META_REFUSAL_ROW(getListingCorruptFileBlocks, "current store not support list corrupt file blocks yet."),
      META_REFUSAL_ROW(putTagging, "current store not support put tagging yet."),
      META_REFUSAL_ROW(setRootPolicy, "current store not support set root policy yet."),
      META_REFUSAL_ROW(unsetRootPolicy, "current store not support unset root policy yet."),
      META_REFUSAL_ROW(listAccessPolicy, "current store not support list access policy yet."),
      META_REFUSAL_ROW(renameBatch, "current store not support rename batch yet."),
      META_REFUSAL_ROW(removeBatch, "current store not support remove batch yet."),
      META_REFUSAL_ROW(getContentSummaryBatch, "current store not support get content summary batch yet."),
      META_REFUSAL_ROW(getFileStatusBatch, "current store not support get file status batch yet."),
      META_REFUSAL_ROW(listDirBatch, "current store not support list dir batch yet."),
      META_REFUSAL_ROW(getBatchJobResult, "current store not support get batch job result yet."),
  };
#undef META_REFUSAL_ROW
  MetaTestOperation op;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.operation);
    auto ctx = std::make_shared<QvoStoreHandleCtx>();
    ctx->setError(QvoStatusCode::INVALID_ARGUMENT, "earlier failure");
    auto earlier = ctx->getStatus();
    EXPECT_TRUE(row.callIsNull(op, ctx));
    EXPECT_FALSE(ctx->isOk());
    EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::NOT_SUPPORTED);
    ASSERT_NE(ctx->getErrMsg(), nullptr);
    EXPECT_EQ(*ctx->getErrMsg(), row.message);
    EXPECT_EQ(earlier->getErrCode(), QvoStatusCode::INVALID_ARGUMENT);
  }
}

TEST(MetaOperationGroup, RefusingCallFactoryToleratesNullContext) {
  MetaTestOperation op;
  EXPECT_EQ(op.putTaggingCall(nullptr, op.putTaggingOptions(nullptr)), nullptr);
}

// Every options factory works without a handle context and hands out a new record each time.
TEST(MetaOptionsDefaults, FactoriesMakeFreshRecordsWithoutContext) {
  MetaTestOperation op;
  int made = 0;
#define META_FRESH_RECORD(lower, Upper, Result, getter, factory, refusal) \
  {                                                                      \
    auto first = op.lower##Options(nullptr);                             \
    auto second = op.lower##Options(nullptr);                            \
    EXPECT_NE(first, nullptr) << #lower;                                 \
    EXPECT_NE(first, second) << #lower;                                  \
    ++made;                                                              \
  }
  QVO_META_OPERATIONS(META_FRESH_RECORD)
#undef META_FRESH_RECORD
  EXPECT_EQ(made, 57);
}

TEST(MetaOptionsDefaults, FileAndDirectoryRecords) {
  MetaTestOperation op;

  auto mkdir = op.mkdirOptions(nullptr);
  EXPECT_FALSE(mkdir->isCreateParent());
  EXPECT_EQ(mkdir->getPermission(), 493);
  EXPECT_EQ(mkdir->getFileMetaInfo(), nullptr);
  EXPECT_EQ(mkdir->getPath(), nullptr);

  auto remove = op.removeOptions(nullptr);
  EXPECT_FALSE(remove->isRecursive());
  EXPECT_FALSE(remove->isIgnoreHidden());
  EXPECT_FALSE(remove->isDeleteWithVersions());
  EXPECT_TRUE(remove->isQuiet());

  auto status = op.getFileStatusOptions(nullptr);
  EXPECT_FALSE(status->isVersions());
  EXPECT_FALSE(status->isLsExtended());
  EXPECT_FALSE(status->isSkipListCheck());

  auto list = op.listDirOptions(nullptr);
  EXPECT_FALSE(list->isRecursive());
  EXPECT_FALSE(list->isVersions());
  EXPECT_FALSE(list->isDetail());
  EXPECT_FALSE(list->isIterative());
  EXPECT_FALSE(list->isNeedLocation());
  EXPECT_EQ(list->getMaxKeys(), 100);
  EXPECT_TRUE(isEmptyOpText(list->getMarker()));
  EXPECT_TRUE(isEmptyOpText(list->getVersionIdMarker()));
  EXPECT_TRUE(isEmptyOpText(list->getContinuationToken()));

  auto rename = op.renameOptions(nullptr);
  EXPECT_EQ(rename->getOldPath(), nullptr);
  EXPECT_EQ(rename->getNewPath(), nullptr);
  EXPECT_EQ(rename->getBatchSize(), 0);
  EXPECT_FALSE(rename->isIgnoreHidden());
  EXPECT_FALSE(rename->isAppendName());
  EXPECT_FALSE(rename->isPrefixMove());
  EXPECT_FALSE(rename->isQuiet());
  EXPECT_FALSE(rename->isAtomic());
  EXPECT_EQ(rename->getAtomicRenameInfo(), nullptr);

  auto summary = op.getContentSummaryOptions(nullptr);
  EXPECT_FALSE(summary->isVersions());
  EXPECT_FALSE(summary->isParallel());
  EXPECT_TRUE(summary->isRecursive());
  EXPECT_EQ(summary->getBatchSize(), 1000);

  auto owner = op.setOwnerOptions(nullptr);
  EXPECT_EQ(owner->getUser(), nullptr);
  EXPECT_EQ(owner->getGroup(), nullptr);
  EXPECT_EQ(owner->getFileMetaInfo(), nullptr);

  auto permission = op.setPermissionOptions(nullptr);
  EXPECT_EQ(permission->getPermission(), 493);
  EXPECT_EQ(permission->getFileMetaInfo(), nullptr);

  auto times = op.setTimesOptions(nullptr);
  EXPECT_EQ(times->getAccessTime(), 0);
  EXPECT_EQ(times->getModificationTime(), 0);
  EXPECT_EQ(op.truncateOptions(nullptr)->getSize(), 0);
  EXPECT_EQ(op.concatOptions(nullptr)->getSources(), nullptr);
  EXPECT_EQ(op.getFileChecksumOptions(nullptr)->getChecksumType(), 0);

  auto corrupt = op.getListingCorruptFileBlocksOptions(nullptr);
  EXPECT_EQ(corrupt->getMaxKeys(), 100);
  EXPECT_EQ(corrupt->getMarker(), nullptr);

  EXPECT_EQ(op.setMetaOptions(nullptr)->getMetaInfo(), nullptr);

  auto symlink = op.createSymlinkOptions(nullptr);
  EXPECT_FALSE(symlink->isCreateParent());
  EXPECT_EQ(symlink->getLink(), nullptr);
  EXPECT_EQ(symlink->getTarget(), nullptr);

  auto linkStatus = op.getFileLinkStatusOptions(nullptr);
  EXPECT_FALSE(linkStatus->isVersions());
  EXPECT_FALSE(linkStatus->isLsExtended());
  EXPECT_FALSE(linkStatus->isSkipListCheck());

  auto mknod = op.mknodOptions(nullptr);
  EXPECT_FALSE(mknod->isCreateParent());
  EXPECT_EQ(mknod->getPermission(), 493);
}

TEST(MetaOptionsDefaults, SnapshotAclXAttrArchiveAndPolicyRecords) {
  MetaTestOperation op;
  EXPECT_EQ(op.createSnapshotOptions(nullptr)->getSnapshotName(), nullptr);
  EXPECT_EQ(op.deleteSnapshotOptions(nullptr)->getSnapshotName(), nullptr);
  auto renameSnapshot = op.renameSnapshotOptions(nullptr);
  EXPECT_EQ(renameSnapshot->getSnapshotOldName(), nullptr);
  EXPECT_EQ(renameSnapshot->getSnapshotNewName(), nullptr);
  auto diff = op.snapshotDiffOptions(nullptr);
  EXPECT_EQ(diff->getFromSnapshot(), nullptr);
  EXPECT_EQ(diff->getToSnapshot(), nullptr);

  EXPECT_EQ(op.setAclOptions(nullptr)->getAclSpec(), nullptr);
  EXPECT_FALSE(op.removeAclOptions(nullptr)->isDefault());
  EXPECT_EQ(op.removeAclEntriesOptions(nullptr)->getAclSpec(), nullptr);
  EXPECT_EQ(op.modifyAclEntriesOptions(nullptr)->getAclSpec(), nullptr);

  auto setXAttr = op.setXAttrOptions(nullptr);
  EXPECT_EQ(setXAttr->getXAttr(), nullptr);
  EXPECT_EQ(setXAttr->getFlag(), 0);
  EXPECT_EQ(op.removeXAttrOptions(nullptr)->getXAttr(), nullptr);
  EXPECT_EQ(op.getXAttrsOptions(nullptr)->getXAttrs(), nullptr);

  EXPECT_NE(op.setLockOptions(nullptr)->getLockInfo(), nullptr);
  EXPECT_NE(op.getLockOptions(nullptr)->getLockInfo(), nullptr);
  EXPECT_EQ(op.restoreOptions(nullptr)->getDays(), 1);

  auto tagging = op.putTaggingOptions(nullptr);
  ASSERT_NE(tagging->getTagSet(), nullptr);
  EXPECT_TRUE(tagging->getTagSet()->empty());
  EXPECT_EQ(tagging->getBucket(), nullptr);
  EXPECT_EQ(tagging->getObjectKey(), nullptr);
}

TEST(MetaOptionsDefaults, RecordBasesCarryPathOnlyWherePathed) {
  MetaTestOperation op;
  std::shared_ptr<QvoPathedOptions> pathed = op.getBatchJobResultOptions(nullptr);
  EXPECT_NE(pathed, nullptr);
  std::shared_ptr<QvoObjectOptions> object = op.putTaggingOptions(nullptr);
  EXPECT_NE(object, nullptr);
  // No path on the records that act on the whole store.
  std::shared_ptr<QvoOptions> accessPolicy = op.listAccessPolicyOptions(nullptr);
  std::shared_ptr<QvoOptions> renameBatch = op.renameBatchOptions(nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<QvoPathedOptions>(accessPolicy), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<QvoPathedOptions>(renameBatch), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<QvoOperationOptions>(renameBatch), nullptr);
}

// A lock record made by the factory owns its lock description; records never share one.
TEST(MetaOptionsDefaults, EachLockRecordHoldsItsOwnLockInfo) {
  MetaTestOperation op;
  auto first = op.setLockOptions(nullptr);
  auto second = op.setLockOptions(nullptr);
  auto getLock = op.getLockOptions(nullptr);
  ASSERT_NE(first->getLockInfo(), second->getLockInfo());
  ASSERT_NE(first->getLockInfo(), getLock->getLockInfo());
  first->getLockInfo()->setOffset(4096);
  second->getLockInfo()->setOffset(7);
  EXPECT_EQ(first->getLockInfo()->getOffset(), 4096);
  EXPECT_EQ(second->getLockInfo()->getOffset(), 7);
}

TEST(MetaOptionsDefaults, TagSetKeysCompareByText) {
  MetaTestOperation op;
  auto tagging = op.putTaggingOptions(nullptr);
  auto other = op.putTaggingOptions(nullptr);
  ASSERT_NE(tagging->getTagSet(), other->getTagSet());
  auto tags = tagging->getTagSet();
  (*tags)[opText("env")] = opText("prod");
  (*tags)[opText("env")] = opText("test");
  ASSERT_EQ(tags->size(), 1u);
  EXPECT_EQ(*tags->at(opText("env")), "test");
  EXPECT_TRUE(other->getTagSet()->empty());
}

#define META_SETTER_PROBE(Name) \
  template <typename T>         \
  concept HasSet##Name = requires { &T::set##Name; };
META_SETTER_PROBE(FileMetaInfo)
META_SETTER_PROBE(Quiet)
META_SETTER_PROBE(SkipListCheck)
META_SETTER_PROBE(Versions)
META_SETTER_PROBE(NeedLocation)
META_SETTER_PROBE(VersionIdMarker)
META_SETTER_PROBE(ContinuationToken)
META_SETTER_PROBE(AtomicRenameInfo)
META_SETTER_PROBE(CreateParent)
META_SETTER_PROBE(Marker)
META_SETTER_PROBE(LsExtended)
#undef META_SETTER_PROBE
template <typename T>
concept HasGetResult = requires { &T::getResult; };

// Fields that only have a getter keep their defaults: no setter exists for them anywhere.
TEST(MetaOptionsAccessors, GetterOnlyFieldsHaveNoSetter) {
  static_assert(!HasSetFileMetaInfo<QvoMkdirOptions>);
  static_assert(!HasSetFileMetaInfo<QvoSetOwnerOptions>);
  static_assert(!HasSetFileMetaInfo<QvoSetPermissionOptions>);
  static_assert(!HasSetQuiet<QvoRemoveOptions>);
  static_assert(!HasSetQuiet<QvoRenameOptions>);
  static_assert(!HasSetSkipListCheck<QvoGetFileStatusOptions>);
  static_assert(!HasSetSkipListCheck<QvoGetFileLinkStatusOptions>);
  static_assert(!HasSetVersions<QvoListDirOptions>);
  static_assert(!HasSetVersions<QvoGetContentSummaryOptions>);
  static_assert(!HasSetVersions<QvoGetFileLinkStatusOptions>);
  static_assert(!HasSetNeedLocation<QvoListDirOptions>);
  static_assert(!HasSetVersionIdMarker<QvoListDirOptions>);
  static_assert(!HasSetContinuationToken<QvoListDirOptions>);
  static_assert(!HasSetAtomicRenameInfo<QvoRenameOptions>);
  static_assert(!HasSetCreateParent<QvoMknodOptions>);
  // The same probes see the setters that do exist.
  static_assert(HasSetCreateParent<QvoMkdirOptions>);
  static_assert(HasSetVersions<QvoGetFileStatusOptions>);
  static_assert(HasSetMarker<QvoListDirOptions>);
  static_assert(HasSetLsExtended<QvoGetFileLinkStatusOptions>);
  static_assert(HasSetContinuationToken<QvoGetBatchJobResultOptions>);
  // The root-policy calls keep their result to themselves.
  static_assert(!HasGetResult<QvoSetRootPolicyCall>);
  static_assert(!HasGetResult<QvoUnsetRootPolicyCall>);
  static_assert(HasGetResult<QvoPutTaggingCall>);
  SUCCEED();
}

TEST(MetaOptionsAccessors, OldPathAndLinkAlsoSetThePath) {
  QvoRenameOptions rename;
  rename.setPath(opText("/keep"));
  rename.setNewPath(opText("/b"));
  EXPECT_EQ(*rename.getPath(), "/keep");
  rename.setOldPath(opText("/a"));
  EXPECT_EQ(*rename.getOldPath(), "/a");
  EXPECT_EQ(*rename.getPath(), "/a");
  EXPECT_EQ(*rename.getNewPath(), "/b");

  QvoCreateSymlinkOptions symlink;
  symlink.setPath(opText("/keep"));
  symlink.setTarget(opText("/target"));
  EXPECT_EQ(*symlink.getPath(), "/keep");
  symlink.setLink(opText("/link"));
  EXPECT_EQ(*symlink.getPath(), "/link");
  EXPECT_EQ(*symlink.getLink(), "/link");
  EXPECT_EQ(*symlink.getTarget(), "/target");
}

// A store copies the caller's record before it changes the path; the copy carries every field.
TEST(MetaOptionsAccessors, CopiesAreMemberwise) {
  QvoListDirOptions original;
  original.setPath(opText("/dir"));
  original.setRecursive(true);
  original.setDetail(true);
  original.setMaxKeys(7);
  original.setMarker(opText("m"));
  original.setString("QVO_LIST_OPTS_MAX_KEYS", "9");

  QvoListDirOptions copy(original);
  copy.setPath(opText("/other"));
  EXPECT_EQ(*original.getPath(), "/dir");
  EXPECT_EQ(*copy.getPath(), "/other");
  EXPECT_TRUE(copy.isRecursive());
  EXPECT_TRUE(copy.isDetail());
  EXPECT_FALSE(copy.isIterative());
  EXPECT_EQ(copy.getMaxKeys(), 7);
  EXPECT_EQ(*copy.getMarker(), "m");
  EXPECT_EQ(copy.getString("QVO_LIST_OPTS_MAX_KEYS", ""), "9");
}

TEST(MetaOptionsAccessors, SettersKeepFieldsApart) {
  QvoRenameOptions rename;
  rename.setAppendName(true);
  rename.setBatchSize(64);
  EXPECT_TRUE(rename.isAppendName());
  EXPECT_FALSE(rename.isIgnoreHidden());
  EXPECT_FALSE(rename.isPrefixMove());
  EXPECT_FALSE(rename.isAtomic());
  EXPECT_EQ(rename.getBatchSize(), 64);

  QvoFallocateOptions fallocate;
  fallocate.setOffset(1);
  fallocate.setLength(2);
  fallocate.setFlag(3);
  EXPECT_EQ(fallocate.getOffset(), 1);
  EXPECT_EQ(fallocate.getLength(), 2);
  EXPECT_EQ(fallocate.getFlag(), 3);

  QvoSetTimesOptions times;
  times.setModificationTime(-5);
  EXPECT_EQ(times.getAccessTime(), 0);
  EXPECT_EQ(times.getModificationTime(), -5);
}

// Every call class starts with a false, 0 or null result.
TEST(MetaCalls, ResultsStartEmpty) {
  MetaTestOperation op;
  int checked = 0;
#define META_RESULT_GET(lower, Upper)                                                  \
  {                                                                                    \
    auto call = std::make_shared<MetaIdleCall<Qvo##Upper##Call>>(op.lower##Options(nullptr)); \
    EXPECT_EQ(call->getResult(), typename Qvo##Upper##Call::ResultType{}) << #lower;    \
    ++checked;                                                                         \
  }
#define META_RESULT_NONE(lower, Upper)
#define META_RESULT(lower, Upper, Result, getter, factory, refusal) META_RESULT_##getter(lower, Upper)
  QVO_META_OPERATIONS(META_RESULT)
#undef META_RESULT
#undef META_RESULT_NONE
#undef META_RESULT_GET
  EXPECT_EQ(checked, 55);
}

#if defined(__GNUC__) && !defined(_WIN32)
// Virtual slot of a member function under the Itanium C++ ABI: a pointer to a virtual member
// holds 1 + its byte offset in the virtual table.
template <typename F>
long slotOf(F member) {
  struct Raw {
    uintptr_t ptr;
    ptrdiff_t adj;
  } raw;
  static_assert(sizeof(F) == sizeof(Raw));
  std::memcpy(&raw, &member, sizeof(raw));
  if ((raw.ptr & 1u) == 0) return -1;  // not virtual
  return static_cast<long>((raw.ptr - 1) / sizeof(void*));
}

// Slots 0 and 1 are the destructor; then each operation's options factory and call factory.
TEST(MetaOperationGroup, FactoriesOccupyTheirSlotsInOrder) {
  struct Row {
    const char* operation;
    long optionsSlot;
    long callSlot;
  };
#define META_SLOT_ROW(lower) Row{#lower, slotOf(&QvoMetaOperation::lower##Options), slotOf(&QvoMetaOperation::lower##Call)}
  const std::vector<Row> rows = {
      META_SLOT_ROW(mkdir), META_SLOT_ROW(remove), META_SLOT_ROW(getFileStatus), META_SLOT_ROW(listDir),
      META_SLOT_ROW(rename), META_SLOT_ROW(getContentSummary), META_SLOT_ROW(setOwner),
      META_SLOT_ROW(setPermission), META_SLOT_ROW(setTimes), META_SLOT_ROW(truncate), META_SLOT_ROW(concat),
      META_SLOT_ROW(getFileChecksum), META_SLOT_ROW(getServerDefaults), META_SLOT_ROW(recoverLease),
      META_SLOT_ROW(isFileClosed), META_SLOT_ROW(getListingCorruptFileBlocks), META_SLOT_ROW(createSnapshot),
      META_SLOT_ROW(deleteSnapshot), META_SLOT_ROW(renameSnapshot), META_SLOT_ROW(snapshotDiff),
      META_SLOT_ROW(allowSnapshot), META_SLOT_ROW(disallowSnapshot), META_SLOT_ROW(setMeta), META_SLOT_ROW(setAcl),
      META_SLOT_ROW(removeAcl), META_SLOT_ROW(getAclStatus), META_SLOT_ROW(removeAclEntries),
      META_SLOT_ROW(modifyAclEntries), META_SLOT_ROW(setXAttr), META_SLOT_ROW(removeXAttr), META_SLOT_ROW(getXAttrs),
      META_SLOT_ROW(listXAttrs), META_SLOT_ROW(createSymlink), META_SLOT_ROW(getLinkTarget),
      META_SLOT_ROW(getFileLinkStatus), META_SLOT_ROW(mknod), META_SLOT_ROW(fallocate), META_SLOT_ROW(setLock),
      META_SLOT_ROW(getLock), META_SLOT_ROW(archive), META_SLOT_ROW(unarchive), META_SLOT_ROW(restore),
      META_SLOT_ROW(putTagging), META_SLOT_ROW(setStoragePolicy), META_SLOT_ROW(unsetStoragePolicy),
      META_SLOT_ROW(getStoragePolicy), META_SLOT_ROW(getLocalStoragePolicy), META_SLOT_ROW(checkStoragePolicy),
      META_SLOT_ROW(setRootPolicy), META_SLOT_ROW(unsetRootPolicy), META_SLOT_ROW(listAccessPolicy),
      META_SLOT_ROW(renameBatch), META_SLOT_ROW(removeBatch), META_SLOT_ROW(getContentSummaryBatch),
      META_SLOT_ROW(getFileStatusBatch), META_SLOT_ROW(listDirBatch), META_SLOT_ROW(getBatchJobResult),
  };
#undef META_SLOT_ROW
  ASSERT_EQ(rows.size(), 57u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].optionsSlot, static_cast<long>(2 + 2 * i)) << rows[i].operation;
    EXPECT_EQ(rows[i].callSlot, static_cast<long>(3 + 2 * i)) << rows[i].operation;
  }
}
#endif

// A store's mkdir call: reads the options it was built on and writes the result.
class StoreMkdirCall : public QvoMkdirCall {
 public:
  using QvoMkdirCall::QvoMkdirCall;
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    if (_options->getPath() == nullptr) {
      ctx->setError(QvoStatusCode::INVALID_PATH, "no path");
      return;
    }
    _result = _options->isCreateParent();
  }
};

class MkdirStoreOperation : public MetaTestOperation {
 public:
  std::shared_ptr<QvoMkdirCall> mkdirCall(std::shared_ptr<QvoStoreHandleCtx>,
                                          std::shared_ptr<QvoMkdirOptions> options) override {
    return std::make_shared<StoreMkdirCall>(std::move(options));
  }
};

TEST(MetaCalls, SynchronousAndAsynchronousRunsThroughTheGroup) {
  MkdirStoreOperation store;
  QvoMetaOperation& group = store;
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  auto options = group.mkdirOptions(ctx);
  options->setPath(opText("/a/b"));
  options->setCreateParent(true);
  auto call = group.mkdirCall(ctx, options);
  ASSERT_TRUE(ctx->isOk());
  ASSERT_NE(call, nullptr);
  call->execute(ctx);
  EXPECT_TRUE(call->getResult());

  // Asynchronous: the caller lets go of the call right after starting it; the callback still
  // receives the live call that ran, with the run's context.
  auto asyncCtx = std::make_shared<QvoStoreHandleCtx>();
  std::atomic<int> callbacks{0};
  std::atomic<bool> callbackResult{false};
  auto asyncCall = group.mkdirCall(asyncCtx, options);
  asyncCall->setCallback([&](std::shared_ptr<QvoStoreHandleCtx> runCtx, std::shared_ptr<QvoCoreTask> task) {
    auto done = std::dynamic_pointer_cast<QvoMkdirCall>(task);
    callbackResult = done != nullptr && done->getResult() && runCtx == asyncCtx;
    ++callbacks;
  });
  asyncCall->setHandleCtx(asyncCtx);
  asyncCall->asyncExecute(asyncCtx);
  auto event = asyncCall->getCallEvent();
  ASSERT_NE(event, nullptr);
  asyncCall.reset();
  event->wait();
  EXPECT_EQ(callbacks.load(), 1);
  EXPECT_TRUE(callbackResult.load());
  EXPECT_TRUE(asyncCtx->isOk());
}

TEST(MetaCalls, StoreFailureReachesTheContext) {
  MkdirStoreOperation store;
  auto ctx = std::make_shared<QvoStoreHandleCtx>();
  auto call = store.mkdirCall(ctx, store.mkdirOptions(ctx));
  call->execute(ctx);
  EXPECT_EQ(ctx->getErrCode(), QvoStatusCode::INVALID_PATH);
  EXPECT_FALSE(call->getResult());
}

}  // namespace
