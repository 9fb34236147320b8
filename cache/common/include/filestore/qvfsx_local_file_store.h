// The backend file store of "local" paths: the path part of the URL names a file of the local
// file system. Stateless; one instance serves every caller. Symbolic-link operations are refused.
#pragma once

#include <memory>

#include "filestore/qvfsx_file_store.h"

class QvfsxLocalFileStore : public QvfsxFileStoreBase, public std::enable_shared_from_this<QvfsxLocalFileStore> {
 public:
  QvfsxLocalFileStore() = default;
  ~QvfsxLocalFileStore() override = default;

  void init(QvfsxCtxRef ctx, std::shared_ptr<QvfsxFileStoreConf>& conf) override;
  void cleanup(QvfsxCtxRef ctx) override;
  void isObject(QvfsxCtxRef ctx, bool& out) override { out = false; }
  bool hasCapOf(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int32_t capability) override;
  void mkdirs(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<MkdirOptions> options) override;
  void exists(QvfsxCtxRef ctx, const QvfsxPathPtr& path, bool& out, std::shared_ptr<ExistOptions> options) override;
  // Refuses the root (14108) and a non-empty directory unless the options ask for recursion (14109).
  void remove(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<RemoveFSOptions> options) override;
  void rename(QvfsxCtxRef ctx, const QvfsxPathPtr& src, const QvfsxPathPtr& dst,
              std::shared_ptr<RenameFSOptions> options) override;
  void getStatus(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<GetStatusOptions> options) override;
  void listDirectory(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<ListDirOptions> options) override;
  // Flags 2 overwrite, 4 append; with neither, an existing name fails with 14111.
  void create(QvfsxCtxRef ctx, const QvfsxPathPtr& path, OutputStreamPtr& out,
              std::shared_ptr<CreateFSOptions> options) override;
  void open(QvfsxCtxRef ctx, const QvfsxPathPtr& path, InputStreamPtr& out,
            std::shared_ptr<OpenOptions> options) override;
  void truncate(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int64_t length, bool& done) override;
  void getContentSummary(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                         std::shared_ptr<GetContentSummaryOptions> options) override;
  void createSymlink(QvfsxCtxRef ctx, const QvfsxPathPtr& target, const QvfsxPathPtr& link,
                     std::shared_ptr<CreateSymlinkOptions> options) override;
  void getLinkTarget(QvfsxCtxRef ctx, const QvfsxPathPtr& link, QvfsxPathPtr& target,
                     std::shared_ptr<GetLinkTargetOptions> options) override;
  void getLinkStatus(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<GetStatusOptions> options) override;
  void forceSync(const QvfsxPathPtr& path) override;
  // True for a null inode or one whose access or modification time is 0.
  bool isIncomplete(const std::shared_ptr<QvfsxInodeInfo>& inode) override;
  bool supportTruncate() override { return true; }
};
