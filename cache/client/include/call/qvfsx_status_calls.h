// The call logic's status questions about one path: the SDK file status (a final symbolic link
// followed or not), the target of a symbolic link, and the length of a file. Each checks and
// converts the path, asks the status or link-status client call, and turns the inode status of
// its record into the result, the name mapped back to the form the caller gave. The outcome is
// in the handle context: the path check's status, the client call's exported status, or none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "call/qvfsx_call_common.h"

class QvoFileStatus;

// The file status (followLink true) or link status (false) of the path.
class QvfsxFileStatusCallBase : public QvfsxCallCommon2 {
 public:
  ~QvfsxFileStatusCallBase() override = default;

  void execute(Ctx ctx) override;
  void setPath(StrPtr path) { _path = std::move(path); }
  void setLsExtended(bool extended) { _lsExtended = extended; }
  // Null until a query succeeded.
  const std::shared_ptr<QvoFileStatus>& getResult() const { return _result; }
  // The path as the check converted it; null before execute or when the check failed early.
  const StrPtr& getConvertedPath() const { return _convertedPath; }

 protected:
  explicit QvfsxFileStatusCallBase(bool followLink) : _followLink(followLink) {}

 private:
  const bool _followLink;
  StrPtr _path;
  bool _lsExtended = false;
  std::shared_ptr<QvoFileStatus> _result;
  StrPtr _convertedPath;
};

class QvfsxGetFileStatusCall : public QvfsxFileStatusCallBase {
 public:
  QvfsxGetFileStatusCall() : QvfsxFileStatusCallBase(true) {}
  ~QvfsxGetFileStatusCall() override = default;
};

class QvfsxGetFileLinkStatusCall : public QvfsxFileStatusCallBase {
 public:
  QvfsxGetFileLinkStatusCall() : QvfsxFileStatusCallBase(false) {}
  ~QvfsxGetFileLinkStatusCall() override = default;
};

// The target of a symbolic link as text: the status path's scheme and authority with the link
// text as its path.
class QvfsxGetLinkTargetCall : public QvfsxCallCommon2 {
 public:
  QvfsxGetLinkTargetCall() = default;
  ~QvfsxGetLinkTargetCall() override = default;

  void execute(Ctx ctx) override;
  void setPath(StrPtr path) { _path = std::move(path); }
  // Null until a query succeeded with a status.
  const StrPtr& getResult() const { return _result; }
  const StrPtr& getConvertedPath() const { return _convertedPath; }

 private:
  StrPtr _path;
  StrPtr _result;
  StrPtr _convertedPath;
};

// The length of a file. A successful query leaves the handle context as the path check left it;
// a failed one sets the client call's status and leaves the length as it was.
class QvfsxGetFileLengthCall : public QvfsxCallCommon2 {
 public:
  QvfsxGetFileLengthCall() = default;
  ~QvfsxGetFileLengthCall() override = default;

  void execute(Ctx ctx) override;
  void setPath(StrPtr path) { _path = std::move(path); }
  // 0 until a query succeeded.
  int64_t getFileLength() const { return _fileLength; }
  const StrPtr& getConvertedPath() const { return _convertedPath; }

 private:
  int64_t _fileLength = 0;
  StrPtr _convertedPath;
  StrPtr _path;
};
