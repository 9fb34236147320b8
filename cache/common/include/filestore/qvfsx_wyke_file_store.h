// The backend file store of data-lake storage: "wyke" paths and object-store buckets that the
// settings mark as data-lake storage. A thin adapter over the file-system service store: every
// operation is one SDK call on a fresh SDK handle context, its status carried into the caller's
// context with 10000 added to the SDK code. One store serves one root URL and one user.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "filestore/qvfsx_file_store.h"

class QvoStore;
class QvoStoreHandleCtx;
class QvoObjectOperation;
class QvoMetaOperation;
class QvoIOOperation;
class QvfsStoreConfig;
class QvoIOContext;
class QvoOpenOptions;

class QvfsxWykeFileStore : public QvfsxFileStoreBase {
 public:
  using SdkCtxPtr = std::shared_ptr<QvoStoreHandleCtx>;

  QvfsxWykeFileStore(std::shared_ptr<std::string> url, std::shared_ptr<std::string> user);
  ~QvfsxWykeFileStore() override;

  void init(QvfsxCtxRef ctx, std::shared_ptr<QvfsxFileStoreConf>& conf) override;
  void cleanup(QvfsxCtxRef ctx) override;
  void isObject(QvfsxCtxRef ctx, bool& out) override { out = false; }
  bool hasCapOf(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int32_t capability) override;
  void mkdirs(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<MkdirOptions> options) override;
  void exists(QvfsxCtxRef ctx, const QvfsxPathPtr& path, bool& out, std::shared_ptr<ExistOptions> options) override;
  void remove(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<RemoveFSOptions> options) override;
  void rename(QvfsxCtxRef ctx, const QvfsxPathPtr& src, const QvfsxPathPtr& dst,
              std::shared_ptr<RenameFSOptions> options) override;
  void getStatus(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<GetStatusOptions> options) override;
  void listDirectory(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<ListDirOptions> options) override;
  void create(QvfsxCtxRef ctx, const QvfsxPathPtr& path, OutputStreamPtr& out,
              std::shared_ptr<CreateFSOptions> options) override;
  // Always opens for reading (flags 0x10000).
  void open(QvfsxCtxRef ctx, const QvfsxPathPtr& path, InputStreamPtr& out,
            std::shared_ptr<OpenOptions> options) override;
  void truncate(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int64_t length, bool& done) override;
  void getContentSummary(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                         std::shared_ptr<GetContentSummaryOptions> options) override;
  // Refused (14001), with no SDK call.
  void getFileChecksum(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<ChecksumOptions> options) override;
  void createSymlink(QvfsxCtxRef ctx, const QvfsxPathPtr& target, const QvfsxPathPtr& link,
                     std::shared_ptr<CreateSymlinkOptions> options) override;
  void getLinkTarget(QvfsxCtxRef ctx, const QvfsxPathPtr& link, QvfsxPathPtr& target,
                     std::shared_ptr<GetLinkTargetOptions> options) override;
  void getLinkStatus(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<GetStatusOptions> options) override;
  // True for a null inode, a modification time of 0, or a file whose access time is 0.
  bool isIncomplete(const std::shared_ptr<QvfsxInodeInfo>& inode) override;
  bool supportTruncate() override { return true; }

  // A fresh SDK handle context for one call.
  SdkCtxPtr createContext();
  // Carries the SDK outcome into ctx (created when empty, then cleared): the SDK failure as its
  // code + 10000; a successful call that answered false as 13001 "Wyke method return false.".
  static void toHandleCtx(QvfsxCtxRef ctx, bool ok, const SdkCtxPtr& svc);

  // The SDK option map init built; null before init reached that step.
  std::shared_ptr<QvfsStoreConfig> getStoreConfig() const { return _storeConfig; }

 private:
  // False (with 13008 in ctx) when init did not succeed: no operation group to call.
  bool ready(QvfsxCtxRef ctx, bool meta);
  // The SDK open call for the path with the options `fill` sets; the opened file's I/O context,
  // or null with the failure in ctx.
  std::shared_ptr<QvoIOContext> openFile(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                         const std::function<void(QvoOpenOptions&)>& fill);
  void statusOf(QvfsxCtxRef ctx, const QvfsxPathPtr& path, const std::shared_ptr<GetStatusOptions>& options, bool link);

  std::shared_ptr<QvfsStoreConfig> _storeConfig;
  std::shared_ptr<QvoStore> _storeSystem;
  std::shared_ptr<QvoObjectOperation> _objectOperation;
  std::shared_ptr<QvoMetaOperation> _metaOperation;
  std::shared_ptr<QvoIOOperation> _ioOperation;
  std::shared_ptr<std::string> _url;
  std::shared_ptr<std::string> _user;
};
