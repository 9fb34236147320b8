// The cache client's internal status codes and the SDK's: 0 is success in both; internal codes
// above 10000 are SDK codes plus 10000; every other code (1 to 10000 and all negatives) is a
// transport failure, exported as the SDK's network error 2000.
#pragma once

#include <cstdint>

class QvfsxErrorCodeParser {
 public:
  QvfsxErrorCodeParser() = delete;

  static constexpr int32_t kOffset = 10000;
  static constexpr int32_t kSdkNetworkError = 2000;

  static bool isNetworkErr(int32_t code) { return code != 0 && code <= kOffset; }
  static int32_t toExport(int32_t code) {
    if (code == 0) {
      return 0;
    }
    return isNetworkErr(code) ? kSdkNetworkError : code - kOffset;
  }
  static int32_t fromDeps(int32_t code) { return code == 0 ? 0 : code + kOffset; }
};

// Internal codes the cache client sets.
struct QvfsxErrorCode {
  static constexpr int32_t kLackOfComponent = 11001;
  static constexpr int32_t kBadRequest = 11002;
  static constexpr int32_t kNoCacheSet = 11007;
  static constexpr int32_t kBackendTimeout = 12002;
  static constexpr int32_t kTryAgain = 13000;
  static constexpr int32_t kNotFound = 13001;
  static constexpr int32_t kIoError = 13005;
  static constexpr int32_t kParseError = 13006;
  static constexpr int32_t kCorrupted = 13007;
  static constexpr int32_t kNotInitialized = 13008;
  static constexpr int32_t kNotSupported = 14001;
  static constexpr int32_t kRootDelete = 14108;
  static constexpr int32_t kDirNotEmpty = 14109;
  static constexpr int32_t kAlreadyExists = 14111;
  static constexpr int32_t kInvalidPath = 14112;
  static constexpr int32_t kLocalWriteFailed = 14115;
  static constexpr int32_t kCacheSetFileUnrecognized = 14116;
  static constexpr int32_t kIsDirectory = 14119;
  static constexpr int32_t kInvalidArgument = 14120;
  static constexpr int32_t kEndOfFile = 14126;
  static constexpr int32_t kNeedUserName = 15000;
  // Set only by the local input stream, when a read returns another count than asked.
  static constexpr int32_t kLocalReadError = 40000;
};
