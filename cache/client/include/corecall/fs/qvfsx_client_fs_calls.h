// The file-system client calls of the cache namespace. Set up by the caller: the request object
// over the filled table, the file-store context, the parsed path and the cache set; then execute,
// waitFinish, and the outcome (reply bytes, or internal code and message) in the request object.
#pragma once

#include <memory>

#include "client/qvfsx_client_call_base.h"

// Registers a new file at the namespace service (3001) and hands back its filelet status.
// Object-store paths without the append bit, local-strategy and invalid cache sets are refused;
// a DHT set only with WRITE_AROUND.
class QvfsxClientCreateCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientCreateCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientCreateCall() override = default;

  void execute() override;
};

// Reopens a file for appending at the namespace service (3040) and hands back its filelet status;
// a DHT cache set succeeds at once without a status.
class QvfsxClientAppendCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientAppendCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientAppendCall() override = default;

  void execute() override;
};

// Tells the namespace service the final length (or the upload id) of a written file (3038); a DHT
// cache set only with WRITE_AROUND.
class QvfsxClientCompleteCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientCompleteCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientCompleteCall() override = default;

  void execute() override;
};

// Tells the namespace service the length written so far (3041); DHT cache sets refuse it.
class QvfsxClientFsyncCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientFsyncCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientFsyncCall() override = default;

  void execute() override;
};

// Creates a symbolic link at the namespace service (3044), whatever the write policy.
class QvfsxClientCreateSymlinkCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientCreateSymlinkCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientCreateSymlinkCall() override = default;

  void execute() override;
  // True once the namespace service created the link.
  bool isSymlinkCreated() const { return _symlinkCreated; }

 private:
  bool _symlinkCreated = false;
};

// Deletes a file or directory at the namespace service (3002) whatever the cache set; a path it
// does not know ends in its code 13001.
class QvfsxClientDeleteObjectCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientDeleteObjectCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientDeleteObjectCall() override = default;

  void execute() override;
};
