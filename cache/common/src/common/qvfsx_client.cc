/*
 * Holds the state of one client behind a mutex, so that threads can set and read it at the same
 * time. The generated setters and getters lock for one field each, so two calls in a row are not
 * one atomic step. The last contact time, compared with an injectable clock, decides whether the
 * client counts as dead. Part of the state can be encoded to bytes and decoded back.
 */
#include "common/qvfsx_client.h"

#include <chrono>

#include "fbproto/qvfsx_records_proto.h"

class QvfsxClient::Impl {
 public:
  // Construction counts as the first contact. clock must stay declared before lastContactTime,
  // whose initializer calls it.
  explicit Impl(Clock c) : clock(std::move(c)), lastContactTime(clock()) {}
  virtual ~Impl() = default;

  Clock clock;
  mutable std::mutex mutex;
  int32_t clientId = kUnassignedId;
  StrPtr storageId;
  StrPtr storageTransferAddress;
  StrPtr options;
  bool stsConnected = false;
  bool nssConnected = false;
  int64_t lastContactTime;
  int64_t stsStartTime = 0;
};

namespace {

int64_t wallSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

QvfsxClient::QvfsxClient() : QvfsxClient(Clock(wallSeconds)) {}

// An empty Clock is replaced by wall time, since calling it would throw.
QvfsxClient::QvfsxClient(Clock clock) : _impl(std::make_shared<Impl>(clock ? std::move(clock) : Clock(wallSeconds))) {}

#define QVFSX_CLIENT_FIELD(Type, setter, getter, member) \
  void QvfsxClient::setter(Type v) {                    \
    std::lock_guard lock(_impl->mutex);                 \
    _impl->member = std::move(v);                       \
  }                                                     \
  Type QvfsxClient::getter() const {                    \
    std::lock_guard lock(_impl->mutex);                 \
    return _impl->member;                               \
  }

QVFSX_CLIENT_FIELD(int32_t, setClientId, getClientId, clientId)
QVFSX_CLIENT_FIELD(QvfsxClient::StrPtr, setStorageId, getStorageId, storageId)
QVFSX_CLIENT_FIELD(QvfsxClient::StrPtr, setStorageTransferAddress, getStorageTransferAddress, storageTransferAddress)
QVFSX_CLIENT_FIELD(QvfsxClient::StrPtr, setOptions, getOptions, options)
QVFSX_CLIENT_FIELD(bool, setStsConnected, isStsConnected, stsConnected)
QVFSX_CLIENT_FIELD(bool, setNssConnected, isNssConnected, nssConnected)
QVFSX_CLIENT_FIELD(int64_t, setStsStartTime, getStsStartTime, stsStartTime)

#undef QVFSX_CLIENT_FIELD

void QvfsxClient::updateLastContactTime() {
  // The clock is called before locking, so a caller's clock does not run under the mutex.
  const int64_t now = _impl->clock();
  std::lock_guard lock(_impl->mutex);
  _impl->lastContactTime = now;
}

bool QvfsxClient::isDead() const {
  const int64_t now = _impl->clock();
  std::lock_guard lock(_impl->mutex);
  // The comparison is strict: a client silent for exactly kDeadAfterSeconds is still alive.
  return now - _impl->lastContactTime > kDeadAfterSeconds;
}

QvfsxClient::StrPtr QvfsxClient::toFbString() const {
  auto info = std::make_shared<QvfsxClientletInfoProto>();
  {
    std::lock_guard lock(_impl->mutex);
    // Only the id, storage id and options are encoded; addresses, flags and times stay local.
    info->setClientId(_impl->clientId);
    if (_impl->storageId) {
      info->setStorageId(_impl->storageId);
    }
    if (_impl->options) {
      info->setOptions(_impl->options);
    }
  }
  return info->encode();
}

bool QvfsxClient::decode(const StrPtr& bytes) {
  // Parsing comes before the lock and the assignments, so bytes that fail to parse leave the state
  // as it was.
  auto info = QvfsxClientletInfoProto::fromData(bytes);
  if (!info) {
    return false;
  }
  const int32_t id = info->getClientId();
  StrPtr storageId = info->getStorageId();
  StrPtr options = info->getOptions();
  std::lock_guard lock(_impl->mutex);
  _impl->clientId = id;
  _impl->storageId = std::move(storageId);
  _impl->options = std::move(options);
  return true;
}
