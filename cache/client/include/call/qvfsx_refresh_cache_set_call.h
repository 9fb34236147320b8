// The cache-set refresh, an administrative call: reads a cache-set file (XML, root "cachesets")
// into cache-set records, in file order, and sends them all to the namespace service in one
// refresh request (4300). Nothing is sent when any record is refused: a set named "default"
// (4001), a path the cache-set-file check refuses, an unknown strategy or policy name (4120).
// A file that cannot be read or parsed, or nests too deep, gives 4120 with the reader's message;
// a document without the root keeps the unexported 14116 "cacheset xml file is unrecognized".
// The client's own table of cache sets is not touched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "call/qvfsx_call_common.h"

class QvfsxCacheSetInfo;

class QvfsxRefreshCacheSetCall : public QvfsxCallCommon {
 public:
  using SetList = std::vector<std::shared_ptr<QvfsxCacheSetInfo>>;
  // A cache set's path to its real path; false when the path is refused (the resolver keeps the
  // refusal's status).
  using PathResolver = std::function<bool(const StrPtr& path, StrPtr& realPath)>;

  // Why a file's text gave no records: an internal code and message, or code 0 when the
  // resolver refused a path.
  struct ReadFailure {
    int32_t code = 0;
    StrPtr message;
  };

  explicit QvfsxRefreshCacheSetCall(StrPtr filePath) : _filePath(std::move(filePath)) {}
  ~QvfsxRefreshCacheSetCall() override = default;

  // The outcome is getResult() and the status in getState().
  void execute(Ctx ctx) override;
  // True once the namespace service accepted the refresh.
  bool getResult() const { return _result; }

  // The records of a cache-set file's zero-terminated text, parsed in place; false with the
  // failure, and no records, when the text is refused.
  static bool readCacheSets(char* text, const PathResolver& resolve, SetList& out, ReadFailure& failure);

 private:
  StrPtr _filePath;
  bool _result = false;
};
