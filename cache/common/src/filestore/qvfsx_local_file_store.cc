/*
 * Implements the file store operations on the local disk, on top of the static helpers in
 * QvfsxLocalFileUtil. An operation takes the local path out of the QvfsxPath, runs the helper and
 * reports its outcome through ctx, which is usually replaced by a new context rather than changed
 * in place. Results travel separately, in the out parameters or in the options record, so an
 * operation that fills options refuses a null one. create and open wrap the descriptor in a
 * stream, start that stream on a new context and only then record the final outcome.
 */
#include "filestore/qvfsx_local_file_store.h"

#include <sys/stat.h>

#include <boost/filesystem.hpp>
#include <string>
#include <vector>

#include "common/qvfsx_error_code_parser.h"
#include "common/qvfsx_inode_info.h"
#include "core/qvcom_util.h"
#include "core/qvo_handle_ctx.h"
#include "core/vev2_glog.h"
#include "filestore/qvfsx_local_file_util.h"
#include "filestore/qvfsx_local_streams.h"
#include "format/qvfsx_path.h"

namespace {

using Util = QvfsxLocalFileUtil;

// Replaces the caller's context with a new one; a non-zero code is set on it.
void fresh(QvfsxCtxRef ctx, int32_t code = 0, const std::string& message = std::string()) {
  // ctx is a reference to the caller's pointer, so assigning it swaps the object the caller sees.
  // A copy of the pointer taken before the call still shows the earlier outcome.
  ctx = std::make_shared<QvoHandleCtx>();
  if (code != 0) {
    ctx->setError(code, message);
  }
}

// Fresh context with the failure, and its verbose line with the elapsed time.
void fail(QvfsxCtxRef ctx, int32_t code, const std::string& message, const CommonTimer& timer, int level = 99) {
  fresh(ctx, code, message);
  VLOG(level) << message << " and time " << timer.elapsed2();
}

// A null path becomes an empty string, so callers can build messages and run their checks without
// testing for null first.
std::string localPathOf(const QvfsxPathPtr& path) { return path ? path->getPath() : std::string(); }

bool isRoot(const std::string& path) {
  namespace bfs = boost::filesystem;
  // The textual check comes first and needs no disk access: "/a/.." normalises to "/" even when /a
  // does not exist.
  if (bfs::path(path).lexically_normal() == "/") {
    return true;
  }
  boost::system::error_code ec;
  // Resolving links catches names that only lead to the root, such as a link whose target is "/".
  // If resolving fails, the path counts as not being the root.
  bfs::path resolved = bfs::weakly_canonical(path, ec);
  return !ec && resolved == "/";
}

bool isEmptyDir(const std::string& path) {
  namespace bfs = boost::filesystem;
  boost::system::error_code ec;
  // is_empty must run before ec is read, and the left-to-right && guarantees that. A directory
  // that cannot be read counts as not empty, so a non-recursive remove refuses it.
  return bfs::is_empty(path, ec) && !ec;
}

std::string withSlash(std::string text) {
  // Text that already ends in a slash is left alone, so "/d" and "/d/" both give "/d/"; empty text
  // becomes "/".
  if (text.empty() || text.back() != '/') {
    text += "/";
  }
  return text;
}

// Name, kind, size and (for files) times of one listed entry.
void fillEntry(QvfsxInodeInfo& info, const std::string& local) {
  const char* p = local.c_str();
  // The order of the checks decides the kind: an entry is typed as a symlink only if neither the
  // file check nor the directory check has claimed it.
  if (Util::checkFile(p)) {
    uint64_t size = 0;
    // A size that cannot be read is listed as 0 instead of dropping the entry, for instance when
    // the file vanishes during the listing.
    info.setSize(Util::getFileSize(p, size) ? static_cast<int64_t>(size) : 0);
    info.setType(QvfsxFileletType::File);
    int64_t t = 0;
    // Times are milliseconds since the epoch. A failed read leaves the record's own value in
    // place, and directories and links get no times here at all.
    if (Util::getATime(p, t)) {
      info.setAtime(t);
    }
    if (Util::getMTime(p, t)) {
      info.setMtime(t);
    }
  } else if (Util::checkDir(p)) {
    info.setSize(0);
    info.setType(QvfsxFileletType::Directory);
  } else if (Util::checkSymlink(p)) {
    info.setSize(0);
    info.setType(QvfsxFileletType::Symlink);
  }
  // Applies to every entry, including one that matched none of the three kinds and so keeps its
  // initial type and size.
  info.setState(QvfsxFileState::FINALIZED);
}

}  // namespace

void QvfsxLocalFileStore::init(QvfsxCtxRef ctx, std::shared_ptr<QvfsxFileStoreConf>&) { fresh(ctx); }

void QvfsxLocalFileStore::cleanup(QvfsxCtxRef ctx) { fresh(ctx); }

bool QvfsxLocalFileStore::hasCapOf(QvfsxCtxRef ctx, const QvfsxPathPtr&, int32_t capability) {
  // The answer is the return value alone; the context reports success even for a capability that
  // is not supported.
  fresh(ctx);
  switch (capability) {
    case 0x10066:  // QVO_OPERATION_CAP_SET_OWNER
    case 0x10068:  // QVO_OPERATION_CAP_SET_TIMES
    case 0x10069:  // QVO_OPERATION_CAP_TRUNCATE
    case 0x1025A:  // QVO_OPERATION_CAP_FALLOCATE
    case 0x20004:  // QVO_OPERATION_CAP_OPEN_WITH_APPEND
    case 0x20006:  // QVO_OPERATION_CAP_OPEN_WITH_RANDOM_WRITE
    case 0x200CA:  // QVO_OPERATION_CAP_FLUSH
      return true;
    default:
      return false;
  }
}

void QvfsxLocalFileStore::mkdirs(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<MkdirOptions> options) {
  const std::string p = localPathOf(path);
  VLOG(99) << "Mkdirs local directory " << p;
  CommonTimer timer;
  // Without options the directory gets 0755. The mode reaches only the last directory, and only if
  // it is created now: mkdirIfNotExists accepts an existing path without changing its permissions.
  const uint16_t mode = options ? static_cast<uint16_t>(options->permission) : 0755;
  if (Util::mkdirIfNotExists(p.c_str(), mode)) {
    VLOG(99) << "Successfully create Local directory " << p << " time " << timer.elapsed2();
    fresh(ctx);
    return;
  }
  fail(ctx, QvfsxErrorCode::kIoError, "Failed to create Local directory with " + p, timer);
}

void QvfsxLocalFileStore::exists(QvfsxCtxRef ctx, const QvfsxPathPtr& path, bool& out, std::shared_ptr<ExistOptions>) {
  const std::string p = localPathOf(path);
  VLOG(99) << "Exists local file start " << p;
  CommonTimer timer;
  out = Util::exist(p.c_str());
  // Absence is reported twice, as out == false and as a kNotFound error on the context, so a
  // caller that treats errors as fatal must expect this code for a plain "no".
  if (out) {
    fresh(ctx);
    VLOG(99) << "Exists local file " << p << " with exist " << out;
    return;
  }
  fail(ctx, QvfsxErrorCode::kNotFound, "Local File " + p + " not Exist", timer);
}

void QvfsxLocalFileStore::remove(QvfsxCtxRef ctx, const QvfsxPathPtr& path, std::shared_ptr<RemoveFSOptions> options) {
  const std::string p = localPathOf(path);
  const char* cp = p.c_str();
  VLOG(99) << "Remove local file start " << p;
  CommonTimer timer;
  // This guard precedes every deletion, so not even a recursive request gets past it.
  if (isRoot(p)) {
    fail(ctx, QvfsxErrorCode::kRootDelete, "Cannot delete root directory " + p, timer);
    return;
  }
  bool removed = false;
  // A link that leads to a directory is removed as a single name; sending it to removeDir instead
  // would aim a tree removal at the directory behind it.
  if (Util::checkFile(cp) || (Util::checkSymlink(cp) && Util::checkDir(cp))) {
    removed = Util::deleteFile(cp);
  } else {
    const bool recursive = options != nullptr && options->recursive;
    // Without the recursive flag a directory passes only when it is empty; null options count as
    // not recursive.
    if (!recursive && Util::checkDir(cp) && !isEmptyDir(p)) {
      fail(ctx, QvfsxErrorCode::kDirNotEmpty, "Cannot remove non-empty Local directory " + p + " without recursive",
           timer);
      return;
    }
    // removeDir answers 0 once the top directory opened: check that the tree is really gone.
    struct stat st {};
    // lstat looks at the name itself, so even a leftover dangling link counts as not removed. It
    // has to run after removeDir, which the && ensures.
    removed = Util::removeDir(cp) == 0 && ::lstat(cp, &st) != 0;
  }
  if (removed) {
    fresh(ctx);
    VLOG(99) << "Remove local file finish " << p;
    return;
  }
  fail(ctx, QvfsxErrorCode::kIoError, "Failed to remove Local file with " + p, timer);
}

void QvfsxLocalFileStore::rename(QvfsxCtxRef ctx, const QvfsxPathPtr& src, const QvfsxPathPtr& dst,
                                 std::shared_ptr<RenameFSOptions>) {
  const std::string from = localPathOf(src);
  const std::string to = localPathOf(dst);
  VLOG(99) << "Rename local file from " << from << " to " << to;
  CommonTimer timer;
  // The comparison is purely textual: two different spellings of the same file are not caught here
  // and go on to the rename.
  if (from == to) {
    fail(ctx, QvfsxErrorCode::kIoError,
         "The src path " + (src ? src->toString() : std::string()) + " and dst path " +
             (dst ? dst->toString() : std::string()) + " is same",
         timer);
    return;
  }
  if (Util::rename(from.c_str(), to.c_str()) == 0) {
    fresh(ctx);
    VLOG(99) << "Rename local file finish from " << from << " to " << to;
    return;
  }
  fail(ctx, QvfsxErrorCode::kIoError, "Failed to remove Local file from src " + from + " to dst " + to, timer);
}

void QvfsxLocalFileStore::getStatus(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                    std::shared_ptr<GetStatusOptions> options) {
  const std::string p = localPathOf(path);
  CommonTimer timer;
  // The options record is where the status is written, so without it there is nothing to fill and
  // the call ends before touching the disk.
  if (options == nullptr) {
    fresh(ctx, QvfsxErrorCode::kInvalidArgument, "Invalid argument: no status record for " + p);
    return;
  }
  VLOG(99) << "GetStatus file status " << p << ", lsExtended " << (options->lsExtended ? 1 : 0);
  QvfsxInodeInfo& inode = options->inode;
  // State and size are preset before the checks, so a caller that gets kNotFound still finds a
  // finalized record of size 0.
  inode.setState(QvfsxFileState::FINALIZED);
  inode.setSize(0);
  if (!Util::exist(p.c_str())) {
    fail(ctx, QvfsxErrorCode::kNotFound, "Path " + p + " not Exists", timer, 2);
    return;
  }
  // Covers a path that disappears after the check above, as well as any other lstat failure; both
  // are reported as kNotFound.
  if (!Util::getStatus(p.c_str(), inode)) {
    fail(ctx, QvfsxErrorCode::kNotFound, "Failed to get " + p + " status", timer, 2);
    return;
  }
  // Must follow Util::getStatus, which stores the bare local path as the name; the store reports
  // the full path text instead. path is not null here, because a null one gives an empty p, which
  // Util::getStatus refuses.
  inode.setName(std::make_shared<std::string>(path->toString()));
  fresh(ctx);
}

void QvfsxLocalFileStore::listDirectory(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                        std::shared_ptr<ListDirOptions> options) {
  const std::string p = localPathOf(path);
  VLOG(99) << "ListDirectory local file from " << p;
  CommonTimer timer;
  if (options == nullptr) {
    fresh(ctx, QvfsxErrorCode::kInvalidArgument, "Invalid argument: no result list for " + p);
    return;
  }
  if (!Util::exist(p.c_str())) {
    fresh(ctx, QvfsxErrorCode::kNotFound, "Path not exist " + p);
    return;
  }
  QvfsxInodeList& result = options->result;
  // Listing a file yields one entry, the file itself, under the name the caller used.
  if (Util::checkFile(p.c_str())) {
    auto info = std::make_shared<QvfsxInodeInfo>();
    info->setName(std::make_shared<std::string>(path->toString()));
    fillEntry(*info, p);
    result.push_back(std::move(info));
    return;
  }
  // Two prefixes are kept side by side: baseUrl builds the names handed to the caller, basePath
  // the local paths that fillEntry inspects.
  const std::string baseUrl = withSlash(path->toString());
  const std::string basePath = withSlash(p);
  if (options->recursive) {
    std::vector<std::string> entries;
    Util::listDirectoryRecursive(basePath, entries);
    for (const std::string& e : entries) {
      auto info = std::make_shared<QvfsxInodeInfo>();
      info->setName(std::make_shared<std::string>("local://" + e));
      fillEntry(*info, e);
      result.push_back(std::move(info));
    }
    fresh(ctx);
    VLOG(99) << "Successfully list with recursive local path " << p << " and time " << timer.elapsed2();
    return;
  }
  auto names = Util::listFilesAndDirs(basePath.c_str());
  // These names are bare, so each one is joined to both prefixes: with p "/data" and name "a", the
  // entry inspected is "/data/a".
  for (const auto& name : *names) {
    auto info = std::make_shared<QvfsxInodeInfo>();
    info->setName(std::make_shared<std::string>(baseUrl + *name));
    fillEntry(*info, basePath + *name);
    result.push_back(std::move(info));
  }
  fresh(ctx);
  VLOG(99) << "Successfully list local path " << p << " and time " << timer.elapsed2();
}

void QvfsxLocalFileStore::getContentSummary(QvfsxCtxRef ctx, const QvfsxPathPtr& path,
                                            std::shared_ptr<GetContentSummaryOptions> options) {
  const std::string p = localPathOf(path);
  CommonTimer timer;
  if (options == nullptr || options->summary == nullptr) {
    fresh(ctx, QvfsxErrorCode::kInvalidArgument, "Invalid argument: no summary for " + p);
    return;
  }
  QvfsxInodeInfoSummary& summary = *options->summary;
  if (Util::checkDir(p.c_str())) {
    int64_t total = Util::getFolderSize(p.c_str());
    int64_t dirs = 0;
    int64_t files = 0;
    // The walk does not count the starting directory, hence the + 1 below. For /d holding x, and x
    // holding one file, it gives dirs 1 and files 1, and the summary receives 2 directories and 1
    // file.
    Util::listDirectoryAndFilesRecursive(p, dirs, files);
    summary.addFileCount(files);
    summary.addDirectoryCount(dirs + 1);
    summary.addFileSize(total);
    fresh(ctx);
    return;
  }
  if (Util::checkFile(p.c_str())) {
    uint64_t size = 0;
    // A single file adds nothing to the directory count.
    summary.addFileCount(1);
    summary.addFileSize(Util::getFileSize(p.c_str(), size) ? static_cast<int64_t>(size) : 0);
    fresh(ctx);
    return;
  }
  fail(ctx, QvfsxErrorCode::kNotFound, "Path not exist " + p, timer);
}

void QvfsxLocalFileStore::create(QvfsxCtxRef ctx, const QvfsxPathPtr& path, OutputStreamPtr& out,
                                 std::shared_ptr<CreateFSOptions> options) {
  const std::string p = localPathOf(path);
  const char* cp = p.c_str();
  // No options means no flags, so the default is the strict case in which the name must be new.
  const int32_t flags = options ? options->flags : 0;
  const int16_t mode = options ? options->permission : static_cast<int16_t>(0644);
  // The two flags are tested independently and may both be set: the old file is then deleted
  // first, and the append starts at offset 0 of the new one.
  const bool overwrite = (flags & CreateFSOptions::kOverwrite) != 0;
  const bool append = (flags & CreateFSOptions::kAppend) != 0;
  if (overwrite) {
    Util::deleteFile(cp);
  }
  VLOG(99) << "Create Local file path " << p << " with overwrite: " << overwrite << " append: " << append;
  CommonTimer timer;
  // Missing parents are created with 0755, whatever mode the file gets. The result is not checked
  // here because a missing parent makes the open below fail. A bare name has no parent and skips
  // this.
  if (auto parent = Util::getParent(cp)) {
    Util::mkdirIfNotExists(parent->c_str(), 0755);
  }
  // Opening an existing file without truncating it would leave its old tail behind the new
  // bytes: without overwrite or append, the name must be new.
  const bool exclusive = !overwrite && !append;
  struct stat st {};
  // lstat makes a dangling link count as an existing name, in line with O_EXCL, which also refuses
  // one.
  if (exclusive && ::lstat(cp, &st) == 0) {
    fail(ctx, QvfsxErrorCode::kAlreadyExists, "Failed to Create Local file with " + p + " already exists", timer);
    return;
  }
  int fd = Util::openFile(cp, true, mode, exclusive);
  // Another process can create the name between the check above and the open. O_EXCL then makes
  // the open fail, and this second look tells that case from other errors, so the caller still
  // gets kAlreadyExists.
  if (fd < 0 && exclusive && ::lstat(cp, &st) == 0) {
    fail(ctx, QvfsxErrorCode::kAlreadyExists, "Failed to Create Local file with " + p + " already exists", timer);
    return;
  }
  int64_t start = 0;
  if (append) {
    // The open above has created a missing file, so this rejects paths that are something other
    // than a file. The descriptor has to be closed here because no stream owns it yet.
    if (!Util::checkFile(cp)) {
      if (fd >= 0) {
        Util::closeFile(fd);
      }
      fail(ctx, QvfsxErrorCode::kIoError, "Failed to Create Local file with " + p + " not a appendable file", timer);
      return;
    }
    uint64_t size = 0;
    // Writing continues at the current end: a file of 100 bytes gives start 100, a newly created
    // one gives 0.
    start = Util::getFileSize(cp, size) ? static_cast<int64_t>(size) : 0;
  }
  // The stream is built even when fd is negative, so a non-null out does not mean success; the
  // caller has to look at the context.
  out = std::make_shared<QvfsxLocalOutputStream>(path, fd, start);
  // The stream starts on the context that will carry the outcome; other holders of the old one
  // see nothing.
  fresh(ctx);
  out->init(ctx);
  if (fd < 0) {
    // Recorded after init, so the failed open is the outcome the caller sees, whatever init left
    // on the context.
    fail(ctx, QvfsxErrorCode::kIoError, "Failed to Create Local file with " + p, timer);
    return;
  }
  VLOG(99) << "Create local file Succssfully with " << p;
  fresh(ctx);
}

void QvfsxLocalFileStore::open(QvfsxCtxRef ctx, const QvfsxPathPtr& path, InputStreamPtr& out,
                               std::shared_ptr<OpenOptions>) {
  const std::string p = localPathOf(path);
  VLOG(99) << "Open local file start " << p;
  CommonTimer timer;
  // The mode has no effect here: openFile passes one to the system call only when it creates a
  // file.
  int fd = Util::openFile(p.c_str(), false, 0777);
  // shared_from_this requires that the store is already owned by a shared_ptr; on a stack object
  // it would throw. As in create, the stream exists even if the open failed.
  out = std::make_shared<QvfsxLocalInputStream>(std::make_shared<std::string>(p), shared_from_this(), fd);
  fresh(ctx);
  out->init(ctx);
  if (fd < 0) {
    fail(ctx, QvfsxErrorCode::kIoError, "Failed to Open Local file with " + p, timer);
    return;
  }
  VLOG(99) << "Open local file Succssfully with " << p;
  fresh(ctx);
}

void QvfsxLocalFileStore::truncate(QvfsxCtxRef ctx, const QvfsxPathPtr& path, int64_t length, bool& done) {
  const std::string p = localPathOf(path);
  VLOG(99) << "Truncate Local file path " << p << " with size=" << length;
  const std::string message = "Failed to Truncate Local file " + p + " with size " + std::to_string(length);
  uint64_t size = 0;
  // The size lookup serves only as a probe that the file is there. A negative length has to stop
  // here, since the cast below would turn -1 into 18446744073709551615. done keeps the caller's
  // value on this path.
  if (!Util::getFileSize(p.c_str(), size) || length < 0) {
    fresh(ctx, QvfsxErrorCode::kNotFound, message);
    return;
  }
  // Works in both directions: a shorter length cuts the file, a longer one extends it with zero
  // bytes.
  done = Util::truncate(p.c_str(), static_cast<uint64_t>(length));
  if (done) {
    VLOG(99) << "Treate local file Succssfully with " << p;
    fresh(ctx);
    return;
  }
  fresh(ctx, QvfsxErrorCode::kIoError, message);
}

void QvfsxLocalFileStore::createSymlink(QvfsxCtxRef ctx, const QvfsxPathPtr&, const QvfsxPathPtr&,
                                        std::shared_ptr<CreateSymlinkOptions>) {
  // Like the two link operations below, this looks at neither its paths nor its options and leaves
  // the whole answer to refuse.
  refuse(ctx, "createSymlink", "QvfsxLocalFileStore may not implement ");
}

void QvfsxLocalFileStore::getLinkTarget(QvfsxCtxRef ctx, const QvfsxPathPtr&, QvfsxPathPtr&,
                                        std::shared_ptr<GetLinkTargetOptions>) {
  refuse(ctx, "getLinkTarget", "QvfsxLocalFileStore may not implement ");
}

void QvfsxLocalFileStore::getLinkStatus(QvfsxCtxRef ctx, const QvfsxPathPtr&, std::shared_ptr<GetStatusOptions>) {
  refuse(ctx, "getLinkStatus", "QvfsxLocalFileStore may not implement ");
}

// There is no context and no return value, so a caller cannot learn whether the path could be
// opened.
void QvfsxLocalFileStore::forceSync(const QvfsxPathPtr& path) {
  const std::string p = localPathOf(path);
  Util::forceSync(p.c_str());
}

bool QvfsxLocalFileStore::isIncomplete(const std::shared_ptr<QvfsxInodeInfo>& inode) {
  // A time of 0 is read as "not filled in", so a file really stamped at the epoch also counts as
  // incomplete. One missing time is enough: atime 0 with a valid mtime gives true.
  return inode == nullptr || inode->getAtime() == 0 || inode->getMtime() == 0;
}
