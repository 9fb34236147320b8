// Opens of files and directories as the kernel reports them (inotify), for tests that count how
// often a path is opened. Opens with O_PATH and the directories a lookup only passes through
// are not opens. The kernel may merge an open with the one before it while that is not counted
// yet: call `of` between opens that must be told apart.
//
//   qvo::testing::FileOpens opens;
//   ASSERT_TRUE(opens.watch(path));
//   ... EXPECT_EQ(opens.of(path), 1);
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <string>

namespace qvo::testing {

class FileOpens {
 public:
  FileOpens() : _fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~FileOpens() {
    if (_fd >= 0) ::close(_fd);
  }
  FileOpens(const FileOpens&) = delete;
  FileOpens& operator=(const FileOpens&) = delete;

  // Counts opens of `path` itself (for a directory, not of its entries) from now on.
  bool watch(const std::string& path) {
    const int wd = _fd < 0 ? -1 : ::inotify_add_watch(_fd, path.c_str(), IN_OPEN);
    if (wd < 0) return false;
    _names[wd] = path;
    return true;
  }

  // Opens of a watched path so far.
  int64_t of(const std::string& path) {
    alignas(inotify_event) char buf[4096];
    for (ssize_t n; _fd >= 0 && (n = ::read(_fd, buf, sizeof buf)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        if ((ev->mask & IN_OPEN) && ev->len == 0) ++_counts[_names[ev->wd]];
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    return _counts[path];
  }

 private:
  int _fd;
  std::map<int, std::string> _names;
  std::map<std::string, int64_t> _counts;
};

}  // namespace qvo::testing
