// Local staging of one upload part (a blocklet): a private local file, or an in-memory array block
// (an IO buffer page) when the staging path ends in ".dummyfile", which then names the file the
// IO buffer service spills the page to under memory pressure. All operations return 0 or -1 and
// log their failures at WARNING; nothing is reported through a handle context.
//
// Staging files are created anew (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) inside a private staging
// directory: the temporary directory itself when only this user can write it, otherwise its
// per-user sub-directory "qvo-tmp-<euid>" (mode 0700), the place the temporary-file cleaner scans.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvoIOBuffer;
class QvdcRunningDigests;
struct QvdcBodyDigests;

class QvdcBlockletWriter {
 public:
  QvdcBlockletWriter();
  ~QvdcBlockletWriter();

  int32_t open(const std::shared_ptr<std::string>& path, int64_t capacity);
  // A disk blocklet digests its bytes as they are written (SHA-256 and/or MD5, as asked, before
  // the first write), so that sending the file needs no pass over it to sign it.
  void digestAsStaged(bool sha256, bool md5);
  // The digests of every byte written, once a disk blocklet asked for them is closed; else null.
  std::shared_ptr<const QvdcBodyDigests> stagedDigests() const;
  int32_t write(const char* data, uint64_t length);
  // Exactly length bytes at offset, or -1.
  int32_t read(char* buffer, int64_t offset, int64_t length);
  int32_t flush();
  int32_t close();
  int32_t closeDelete();
  // The array block's current buffer (null for a disk blocklet and after close).
  std::shared_ptr<QvoIOBuffer> getIOBuffer();
  bool isArray() const { return _array; }
  int64_t getWritten() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
  bool _array = false;
};

class QvdcBlockletReader {
 public:
  QvdcBlockletReader();
  ~QvdcBlockletReader();

  int32_t open(const std::shared_ptr<std::string>& path);
  // Up to length bytes from offset 0; the count, or -1.
  int64_t read(char* buffer, uint64_t length);
  // Up to length bytes from offset (short only at the end of the file); the count, or -1.
  int64_t read(char* buffer, int64_t offset, uint64_t length);
  void close();

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
};

// The private staging directory for a configured temporary directory, made when missing (only
// the per-user sub-directory is ever created); empty when the directory is unusable.
std::string qvdcStagingDirOf(const std::string& tmpDir);
