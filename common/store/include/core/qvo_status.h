// Outcome of a call: an integer code (0 = success) and an optional shared message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_class_export.h"

// Status codes shared by every component.
struct QvoStatusCode {
  // Also the value a default-built or cleared QvoStatus holds; isOk compares with a literal 0, so
  // the two must stay equal.
  static constexpr int32_t OK = 0;
  static constexpr int32_t GENERIC_FAILURE = 1000;
  static constexpr int32_t INVALID_ARGUMENT = 1001;
  static constexpr int32_t CREATE_SYSTEM_FAILED = 1002;
  static constexpr int32_t NO_SPACE = 1003;
  static constexpr int32_t OUT_OF_MEMORY = 1004;
  static constexpr int32_t DATA_INTEGRITY = 1005;
  static constexpr int32_t NO_CACHE_SET = 1007;
  static constexpr int32_t INVALID_OPTION = 1008;
  static constexpr int32_t BUFFER_NOT_ENOUGH = 1009;
  static constexpr int32_t NETWORK_ERROR = 2000;
  static constexpr int32_t HTTP_TRANSFER_FAILED = 2001;
  static constexpr int32_t HTTP_TIMEOUT = 2002;
  static constexpr int32_t TRY_AGAIN = 3000;
  static constexpr int32_t NOT_FOUND = 3001;
  static constexpr int32_t FILE_TOO_LARGE = 3002;
  static constexpr int32_t IO_ERROR = 3005;
  static constexpr int32_t SHORT_REPLY = 3009;
  static constexpr int32_t STORAGE_CLASS_NOT_SUPPORTED = 4000;
  static constexpr int32_t NOT_SUPPORTED = 4001;
  static constexpr int32_t DEST_EXISTS_AS_FILE = 4105;
  static constexpr int32_t SAME_DIRECTORY = 4106;
  static constexpr int32_t SAME_FILE = 4107;
  static constexpr int32_t DELETE_ROOT = 4108;
  static constexpr int32_t DIR_NOT_EMPTY_NOT_RECURSIVE = 4109;
  static constexpr int32_t PARENT_NOT_DIRECTORY = 4110;
  static constexpr int32_t ALREADY_EXISTS = 4111;
  static constexpr int32_t INVALID_PATH = 4112;
  static constexpr int32_t LOCAL_FILE_FAILED = 4115;
  static constexpr int32_t NO_UPLOAD_BUFFER = 4116;
  static constexpr int32_t ASYNC_READ_TIMEOUT = 4117;
  static constexpr int32_t UPLOAD_TIMEOUT = 4118;
  static constexpr int32_t IS_DIRECTORY = 4119;
  static constexpr int32_t INVALID_VALUE = 4120;
  static constexpr int32_t NOT_PERMITTED = 4121;
  static constexpr int32_t LEASE_EXPIRED = 4122;
  static constexpr int32_t FS_STATUS_30027 = 4123;
  static constexpr int32_t NOT_EMPTY = 4124;
  static constexpr int32_t SNAPSHOT_ERROR = 4125;
  static constexpr int32_t END_OF_FILE = 4126;
  static constexpr int32_t FS_STATUS_30060 = 4127;
  static constexpr int32_t FS_STATUS_30061 = 4128;
  static constexpr int32_t ALREADY_BEING_CREATED = 4129;
  static constexpr int32_t SERVER_STANDBY = 4130;
  static constexpr int32_t RENAME_ACROSS_STORES = 4131;
  static constexpr int32_t CONCAT_ACROSS_STORES = 4132;
  static constexpr int32_t SYMLINK_ON_PATH = 4133;
  static constexpr int32_t TOO_MANY_SYMLINKS = 4134;
  static constexpr int32_t SYMLINK_ACROSS_STORES = 4135;
  static constexpr int32_t AUTH_CHECK_FAILED = 5000;
  static constexpr int32_t PERMISSION_DENIED = 5002;
  // A reply with HTTP status 404 gives 6000 + 404 = 6404 when it is among the known ones. That is
  // a different number from NOT_FOUND (3001), so isFileNotFound is false for it.
  static constexpr int32_t HTTP_STATUS_BASE = 6000;      // + HTTP status of a known failing reply
  // Added to a code rather than used alone: 3001 becomes 13001. The predicates of QvoStatus
  // compare with plain codes, so the base has to come off before they can recognise such a value.
  static constexpr int32_t CACHE_CLIENT_BASE = 10000;    // + code, inside the cache client
  static constexpr int32_t STS_CALL_FAILED = 23000;
  static constexpr int32_t PROVIDER_INIT_FAILED = 23003;
  static constexpr int32_t CREDENTIAL_FETCH_FAILED = 23005;
  static constexpr int32_t CACHE_SHORT_LOCAL_READ = 40000;
  // Keeps the remaining statuses apart from the 6000 range: 599, if it is not a known one, gives
  // 50599 and not 6599.
  static constexpr int32_t HTTP_OTHER_STATUS_BASE = 50000;  // + any other failing HTTP status

  // Code of a POSIX error number as the local store reports it (1000 for numbers without a code).
  static int32_t fromErrno(int err);
};

// The code alone decides success; the message only explains it. Copies of a status share one
// message string, so changing the text through one copy's pointer changes it for the others.
class QVO_CLASS_EXPORT QvoStatus {
 public:
  QvoStatus() = default;
  QvoStatus(int32_t code, const char* text);
  QvoStatus(int32_t code, const std::string& text);
  QvoStatus(int32_t code, std::shared_ptr<std::string> message);
  virtual ~QvoStatus() = default;

  int32_t getErrCode() const { return _code; }
  int32_t code() const { return _code; }
  // Refers to the member itself: the pointer seen through it changes with a later setErr,
  // setErrMsg or clear, and it is null when there is no message. Copy the pointer to keep the text
  // beyond that.
  const std::shared_ptr<std::string>& getErrMsg() const { return _message; }
  const std::shared_ptr<std::string>& errMsg() const { return _message; }

  // Leaves the message alone, so going from one failure to another this way keeps the earlier
  // text; setErr replaces both.
  void setErrCode(int32_t code) { _code = code; }
  void setErrMsg(std::shared_ptr<std::string> message) { _message = std::move(message); }
  void setErr(int32_t code, std::shared_ptr<std::string> message) {
    _code = code;
    _message = std::move(message);
  }
  // Only this status's hold on the text is dropped; other copies keep theirs.
  void clear() {
    _code = 0;
    _message.reset();
  }

  // Any code other than 0, negative ones included, counts as a failure, and a message left beside
  // code 0 does not.
  bool isOk() const { return _code == 0; }
  bool ok() const { return _code == 0; }
  // The message text, or "null" when there is none.
  std::string toString() const;

  bool isNotSupported() const { return _code == QvoStatusCode::NOT_SUPPORTED; }
  bool isFileNotFound() const { return _code == QvoStatusCode::NOT_FOUND; }
  bool isFileAlreadyExists() const { return _code == QvoStatusCode::ALREADY_EXISTS; }

 private:
  int32_t _code = 0;
  std::shared_ptr<std::string> _message;
};
