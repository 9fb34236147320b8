// One-shot zstd compression of memory buffers.
#pragma once

#include <cstddef>
#include <cstdint>

class QvcomZstdCompressor {
 public:
  QvcomZstdCompressor() = delete;

  // Compression bound for n input bytes.
  static size_t getCompressedSize(size_t n);
  // Content size recorded in the frame header, or one of zstd's two reserved values
  // (ZSTD_CONTENTSIZE_UNKNOWN, ZSTD_CONTENTSIZE_ERROR).
  static uint64_t getDecompressedSize(const void* data, size_t length);
  // One frame at level 1; written = compressed length. 0, or -1 (written untouched).
  static int compress(void* dest, size_t capacity, size_t& written, const void* src, size_t length);
  // One-shot decompression; dest must hold the whole content. 0, or -1.
  static int decompress(void* dest, size_t capacity, const void* src, size_t length);
};
