// One page of the I/O buffer pool: a block of exactly one buffer's size (zero-filled unless its
// holder overwrites it whole), its fill level and its state in the eviction order. Its buffer and
// the pool read and change it only under its lock, so a page is spilled and reclaimed between two
// writes, never during one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class QvoOptions;

// Per-buffer option keys of the options record given to acquire.
inline constexpr const char* QVO_IO_BUFFER_INIT_STATE = "QVO_IO_BUFFER_INIT_STATE";
inline constexpr const char* QVO_IO_BUFFER_FLUSH_LOCAL_PATH = "QVO_IO_BUFFER_FLUSH_LOCAL_PATH";
// True: the holder overwrites every byte (a download that fails unless it fills the page) before
// any is read, so the page need not start zero-filled.
inline constexpr const char* QVO_IO_BUFFER_OVERWRITTEN_WHOLE = "QVO_IO_BUFFER_OVERWRITTEN_WHOLE";

class QvoPage {
 public:
  enum STATE : int8_t {
    RELEASED = 0,
    IDLE = 1,
    WRITE_OPEN = 2,
    RESERVED_3 = 3,
    RESERVED_4 = 4,
    PREFETCHED = 5,
    WRITTEN = 6,
    RESERVED_7 = 7,
    RESERVED_8 = 8,
    READING = 9,
    UPLOADING = 10,
  };

  QvoPage(uint64_t pageId, int64_t size, std::shared_ptr<QvoOptions> options);
  // Hands its block, when nobody else holds it, to the next page of the same size.
  virtual ~QvoPage();
  QvoPage(const QvoPage&) = delete;
  QvoPage& operator=(const QvoPage&) = delete;

  // Guards every field below but the id, size and options.
  std::mutex& mutex() const { return _mutex; }
  // Set when the pool has given the page up: its buffer then fails as if the page were gone.
  bool isReclaimed() const { return _reclaimed; }
  void markReclaimed() { _reclaimed = true; }

  static STATE covertInt8ToState(int8_t code);
  static int8_t covertStateToInt8(STATE state);

  uint64_t getPageId() const { return _pageId; }
  int64_t getSize() const { return _size; }
  int64_t getOffset() const { return _offset; }
  void setOffset(int64_t offset) { _offset = offset; }
  STATE getState() const { return _state; }
  void updateState(STATE state) { _state = state; }
  int64_t getLastActiveMs() const { return _lastActiveMs; }
  void updateLastActiveMs(int64_t ms) { _lastActiveMs = ms; }
  const std::shared_ptr<QvoOptions>& getOptions() const { return _options; }
  // The block; a page its holder overwrites whole makes it here, on first use (so on the thread
  // that fills it), and answers null when memory runs out.
  std::shared_ptr<std::string> getData() const;
  std::shared_ptr<std::string> releaseData();
  // Whether the page has a block, made or still to be made (false once it was released), and
  // its bytes.
  bool hasBlock() const { return _data != nullptr || _blockPending; }
  int64_t heldBytes() const;
  // Bytes of the blocks of ended pages kept for new pages, over the process.
  static int64_t keptBlockBytes();

 private:
  uint64_t _pageId;
  int64_t _size;
  int64_t _offset = 0;
  int64_t _lastActiveMs = 0;
  STATE _state = IDLE;
  bool _reclaimed = false;
  mutable std::shared_ptr<std::string> _data;
  mutable bool _blockPending = false;  // an overwritten-whole page whose block is not made yet
  std::shared_ptr<QvoOptions> _options;
  mutable std::mutex _mutex;
};
