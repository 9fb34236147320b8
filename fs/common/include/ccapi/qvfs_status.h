// Result of every step of the file-system service client: a core status that also carries the
// service's own code (the 30000 band) and a display text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/qvo_status.h"

// Service codes; 0 is success.
enum QvfsCode : uint16_t {
  QVFS_OK = 0,
  QVFS_FILE_NOT_FOUND = 30001,
  QVFS_CORRUPTION = 30002,
  QVFS_NOT_SUPPORTED = 30003,
  QVFS_INVALID_ARGUMENT = 30004,
  QVFS_IO_ERROR = 30005,
  QVFS_NOT_REPLICATED_YET = 30006,
  QVFS_INVALID_PATH = 30007,
  QVFS_STANDBY = 30008,
  QVFS_NOT_ENOUGH_REPLICAS = 30010,
  QVFS_UNREGISTERED_NODE = 30011,
  QVFS_LEASE_EXPIRED = 30013,
  QVFS_UNSUPPORTED_OPERATION = 30014,
  QVFS_ALREADY_BEING_CREATED = 30015,
  QVFS_RECOVERY_IN_PROGRESS = 30016,
  QVFS_RETRIABLE = 30017,
  QVFS_ACCESS_DENIED = 30018,
  QVFS_UNRESOLVED_PATH = 30019,
  QVFS_PARENT_NOT_DIRECTORY = 30020,
  QVFS_TRAVERSE_ACCESS_DENIED = 30021,
  QVFS_ACL_ERROR = 30022,
  QVFS_INVALID_TOPOLOGY = 30023,
  QVFS_UNRESOLVED_TOPOLOGY = 30024,
  QVFS_DISALLOWED_DATANODE = 30025,
  QVFS_FILE_ALREADY_EXISTS = 30026,
  QVFS_SNAPSHOT_ERROR = 30029,
  QVFS_NS_QUOTA_EXCEEDED = 30030,
  QVFS_SNAPSHOT_ACCESS_DENIED = 30034,
  QVFS_EOF = 30038,
  QVFS_INVALID_CHECKSUM_SIZE = 30044,
  QVFS_CHECKSUM_MISMATCH = 30045,
  QVFS_INVALID_BLOCK_TOKEN = 30056,
  QVFS_UNRESOLVED_LINK = 30057,
  QVFS_NO_SUCH_METHOD = 30058,
  QVFS_SASL_FAILURE = 30059,
  QVFS_SERVER_BUSY = 30217,
};

class QvfsStatus;
using QvfsStatusPtr = std::shared_ptr<QvfsStatus>;

class QvfsStatus : public QvoStatus {
 public:
  // Success.
  QvfsStatus();
  // Text: the message, then ": " and the detail when the detail is not empty.
  QvfsStatus(QvfsCode code, const std::string& message, const std::string& detail = std::string());
  // A numeric code as received: the core code keeps it whole, the service code its low 16 bits.
  QvfsStatus(int32_t code, const std::string& message);
  ~QvfsStatus() override;

  // A status never changes once built (the success object is shared by a whole thread).
  void setErrCode(int32_t) = delete;
  void setErrMsg(std::shared_ptr<std::string>) = delete;
  void setErr(int32_t, std::shared_ptr<std::string>) = delete;
  void clear() = delete;

  // This thread's success status. It is never freed and copies of it count no references, so
  // a copy stays valid after the thread ends; an ended thread's object serves a later thread.
  static const QvfsStatusPtr& OK();
  static QvfsStatusPtr FileNotFound(const std::string& message);
  static QvfsStatusPtr Corruption(const std::string& message);
  static QvfsStatusPtr NotSupported(const std::string& message);
  static QvfsStatusPtr InvalidArgument(const std::string& message, const std::string& detail = std::string());
  static QvfsStatusPtr IOError(const std::string& message, const std::string& detail = std::string());
  static QvfsStatusPtr Standby(const std::string& message);
  static QvfsStatusPtr EOFError(const std::string& message, const std::string& detail);
  static QvfsStatusPtr InvalidChecksumSizeException(const std::string& message, const std::string& detail);
  static QvfsStatusPtr ChecksumException(const std::string& message);
  // Code 0 gives OK(); any other code a status with that code and the core text ("null" when
  // the core status has no message).
  static QvfsStatusPtr fromQvoStatus(const QvoStatus& status);

  QvfsCode code() const { return _serviceCode; }
  // Success only when neither the service code nor the whole code received says otherwise: a
  // code whose low 16 bits are 0 (65536) is a failure.
  bool isOk() const { return _serviceCode == QVFS_OK && QvoStatus::code() == 0; }
  bool isFileNotFound() const { return _serviceCode == QVFS_FILE_NOT_FOUND; }
  bool isNotSupported() const { return _serviceCode == QVFS_NOT_SUPPORTED; }
  bool isEOFError() const { return _serviceCode == QVFS_EOF; }
  bool isInvalidBlockToken() const { return _serviceCode == QVFS_INVALID_BLOCK_TOKEN; }

  // "OK" for success, else the code's prefix followed by the text.
  std::string toString() const;
  const std::string& text() const { return _text; }

  // Hadoop exception class of a code (its low 16 bits); "org.apache.hadoop.ipc.RemoteException"
  // for codes without one.
  static const char* getHadoopExceptionClass(int32_t code);
  // Code of an exception class name, by its exact text; 30005 for any other name (null included).
  static QvfsCode getCodeByExceptionClass(const char* className);

  // Core status code that a service code stands for when a status reaches the caller (3005 for
  // codes without a code of their own), and the core message of a failed status: "Caused by
  // error <code>: " and toString() without its line breaks.
  static int32_t toCoreCode(int32_t serviceCode);
  static std::string toCoreMessage(const QvfsStatus& status);
  // A copy carrying another core code and message; the service code and text stay.
  QvfsStatusPtr withCoreStatus(int32_t coreCode, std::shared_ptr<std::string> coreMessage) const;

 private:
  QvfsCode _serviceCode = QVFS_OK;
  std::string _text;
};
