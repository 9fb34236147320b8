// Writes one file of a QvoSystem: open with flags and permission bits, write, flush, close, then
// optionally read the finalize reply. Used by one thread at a time.
#pragma once

#include "qvo_cxx20.h"
#if QVO_CXX20

#include <cstdint>
#include <memory>

#include "core/qvo_class_export.h"
#include "core/qvo_finalize_reply_result.h"
#include "qvo_system.h"

namespace qvoconv {
struct IoContext;
}

class QVO_CLASS_EXPORT QvoOutputStream {
 public:
  QvoOutputStream();
  // Closes the file when still needed and, when the stream owns its system, destroys the system.
  ~QvoOutputStream();
  QvoOutputStream(const QvoOutputStream&) = delete;
  QvoOutputStream& operator=(const QvoOutputStream&) = delete;

  // The flags are those of qvo_open; the read flag alone is refused. The create-parent switch is
  // written into `options` (a new object when null) as QVO_CREATE_OPTS_IS_CREATE_PARENT. An open
  // stream is not opened again; a closed one may be, for another file, and takes the new system
  // over only once that file is open.
  QvoStatusPtr open(std::shared_ptr<QvoSystem> system, const QvoSharedString& path, int32_t flags,
                    int16_t permission, bool createParent, QvoOptionsPtr options, bool ownsSystem);
  QvoStatusPtr write(const char* buffer, int64_t length);
  QvoStatusPtr seek(int64_t position);
  QvoStatusPtr flush();
  QvoStatusPtr sync();
  QvoStatusPtr tell(int64_t& position);
  QvoStatusPtr getFinalizeReply(std::shared_ptr<QvoGetFinalizeReplyResult>& result);
  // A file its system's destroy closed answers how that close went; a failed close answers its
  // failure again on every later call.
  QvoStatusPtr close();

 private:
  template <typename Fn>
  QvoStatusPtr guarded(Fn&& operation);
  template <typename Fn>
  QvoStatusPtr onSystem(Fn&& operation);

  std::shared_ptr<QvoSystem> _system;
  std::shared_ptr<qvoconv::IoContext> _io;
  QvoOptionsPtr _options;
  bool _closed = false;
  bool _ownsSystem = false;
};

#endif  // QVO_CXX20
