// Namespace calls that the file-system client calls share: the status (3009) and link status
// (3045) of the calling call's path, sent with the calling call's own request bytes unchanged, and
// the finalize of a filelet (3017, a put-meta request). Each returns the finished call, its outcome
// in the call's request object; none throws or returns null.
#pragma once

#include <memory>
#include <string>

class QvfsxClientCallBase;
class QvfsxClientRequestBase;
class QvfsxClientMain;
class QvfsxInodeInfo;

class QvfsxClientCallCommon {
 public:
  using CallPtr = std::shared_ptr<QvfsxClientCallBase>;

  // Renames the inode to `path` (also when the call fails), then puts its metadata with the
  // calling call's request header and overWrite 1 or 0. A calling call without a header of its
  // own fails with 14120 and nothing is sent.
  static CallPtr nssFinalizeFilelet(const CallPtr& call, const std::string& path, QvfsxInodeInfo& inode,
                                    bool overWrite);
  static CallPtr getNssStatus(const CallPtr& call);
  static CallPtr getNssStatus(const std::shared_ptr<QvfsxClientRequestBase>& request,
                              const std::shared_ptr<QvfsxClientMain>& runtime);
  static CallPtr getNssLinkStatus(const CallPtr& call);
  static CallPtr getNssLinkStatus(const std::shared_ptr<QvfsxClientRequestBase>& request,
                                  const std::shared_ptr<QvfsxClientMain>& runtime);
};
