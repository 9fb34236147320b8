// Shared by the namespace messages: parameter and element names, reading helpers.
#pragma once

#include <rapidxml/rapidxml.hpp>

#include <cstring>
#include <memory>
#include <string>

#include "ccapi/qvfs_status.h"
#include "core/http/qvfs_client_constant.h"
#include "core/http/qvfs_http_request.h"

namespace qvfs_meta {

using Node = rapidxml::xml_node<char>;
using Name = std::shared_ptr<std::string>;

// Allocates a new string on every call. It is meant for constants like those below, which call it
// once and then share the pointer.
inline Name name(const char* text) { return std::make_shared<std::string>(text); }

// Parameter names of the request documents, one shared text per name.
struct Param {
  // An inline static member is one object for the whole program, however many source files include
  // this header. It is built during static initialisation, as it allocates, so a static object
  // elsewhere that does not see this header cannot count on it being ready.
  static inline const Name PATH = name("path");
  static inline const Name CLIENT_NAME = name("clientName");
  static inline const Name PREVIOUS = name("previous");
  static inline const Name FILE_ID = name("fileId");
  static inline const Name BACKEND_TYPE = name("backendType");
  static inline const Name FLAG = name("flag");
  static inline const Name LAST_BLOCK = name("lastBlock");
  static inline const Name SOURCES = name("sources");
  static inline const Name BLOCK_SIZE = name("blockSize");
  static inline const Name REPLICATION = name("replication");
  static inline const Name CREATE_PARENT = name("createParent");
  static inline const Name PERMISSION = name("permission");
  static inline const Name DELTA_GENERATION = name("deltaGeneration");
  static inline const Name DELTA_BLOCKS = name("deltaBlocks");
  static inline const Name OFFSET = name("offset");
  static inline const Name LENGTH = name("length");
  static inline const Name LAST_BLOCK_LENGTH = name("lastBlockLength");
  static inline const Name SIZE = name("size");
  // Spelled all in lower case, unlike blockSize or jobType. XML names are case sensitive, so the
  // text has to stay exactly as it is.
  static inline const Name MAX_KEYS = name("maxkeys");
  static inline const Name MARKER = name("marker");
  static inline const Name NEED_LOCATION = name("needLocation");
  static inline const Name RECURSIVE = name("recursive");
  static inline const Name SOURCE = name("source");
  static inline const Name DESTINATION = name("destination");
  static inline const Name TARGET = name("target");
  static inline const Name LINK = name("link");
  static inline const Name USER = name("user");
  static inline const Name GROUP = name("group");
  static inline const Name ATIME = name("atime");
  static inline const Name MTIME = name("mtime");
  static inline const Name NODE_INFO = name("nodeInfo");
  // Not interchangeable with SOURCE: the texts are "src" and "source", and a request has to use
  // the one its operation defines.
  static inline const Name SRC = name("src");
  static inline const Name SNAPSHOT_NAME = name("snapshotName");
  static inline const Name SRC_SNAPSHOT_NAME = name("srcSnapshotName");
  static inline const Name DST_SNAPSHOT_NAME = name("dstSnapshotName");
  static inline const Name FROM_SNAPSHOT = name("fromSnapshot");
  static inline const Name TO_SNAPSHOT = name("toSnapshot");
  static inline const Name ACL_SPEC = name("aclSpec");
  static inline const Name XATTRS = name("xAttrs");
  static inline const Name XATTR = name("xAttr");
  static inline const Name STORAGE_POLICY = name("storagePolicy");
  static inline const Name STORAGE_POLICY_OPTIONS = name("storagePolicyOptions");
  static inline const Name DAYS = name("days");
  static inline const Name ROOT_PATH = name("rootPath");
  static inline const Name PID = name("pid");
  static inline const Name OWNER = name("owner");
  static inline const Name TYPE = name("type");
  static inline const Name REQUEST_TOKEN = name("requestToken");
  static inline const Name TASK_LIST = name("taskList");
  static inline const Name JOB_TYPE = name("jobType");
  static inline const Name JOB_ID = name("jobId");
  static inline const Name CONTINUATION_TOKEN = name("continuationToken");
};

// What every request constructor sets: the sub-resource ("dfs" unless given) and the request type.
inline void initMessage(QvfsHttpRequest& request, const char* requestType,
                        const std::string& subResource = *QvfsClientConstant::NS_DFS) {
  // The sub-resource is a query key with an empty value. The value is a new string for each
  // request, so no two messages share it.
  request.addQueryParam(subResource, std::make_shared<std::string>());
  request.setRequestType(std::make_shared<std::string>(requestType));
}

// The first element child named exactly `name`, or null.
inline Node* child(Node* node, const char* name) {
  // Taking null lets callers look up a child of a node that may be missing and handle both cases
  // with one null test on the result.
  if (node == nullptr) return nullptr;
  const size_t len = std::strlen(name);
  for (Node* c = node->first_node(); c != nullptr; c = c->next_sibling()) {
    // Text and comment nodes are skipped by type. The length is compared before the bytes, so
    // memcmp stays inside both names and a longer name with the same start does not match:
    // "summary" has 7 characters, so "summaryInfo" with 11 is passed over.
    if (c->type() == rapidxml::node_element && c->name_size() == len && std::memcmp(c->name(), name, len) == 0) {
      return c;
    }
  }
  return nullptr;
}

}  // namespace qvfs_meta

// Leaves the enclosing function with the status when expr fails, so it fits only in functions that
// return QvfsStatusPtr, and expr must not yield null. The expression is evaluated once, and the
// do/while form makes the macro a single statement, usable in an unbraced if. A comma outside
// parentheses, as in a template argument list, would split the argument in two.
#define QVFS_META_TRY(expr)                 \
  do {                                      \
    QvfsStatusPtr qvfs_meta_st_ = (expr);   \
    if (!qvfs_meta_st_->isOk()) return qvfs_meta_st_; \
  } while (0)
