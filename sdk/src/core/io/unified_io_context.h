// State of one stream opened through the unified store: the back-end store and back-end stream
// that serve it, the resolved path, and the one-block cache of positional reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/qvo_io_context.h"

class QvoStore;
class QvoIOBuffer;

class UnifiedIOContext : public QvoIOContext {
 public:
  // One cached block of file bytes. Immutable once published: readers copy from it without a
  // lock while a later miss publishes a new block beside it.
  struct PreadBlock {
    int64_t offset = -1;
    std::shared_ptr<const std::string> data;
    // The back end returned fewer bytes than asked: the block ends at the end of the file.
    bool atEof = false;
    // Data generation of the file at the moment the block's read began (see dataGeneration).
    uint64_t generation = 0;
    // The pool buffer whose page holds `data`: the block counts against the pool's budget while
    // the page lives; once the pool evicts it the block is no longer served.
    std::shared_ptr<QvoIOBuffer> buffer;
  };

  UnifiedIOContext() = default;
  ~UnifiedIOContext() override;

  // Set by the open before the context is handed out; read by every later call.
  std::shared_ptr<QvoStore> getRealStore() const { return _realStore; }
  void setRealStore(std::shared_ptr<QvoStore> store) { _realStore = std::move(store); }
  std::shared_ptr<QvoIOContext> getRealIOContext() const { return _realIOContext; }
  void setRealIOContext(std::shared_ptr<QvoIOContext> io) { _realIOContext = std::move(io); }
  void setIsCreate(bool isCreate) { _isCreate = isCreate; }
  bool isCreate() const { return _isCreate; }
  std::shared_ptr<std::string> getRealPath() const { return _realPath; }
  void setRealPath(std::shared_ptr<std::string> path) { _realPath = std::move(path); }

  // ---- outcome of the stream's close ----
  // Records a close's outcome: the first failed close is kept until a close succeeds; once one
  // has succeeded, later refusals are not kept.
  void noteCloseOutcome(bool succeeded, int32_t code, const std::string& message);
  // After a failed close: true, with that close's code and message in `code` and `message`.
  bool closeFailure(int32_t& code, std::string& message) const;

  // ---- positional-read cache (guarded by its own mutex) ----
  // File offset of the cached block; -1 when there is none.
  int64_t getLastPreadOffset() const;
  // Bytes of the cached block; null when there is none.
  std::shared_ptr<const std::string> getLastPreadBuffer() const;
  PreadBlock getPreadBlock() const;
  // Replaces the block (offset and bytes together).
  void setPreadBlock(PreadBlock block);
  // Drops the block: offset -1, no bytes.
  void resetPreadCache();

  // Data generations. Every change of file or object data made through a unified store advances
  // the generation of that file (write, flush, close, truncating open, put, copy, delete,
  // complete) once the change has been made; a change that may touch any file (rename, removal,
  // truncate, concat, their batches) advances all of them. A block cached under an older
  // generation of its file is never served. Files are told apart by fileKey; two files may
  // share a generation, which only costs a needless read.
  static uint64_t dataGeneration(const std::string& fileKey);
  static void noteDataChanged(const std::string& fileKey);
  static void noteDataChanged(const std::shared_ptr<std::string>& fileUri);
  static void noteAnyDataChanged();
  // The key of a resolved URI text: scheme, authority and the path without "." segments, repeated
  // or trailing "/".
  static std::string fileKey(const std::string& uri);
  // Marks every file changed when an operation starts and again when it ends, so that no block
  // read while it ran is served afterwards.
  struct DataChangeScope {
    DataChangeScope() { noteAnyDataChanged(); }
    ~DataChangeScope() { noteAnyDataChanged(); }
    DataChangeScope(const DataChangeScope&) = delete;
    DataChangeScope& operator=(const DataChangeScope&) = delete;
  };

 private:
  std::shared_ptr<QvoStore> _realStore;
  std::shared_ptr<QvoIOContext> _realIOContext;
  bool _isCreate = false;
  std::shared_ptr<std::string> _realPath;

  mutable std::mutex _closeMutex;
  bool _closeSucceeded = false;
  bool _closeFailed = false;
  int32_t _closeCode = 0;
  std::string _closeMessage;

  mutable std::mutex _preadMutex;
  PreadBlock _preadBlock;
};
