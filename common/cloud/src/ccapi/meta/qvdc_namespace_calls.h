// Namespace changes of the object store's file-system face: make a directory, make an empty file,
// remove a path and rename a path. Each hands its work to one directory-level or REST call and
// leaves a boolean result, true only when the handle context is ok afterwards.
#pragma once

#include <memory>
#include <utility>

#include "core/qvo_meta_operation_calls.h"

// A zero-length marker "key/" carrying the record's file metadata (the record's permission is
// not written), parents first with createParent; 4111 when the path is a file, 4110 when a
// parent is.
class QvdcMkdirCall : public QvoMkdirCall {
 public:
  explicit QvdcMkdirCall(std::shared_ptr<QvoMkdirOptions> options) : QvoMkdirCall(std::move(options)) {}
  ~QvdcMkdirCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// A zero-length object at the key. An existing file or directory at the path is never replaced:
// the call fails with 4111 and writes nothing.
class QvdcMknodCall : public QvoMknodCall {
 public:
  explicit QvdcMknodCall(std::shared_ptr<QvoMknodOptions> options) : QvoMknodCall(std::move(options)) {}
  ~QvdcMknodCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// Deletes a file or a directory (its content only when recursive). A "*" in the path is an ordinary
// key character unless the call sets "QVO_REMOVE_OPTS_IS_GLOB": then it selects the matches.
class QvdcRemoveCall : public QvoRemoveCall {
 public:
  explicit QvdcRemoveCall(std::shared_ptr<QvoRemoveOptions> options) : QvoRemoveCall(std::move(options)) {}
  ~QvdcRemoveCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};

// Moves a path within its bucket (copy, then delete the source); 4131 across buckets, before any
// request. An atomic rename takes its lock settings from the store configuration. A "*" in the
// source is an ordinary key character unless the call sets "QVO_RENAME_OPTS_IS_GLOB".
class QvdcRenameCall : public QvoRenameCall {
 public:
  explicit QvdcRenameCall(std::shared_ptr<QvoRenameOptions> options) : QvoRenameCall(std::move(options)) {}
  ~QvdcRenameCall() override = default;

  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override;
};
