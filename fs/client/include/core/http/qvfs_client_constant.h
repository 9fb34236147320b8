// Protocol words of the namespace service shared by the request messages, the signers and the
// block layer. Immutable: holders must not change the texts.
#pragma once

#include <memory>
#include <string>

#include "core/qvo_str_util.h"

struct QvfsClientConstant {
  // Declared by the protocol; not read by this client.
  static inline const QvoSharedString REQUEST_USER_KEY = std::make_shared<std::string>("user");
  // Sub-resource of every namespace request (query parameter without value).
  static inline const QvoSharedString NS_DFS = std::make_shared<std::string>("dfs");
  // Sub-resource of the administrative requests, in place of NS_DFS.
  static inline const QvoSharedString NS_ADMIN = std::make_shared<std::string>("dfsadmin");
  // A further sub-resource the signers know; no request adds it.
  static inline const QvoSharedString NS_SECURITY = std::make_shared<std::string>("dfssecurity");
  // The same text as NS_DFS.
  static inline const QvoSharedString NS_ECHO = std::make_shared<std::string>("dfs");
  static inline const QvoSharedString HDFS_NS_NAME = std::make_shared<std::string>("hdfs_ns");
  static inline const QvoSharedString DIR_FLAG = std::make_shared<std::string>("/DIR/");
};
