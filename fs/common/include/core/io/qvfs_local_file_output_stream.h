// Writes a local staging file, or, when the target name ends in ".dummyfile", an in-memory array
// block: one IO buffer of the process-wide IO buffer service, of a fixed capacity, that the
// service may spill to that path when it needs the memory back. Never throws: results are 0 for
// success and -1 for failure, and every failure is logged.
//
// A new staging file is private: created with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, so a name
// someone planted (a file or a link) is refused rather than written through. A file reopened for
// update must be a regular file of this user reached without a link.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QvoIOBuffer;

class QvfsLocalFileOutputStream {
 public:
  QvfsLocalFileOutputStream();
  ~QvfsLocalFileOutputStream();
  QvfsLocalFileOutputStream(const QvfsLocalFileOutputStream&) = delete;
  QvfsLocalFileOutputStream& operator=(const QvfsLocalFileOutputStream&) = delete;

  // An array block of `size` bytes when the path ends in ".dummyfile", else a new file.
  int32_t open(const std::shared_ptr<std::string>& path, int64_t size);
  int32_t open(const std::shared_ptr<std::string>& path);
  // update: the file must exist; its bytes stay and writing starts at offset 0.
  int32_t openUpdate(const std::shared_ptr<std::string>& path, bool update);
  int32_t seek(int64_t offset);
  int32_t write(char c);
  int32_t write(const char* data, uint64_t length);
  int32_t flush();
  int32_t close();
  // Close, then remove the file (an array block only closes).
  int32_t closeDelete();
  int32_t writeBigEndian16(int16_t value);
  int32_t writeBigEndian32(int32_t value);
  int64_t getPos();
  int32_t setPos(int64_t pos);
  // Bytes written to an array block (0 for a file).
  int64_t getLength() const;
  // The errno of the last failed open of a file (EEXIST: the name was taken); 0 when none failed.
  int openError() const;
  // Another reference to the array block's buffer (null for a file and after close).
  std::shared_ptr<QvoIOBuffer> getLocalFileOutputStreamBuffer();

  struct Impl;

 private:
  std::shared_ptr<Impl> _impl;
  bool _arrayMode = false;
};
