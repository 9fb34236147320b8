/*
 * Deletes old log files of one program from one directory, on a background thread or by a direct
 * scan. Each scan first removes files past the age limit, then walks the rest from newest to
 * oldest and removes what lies beyond the count and size limits. The public class forwards to a
 * shared implementation object, which the thread also holds, so the object lives as long as the
 * thread runs.
 */
#include "core/qvcom_log_cleaner.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/vev2_glog.h"

namespace fs = std::filesystem;

namespace {

struct FileInfo {
  fs::path path;
  fs::file_status status;
  int64_t mtime = 0;  // seconds since the epoch
  uint64_t size = 0;
};

// Newest first; equal modification times are equivalent, so a set keeps the first of them only.
struct FileInfoComparator {
  bool operator()(const FileInfo& a, const FileInfo& b) const { return a.mtime > b.mtime; }
};

// The file clock may count from another epoch than system_clock, so the time is converted before
// it is compared with the current time.
int64_t toEpochSeconds(fs::file_time_type t) {
  auto sys = std::chrono::file_clock::to_sys(t);
  return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

}  // namespace

class QvcomLogCleanerImpl : public std::enable_shared_from_this<QvcomLogCleanerImpl> {
 public:
  QvcomLogCleanerImpl(std::string dir, std::string prefix, QvcomLogCleanerOptions opts)
      : dir_(std::move(dir)), prefix_(std::move(prefix)), opts_(opts) {}

  void workThread();
  bool scanOnce();

  std::thread thread_;
  std::string dir_;
  std::string prefix_;
  std::atomic<bool> stop_{false};
  QvcomLogCleanerOptions opts_;
  std::mutex liveMtx_;
  std::string liveLog_;
  std::once_flag started_;
};

void QvcomLogCleanerImpl::workThread() {
  while (true) {
    // The wait is cut into ten naps so that a stop request is noticed after a tenth of the
    // interval. The first scan comes only after a full wait, and one more scan still runs after a
    // stop request before the thread ends.
    int64_t step = opts_.scanIntervalMillis / 10;
    for (int i = 0; i < 10; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(step));
      if (stop_.load()) break;
    }
    if (!scanOnce()) return;
    if (stop_.load()) return;
  }
}

// Returns false only when dir_ is missing, a link or not a directory, which ends the worker.
// Exceptions are logged and give true, so the next round tries again.
bool QvcomLogCleanerImpl::scanOnce() {
  try {
    int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(dir_, ec))) {
      LOG(ERROR) << dir_ << " is not a valid directory! thread exit.";
      return false;
    }
    // Copied under the lock so that setLiveLog need not wait for the whole directory walk.
    std::string live;
    {
      std::lock_guard<std::mutex> lk(liveMtx_);
      live = liveLog_;
    }
    std::set<FileInfo, FileInfoComparator> candidates;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      // Links are never followed: only regular files themselves are considered.
      std::error_code sec;
      fs::file_status st = entry.symlink_status(sec);
      if (sec || !fs::is_regular_file(st)) continue;
      const fs::path& p = entry.path();
      if (p.filename().string().rfind(prefix_, 0) != 0) continue;
      // Compared as text: setLiveLog must get the path spelled as the iterator builds it from
      // dir_.
      if (!live.empty() && p.string() == live) continue;
      std::error_code mec, zec;
      auto mt = fs::last_write_time(p, mec);
      uint64_t size = fs::file_size(p, zec);
      if (mec || zec) {
        VLOG(1) << p.string() << " " << (mec ? mec : zec).message();
        continue;
      }
      FileInfo info{p, st, toEpochSeconds(mt), size};
      // Whole hours, rounded down: with a limit of 24, a file aged 24 h 59 min stays and one aged
      // 25 h goes.
      int64_t ageHours = (now - info.mtime) / 3600;
      if (ageHours > opts_.maxAgeHours) {
        std::error_code rec;
        if (!fs::remove(p, rec) && rec) VLOG(1) << p.string() << " " << rec.message();
        continue;
      }
      candidates.insert(std::move(info));
    }
    std::vector<fs::path> toDelete;
    int64_t retained = 0;
    uint64_t retainedBytes = 0;
    for (const auto& f : candidates) {
      // The totals are tested before f is added, so the file that takes a total past its limit is
      // still kept. From then on the totals stand still and all older files go.
      if (retained > opts_.maxRetainedFiles || retainedBytes > opts_.maxRetainedBytes) {
        toDelete.push_back(f.path);
      } else {
        ++retained;
        retainedBytes += f.size;
      }
    }
    for (const auto& p : toDelete) {
      std::error_code rec;
      if (!fs::remove(p, rec)) LOG(WARNING) << p.string() << " " << rec.message();
    }
  } catch (const std::exception& e) {
    LOG(ERROR) << e.what();
  }
  return true;
}

QvcomLogCleaner::QvcomLogCleaner(const std::string& dir, const std::string& program)
    : QvcomLogCleaner(dir, program, QvcomLogCleanerOptions()) {}

QvcomLogCleaner::QvcomLogCleaner(const std::string& dir, const std::string& program,
                                 const QvcomLogCleanerOptions& options)
    : impl_(std::make_shared<QvcomLogCleanerImpl>(dir, program, options)) {}

QvcomLogCleaner::~QvcomLogCleaner() { stop(); }

void QvcomLogCleaner::setLiveLog(const std::string& path) {
  std::lock_guard<std::mutex> lk(impl_->liveMtx_);
  impl_->liveLog_ = path;
}

void QvcomLogCleaner::start() {
  // The once flag is never reset, so a cleaner that has been stopped cannot be started again.
  std::call_once(impl_->started_, [this] {
    auto self = impl_;
    impl_->thread_ = std::thread([self] { self->workThread(); });
  });
}

void QvcomLogCleaner::stop() {
  impl_->stop_.store(true);
  // Waits for the worker, including its last scan. A second call finds nothing to join and
  // returns.
  if (impl_->thread_.joinable()) impl_->thread_.join();
}

bool QvcomLogCleaner::scanOnce() { return impl_->scanOnce(); }
