// Reads one file of a QvoSystem: open, read sequentially, at positions or vectored, close. Every
// operation but getFileLength returns a new status. Operations may run from several threads;
// close waits for those in flight (at most the drain limit) before it closes the file.
#pragma once

#include "qvo_cxx20.h"
#if QVO_CXX20

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/qvo_class_export.h"
#include "qvo_system.h"

namespace qvoconv {
struct IoContext;
}

class QVO_CLASS_EXPORT QvoInputStream {
 public:
  // Counts an operation inside the stream for as long as it lives.
  class QVO_CLASS_EXPORT EntranceCounter {
   public:
    explicit EntranceCounter(QvoInputStream* stream);
    ~EntranceCounter();
    EntranceCounter(const EntranceCounter&) = delete;
    EntranceCounter& operator=(const EntranceCounter&) = delete;

   private:
    QvoInputStream* _stream;
  };

  QvoInputStream();
  // Closes the file when still needed and, when the stream owns its system, destroys the system.
  ~QvoInputStream();
  QvoInputStream(const QvoInputStream&) = delete;
  QvoInputStream& operator=(const QvoInputStream&) = delete;

  // Every entry of `options` (null: none) goes to the open call. A stream opens once: an open or
  // closed stream refuses before it takes anything over.
  QvoStatusPtr open(std::shared_ptr<QvoSystem> system, const QvoSharedString& path, QvoOptionsPtr options,
                    bool ownsSystem);
  QvoStatusPtr read(char* buffer, int64_t length, int64_t& bytesRead);
  QvoStatusPtr pread(int64_t position, char* buffer, int64_t length, int64_t& bytesRead);
  QvoStatusPtr preadv(std::vector<char*>& buffers, std::vector<int64_t>& lengths, std::vector<int64_t>& positions,
                      int64_t& bytesRead);
  QvoStatusPtr readFully(char* buffer, int64_t length);
  QvoStatusPtr seek(int64_t position);
  QvoStatusPtr tell(int64_t& position);
  // The length of the open file, -1 on any failure.
  int64_t getFileLength();
  // A file its system's destroy closed answers how that close went; a failed close answers its
  // failure again on every later call.
  QvoStatusPtr close();
  // Rounds of 10 ms that close waits for operations in flight (10000 unless set).
  void setDrainRounds(int32_t rounds) { _drainRounds = rounds; }

 private:
  template <typename Fn>
  QvoStatusPtr guarded(Fn&& operation);

  std::shared_ptr<QvoSystem> _system;
  std::shared_ptr<qvoconv::IoContext> _io;
  QvoOptionsPtr _options;
  std::atomic<bool> _closing{false};
  std::atomic<bool> _closed{false};
  std::atomic<int32_t> _entrance{0};
  bool _ownsSystem = false;
  int32_t _drainRounds = 10000;
};

#endif  // QVO_CXX20
