/*
 * Carries the outcome of a namespace call as a service code with its text, on top of a QvoStatus
 * base that holds a core code and message. Static factories build the failures, while success is
 * one lasting object per running thread, so returning OK costs no allocation. Tables and switches
 * translate service codes to Hadoop exception classes and back, and to core codes. The two code
 * spaces are separate: withCoreStatus changes the base part only and leaves the service code and
 * text alone.
 */
#include "ccapi/qvfs_status.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string_view>
#include <vector>

namespace {

// The class reported for a code that the table below does not list. It is absent from the reverse
// table, so it reads back as QVFS_IO_ERROR.
constexpr const char* kRemoteException = "org.apache.hadoop.ipc.RemoteException";

struct CodeClass {
  uint16_t code;
  const char* className;
};

// Service code -> exception class, by code.
constexpr std::array<CodeClass, 33> kClassByCode = {{
    {30001, "java.io.FileNotFoundException"},
    {30002, "org.apache.hadoop.hdfs.server.namenode.CorruptionException"},
    {30003, "java.io.IOException"},
    {30004, "org.apache.hadoop.HadoopIllegalArgumentException"},
    {30005, "java.io.IOException"},
    {30006, "org.apache.hadoop.hdfs.server.namenode.NotReplicatedYetException"},
    {30007, "org.apache.hadoop.fs.InvalidPathException"},
    {30008, "org.apache.hadoop.ipc.StandbyException"},
    {30010, "org.apache.hadoop.hdfs.server.blockmanagement.NotEnoughReplicasException"},
    {30011, "org.apache.hadoop.hdfs.protocol.UnregisteredNodeException"},
    {30013, "org.apache.hadoop.hdfs.server.namenode.LeaseExpiredException"},
    {30014, "java.lang.UnsupportedOperationException"},
    {30015, "org.apache.hadoop.hdfs.protocol.AlreadyBeingCreatedException"},
    {30016, "org.apache.hadoop.hdfs.protocol.RecoveryInProgressException"},
    {30017, "org.apache.hadoop.ipc.RetriableException"},
    {30018, "org.apache.hadoop.security.AccessControlException"},
    {30019, "org.apache.hadoop.hdfs.protocol.UnresolvedPathException"},
    {30020, "org.apache.hadoop.fs.ParentNotDirectoryException"},
    {30021, "org.apache.hadoop.hdfs.server.namenode.TraverseAccessControlException"},
    {30022, "org.apache.hadoop.hdfs.protocol.AclException"},
    {30023, "org.apache.hadoop.net.InvalidTopologyException"},
    {30024, "org.apache.hadoop.hdfs.server.blockmanagement.UnresolvedTopologyException"},
    {30025, "org.apache.hadoop.hdfs.server.protocol.DisallowedDatanodeException"},
    {30026, "org.apache.hadoop.fs.FileAlreadyExistsException"},
    {30029, "org.apache.hadoop.hdfs.protocol.SnapshotException"},
    {30030, "org.apache.hadoop.hdfs.protocol.NSQuotaExceededException"},
    {30034, "org.apache.hadoop.hdfs.protocol.SnapshotAccessControlException"},
    {30045, "org.apache.hadoop.fs.ChecksumException"},
    {30056, "org.apache.hadoop.security.token.SecretManager$InvalidToken"},
    {30057, "org.apache.hadoop.fs.UnresolvedLinkException"},
    {30058, "org.apache.hadoop.ipc.RpcNoSuchMethodException"},
    {30059, "javax.security.sasl.SaslException"},
    {0, nullptr},
}};

struct ClassCode {
  std::string_view className;
  uint16_t code;
};

// Exception class -> service code, sorted by name for a binary search on the exact text.
constexpr std::array<ClassCode, 31> kCodeByClass = [] {
  // Names must be unique here, as the search can return only one row per name. java.io.IOException
  // stands for both 30003 and 30005 in the table above but is listed with 30005 only, so 30003
  // does not survive a round trip. Keep the array size equal to the number of rows: a larger size
  // would add rows with an empty name and code 0.
  std::array<ClassCode, 31> t = {{
      {"java.io.FileNotFoundException", 30001},
      {"org.apache.hadoop.hdfs.server.namenode.CorruptionException", 30002},
      {"org.apache.hadoop.HadoopIllegalArgumentException", 30004},
      {"java.io.IOException", 30005},
      {"org.apache.hadoop.hdfs.server.namenode.NotReplicatedYetException", 30006},
      {"org.apache.hadoop.fs.InvalidPathException", 30007},
      {"org.apache.hadoop.ipc.StandbyException", 30008},
      {"org.apache.hadoop.hdfs.server.blockmanagement.NotEnoughReplicasException", 30010},
      {"org.apache.hadoop.hdfs.protocol.UnregisteredNodeException", 30011},
      {"org.apache.hadoop.hdfs.server.namenode.LeaseExpiredException", 30013},
      {"java.lang.UnsupportedOperationException", 30014},
      {"org.apache.hadoop.hdfs.protocol.AlreadyBeingCreatedException", 30015},
      {"org.apache.hadoop.hdfs.protocol.RecoveryInProgressException", 30016},
      {"org.apache.hadoop.ipc.RetriableException", 30017},
      {"org.apache.hadoop.security.AccessControlException", 30018},
      {"org.apache.hadoop.hdfs.protocol.UnresolvedPathException", 30019},
      {"org.apache.hadoop.fs.ParentNotDirectoryException", 30020},
      {"org.apache.hadoop.hdfs.server.namenode.TraverseAccessControlException", 30021},
      {"org.apache.hadoop.hdfs.protocol.AclException", 30022},
      {"org.apache.hadoop.net.InvalidTopologyException", 30023},
      {"org.apache.hadoop.hdfs.server.blockmanagement.UnresolvedTopologyException", 30024},
      {"org.apache.hadoop.hdfs.server.protocol.DisallowedDatanodeException", 30025},
      {"org.apache.hadoop.fs.FileAlreadyExistsException", 30026},
      {"org.apache.hadoop.hdfs.protocol.SnapshotException", 30029},
      {"org.apache.hadoop.hdfs.protocol.NSQuotaExceededException", 30030},
      {"org.apache.hadoop.hdfs.protocol.SnapshotAccessControlException", 30034},
      {"org.apache.hadoop.fs.ChecksumException", 30045},
      {"org.apache.hadoop.security.token.SecretManager$InvalidToken", 30056},
      {"org.apache.hadoop.fs.UnresolvedLinkException", 30057},
      {"org.apache.hadoop.ipc.RpcNoSuchMethodException", 30058},
      {"javax.security.sasl.SaslException", 30059},
  }};
  // Sorting during compilation lets the rows above stand in code order. The comparison must stay
  // the same as the one getCodeByExceptionClass searches with.
  std::sort(t.begin(), t.end(), [](const ClassCode& a, const ClassCode& b) { return a.className < b.className; });
  return t;
}();

// The message is appended directly, so each prefix brings its own colon or blank. A code without a
// prefix shows its bare text.
const char* prefixOf(uint16_t code) {
  switch (code) {
    case QVFS_CORRUPTION:
      return "Corruption: ";
    case QVFS_NOT_SUPPORTED:
      return "Not implemented: ";
    case QVFS_INVALID_ARGUMENT:
      return "Invalid argument: ";
    case QVFS_IO_ERROR:
      return "IO error: ";
    case QVFS_STANDBY:
      return "Server standby ";
    case QVFS_ALREADY_BEING_CREATED:
      return "Already being created ";
    case QVFS_PARENT_NOT_DIRECTORY:
      return "Parent not directory ";
    case QVFS_SERVER_BUSY:
      return "Server busy ";
    default:
      return "";
  }
}

}  // namespace

QvfsStatus::QvfsStatus() = default;

// Only the message goes to the base; the detail is added to _text alone. Message "open" with
// detail "denied" gives _text "open: denied", while the base holds "open".
QvfsStatus::QvfsStatus(QvfsCode code, const std::string& message, const std::string& detail)
    : QvoStatus(static_cast<int32_t>(code), message), _serviceCode(code), _text(message) {
  if (!detail.empty()) {
    _text.append(": ").append(detail);
  }
}

// The base keeps the full 32-bit code, the service code only its low 16 bits: 95541 (65536 +
// 30005) is stored whole in the base and as 30005 here.
QvfsStatus::QvfsStatus(int32_t code, const std::string& message)
    : QvoStatus(code, message), _serviceCode(static_cast<QvfsCode>(static_cast<uint16_t>(code))), _text(message) {}

QvfsStatus::~QvfsStatus() = default;

namespace {

// Success objects are never freed, so a copy handed to another thread stays valid after its
// thread ends, and the pointers to them own nothing: copying a success status touches no
// reference count. An ended thread's object serves the next new thread (they are all alike, and
// a status never changes), so there are at most as many as threads ever ran at once.
class ThreadOk {
 public:
  ThreadOk() {
    QvfsStatus* status = nullptr;
    {
      // The lock covers only the look into the pool and ends before a new object is allocated.
      std::lock_guard<std::mutex> lock(pool().mutex);
      if (!pool().idle.empty()) {
        status = pool().idle.back();
        pool().idle.pop_back();
      }
    }
    if (status == nullptr) status = new QvfsStatus();
    // Aliasing an empty shared pointer yields one without a control block: it is not null, its
    // use_count() is 0, and dropping the last copy deletes nothing.
    _ptr = QvfsStatusPtr(QvfsStatusPtr(), status);
  }
  // The object goes back to the pool while copies of the pointer may still be in use elsewhere. A
  // new thread may then share it, which works only as long as nobody modifies a success status in
  // place.
  ~ThreadOk() {
    std::lock_guard<std::mutex> lock(pool().mutex);
    pool().idle.push_back(_ptr.get());
  }
  ThreadOk(const ThreadOk&) = delete;
  ThreadOk& operator=(const ThreadOk&) = delete;

  const QvfsStatusPtr& ptr() const { return _ptr; }

 private:
  struct Pool {
    std::mutex mutex;
    std::vector<QvfsStatus*> idle;
  };
  // Never destroyed: threads may end after static destruction has begun.
  static Pool& pool() {
    static Pool* const kPool = new Pool;
    return *kPool;
  }

  QvfsStatusPtr _ptr;
};

}  // namespace

// The object is fetched at a thread's first call and kept until that thread ends. The returned
// reference points into thread-local storage, so anything that may outlive the thread needs a copy
// of the pointer, not the reference.
const QvfsStatusPtr& QvfsStatus::OK() {
  static thread_local const ThreadOk ok;
  return ok.ptr();
}

// Unlike OK, each of these factories allocates a new status. Those with a detail have it joined to
// the message by ": ".
QvfsStatusPtr QvfsStatus::FileNotFound(const std::string& message) {
  return std::make_shared<QvfsStatus>(QVFS_FILE_NOT_FOUND, message);
}
QvfsStatusPtr QvfsStatus::Corruption(const std::string& message) {
  return std::make_shared<QvfsStatus>(QVFS_CORRUPTION, message);
}
QvfsStatusPtr QvfsStatus::NotSupported(const std::string& message) {
  return std::make_shared<QvfsStatus>(QVFS_NOT_SUPPORTED, message);
}
QvfsStatusPtr QvfsStatus::InvalidArgument(const std::string& message, const std::string& detail) {
  return std::make_shared<QvfsStatus>(QVFS_INVALID_ARGUMENT, message, detail);
}
QvfsStatusPtr QvfsStatus::IOError(const std::string& message, const std::string& detail) {
  return std::make_shared<QvfsStatus>(QVFS_IO_ERROR, message, detail);
}
QvfsStatusPtr QvfsStatus::Standby(const std::string& message) {
  return std::make_shared<QvfsStatus>(QVFS_STANDBY, message);
}
QvfsStatusPtr QvfsStatus::EOFError(const std::string& message, const std::string& detail) {
  return std::make_shared<QvfsStatus>(QVFS_EOF, message, detail);
}
QvfsStatusPtr QvfsStatus::InvalidChecksumSizeException(const std::string& message, const std::string& detail) {
  return std::make_shared<QvfsStatus>(QVFS_INVALID_CHECKSUM_SIZE, message, detail);
}
QvfsStatusPtr QvfsStatus::ChecksumException(const std::string& message) {
  return std::make_shared<QvfsStatus>(QVFS_CHECKSUM_MISMATCH, message);
}

// The qualified calls read the base part even if the argument is itself a QvfsStatus. The code is
// taken over as it is, not translated back from a core code to a service code, and the base's
// toString() becomes the message.
QvfsStatusPtr QvfsStatus::fromQvoStatus(const QvoStatus& status) {
  if (status.QvoStatus::code() == 0) {
    return OK();
  }
  return std::make_shared<QvfsStatus>(status.QvoStatus::code(), status.QvoStatus::toString());
}

// The prefix follows the service code, so a core code set by withCoreStatus does not change it.
// QVFS_IO_ERROR with message "read" and detail "reset" gives "IO error: read: reset".
std::string QvfsStatus::toString() const {
  if (isOk()) {
    return "OK";
  }
  std::string out = prefixOf(_serviceCode);
  out.append(_text);
  return out;
}

// The code is cut to 16 bits before the search. The closing row has no class name and is skipped,
// so code 0 gets the RemoteException class, as an unlisted code such as 30009 does.
const char* QvfsStatus::getHadoopExceptionClass(int32_t code) {
  const auto c = static_cast<uint16_t>(code);
  for (const CodeClass& row : kClassByCode) {
    if (row.className != nullptr && row.code == c) {
      return row.className;
    }
  }
  return kRemoteException;
}

// The name must match in full, package and case included. A null or unknown name counts as an IO
// error.
QvfsCode QvfsStatus::getCodeByExceptionClass(const char* className) {
  if (className == nullptr) {
    return QVFS_IO_ERROR;
  }
  const std::string_view name(className);
  const auto it = std::lower_bound(kCodeByClass.begin(), kCodeByClass.end(), name,
                                   [](const ClassCode& row, std::string_view n) { return row.className < n; });
  // lower_bound gives the first row not below the name, which may be a different class or the end,
  // so both have to be ruled out.
  if (it != kCodeByClass.end() && it->className == name) {
    return static_cast<QvfsCode>(it->code);
  }
  return QVFS_IO_ERROR;
}

// Several service codes share a core code, so the mapping cannot be reversed. Codes without a
// case, 30002 and 30005 among them, become IO_ERROR; a newly added service code ends there too
// until it gets a case.
int32_t QvfsStatus::toCoreCode(int32_t serviceCode) {
  switch (serviceCode) {
    case 0:
      return QvoStatusCode::OK;
    case 30001:
      return QvoStatusCode::NOT_FOUND;
    // 30003 counts as "not supported" here although its exception class is the general
    // java.io.IOException.
    case 30003:
    case 30014:
      return QvoStatusCode::NOT_SUPPORTED;
    case 30004:
      return QvoStatusCode::INVALID_VALUE;
    case 30007:
      return QvoStatusCode::INVALID_PATH;
    case 30008:
      return QvoStatusCode::SERVER_STANDBY;
    case 30009:
      return QvoStatusCode::NOT_PERMITTED;
    case 30013:
      return QvoStatusCode::LEASE_EXPIRED;
    case 30015:
      return QvoStatusCode::ALREADY_BEING_CREATED;
    // Plain, traversal, ACL and snapshot access failures are one permission error to the core; the
    // service code still tells them apart.
    case 30018:
    case 30021:
    case 30022:
    case 30034:
      return QvoStatusCode::PERMISSION_DENIED;
    case 30019:
      return QvoStatusCode::SYMLINK_ON_PATH;
    case 30020:
      return QvoStatusCode::PARENT_NOT_DIRECTORY;
    case 30026:
      return QvoStatusCode::ALREADY_EXISTS;
    case 30027:
      return QvoStatusCode::FS_STATUS_30027;
    case 30028:
      return QvoStatusCode::NOT_EMPTY;
    case 30029:
      return QvoStatusCode::SNAPSHOT_ERROR;
    case 30038:
      return QvoStatusCode::END_OF_FILE;
    case 30044:
    case 30045:
      return QvoStatusCode::DATA_INTEGRITY;
    case 30060:
      return QvoStatusCode::FS_STATUS_30060;
    case 30061:
      return QvoStatusCode::FS_STATUS_30061;
    default:
      return QvoStatusCode::IO_ERROR;
  }
}

// Line breaks are removed so that the message stays on one line. Nothing is put in their place:
// "a\nb" becomes "ab".
std::string QvfsStatus::toCoreMessage(const QvfsStatus& status) {
  std::string text = status.toString();
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }), text.end());
  return "Caused by error " + std::to_string(status.code()) + ": " + text;
}

// Works on a copy because statuses are shared through pointers, the success object of a thread
// among them. The copy keeps its service code and _text; only the code and message in the base are
// replaced.
QvfsStatusPtr QvfsStatus::withCoreStatus(int32_t coreCode, std::shared_ptr<std::string> coreMessage) const {
  auto copy = std::make_shared<QvfsStatus>(*this);
  copy->QvoStatus::setErr(coreCode, std::move(coreMessage));
  return copy;
}
