// One small tree that shows every kind the local store meets: a regular file, a directory with a
// nested tree, links to each, a dangling link, a FIFO, a set-user-id file and a sticky directory.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "filestore_test_util.h"

namespace fstest {

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string digits(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s.push_back(static_cast<char>('0' + i % 10));
  }
  return s;
}

inline mode_t modeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

inline mode_t currentUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

inline bool present(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// f (100 bytes), d/g (10), d/e/h (5), lf -> f, ld -> d, dang -> missing, fifo, suid (4755, 7
// bytes), sticky/ (1777).
struct LocalTree {
  TempDir dir;
  std::string root = dir.path();

  LocalTree() {
    writeText(at("f"), digits(100));
    ::mkdir(at("d").c_str(), 0755);
    writeText(at("d/g"), digits(10));
    ::mkdir(at("d/e").c_str(), 0755);
    writeText(at("d/e/h"), digits(5));
    (void)::symlink(at("f").c_str(), at("lf").c_str());
    (void)::symlink(at("d").c_str(), at("ld").c_str());
    (void)::symlink(at("missing").c_str(), at("dang").c_str());
    ::mkfifo(at("fifo").c_str(), 0644);
    writeText(at("suid"), "suid-it");
    ::chmod(at("suid").c_str(), 04755);
    ::mkdir(at("sticky").c_str(), 0755);
    ::chmod(at("sticky").c_str(), 01777);
  }

  std::string at(const std::string& rel) const { return root + "/" + rel; }
  std::string url(const std::string& rel) const { return "local://" + at(rel); }
};

}  // namespace fstest
