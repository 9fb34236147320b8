// The cache client's identity towards the cache services: client id, the storage node it is
// registered with, that service's start time, an option text, connection flags and the time of
// the last contact. Written by the runtime's timer thread while request threads read it: every
// access holds the state's lock, so readers see whole values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class QvfsxClient {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  // Wall-clock seconds since the epoch.
  using Clock = std::function<int64_t()>;

  static constexpr int32_t kUnassignedId = -1;
  static constexpr int32_t kNamespaceOnlyId = 2147483647;
  static constexpr int64_t kDeadAfterSeconds = 60;

  // The last-contact time starts at creation.
  QvfsxClient();
  explicit QvfsxClient(Clock clock);

  void setClientId(int32_t v);
  int32_t getClientId() const;
  void setStorageId(StrPtr v);
  StrPtr getStorageId() const;
  void setStorageTransferAddress(StrPtr v);
  StrPtr getStorageTransferAddress() const;
  void setOptions(StrPtr v);
  StrPtr getOptions() const;
  void setStsConnected(bool v);
  bool isStsConnected() const;
  void setNssConnected(bool v);
  bool isNssConnected() const;
  void setStsStartTime(int64_t v);
  int64_t getStsStartTime() const;

  void updateLastContactTime();
  // More than 60 seconds since the last contact.
  bool isDead() const;

  StrPtr toFbString() const;
  // False (nothing changed) for bytes that are not an identity table.
  bool decode(const StrPtr& bytes);

  class Impl;

 private:
  std::shared_ptr<Impl> _impl;
};
