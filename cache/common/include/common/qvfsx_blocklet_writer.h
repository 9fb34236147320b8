// Writes blocklet data into one container file on the local disk: one descriptor, a current
// position that sequential writes advance and positional writes and seek set, a positional
// read-back, fsync, close with or without deleting the file, and freeing a slot's space.
// Results are 0 or -1; failures are logged here. One user at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qvrt::net {
class IOBuf;
}

class QvfsxBlockletWriter {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  QvfsxBlockletWriter();

  // Opens (creating when missing, never truncating, never following a link in the last
  // component) for reading and writing. The position is not changed.
  int32_t open(const StrPtr& path);
  void seek(int64_t position);
  // Whole length or -1; the position advances only on success.
  int32_t write(const char* data, uint64_t length);
  // Writes at offset; the position becomes offset + length.
  int32_t write(const char* data, int64_t offset, uint64_t length);
  // Appends the buffer's bytes at the position; the buffer keeps them.
  int32_t write(const qvrt::net::IOBuf& buf);
  int64_t getCurrentSize() const;
  // Exactly length bytes at offset, or -1.
  int32_t read(char* buffer, int64_t offset, int64_t length);
  int32_t flush();
  int32_t close();
  // Closes, then unlinks the file; 0 without deleting anything when already closed.
  int32_t closeDelete();
  // Frees the slot of class slotClass (0, 1 or 2; its size from the blocklet geometry) that
  // starts at offset, keeping the file size. Where the file system cannot free a range it only
  // logs and returns 0.
  int32_t deallocate(int64_t offset, int32_t slotClass);

  class Impl;

 private:
  std::shared_ptr<Impl> _impl;
};
