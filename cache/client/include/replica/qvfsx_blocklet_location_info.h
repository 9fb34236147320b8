// Where one blocklet can be read: a replica on this machine read straight from its container
// (with the read lock that makes that safe and the thumbnail that checks the data), replicas on
// remote cache nodes, or neither, in which case the reader reads the backend store.
//
// A record is shared: its fetcher renews its lock while readers read it, and readers clear a mark
// when that source fails. Every field is read and written atomically; a reader that sees the
// local mark still checks that it got a reading slot.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/qvcom_shared_slot.h"

class QvfsxReadingSlot;

class QvfsxBlockletLocationInfo {
 public:
  using Locations = std::vector<std::shared_ptr<std::string>>;

  bool getIsLocal() const { return _isLocal.load(); }
  void setIsLocal(bool v) { _isLocal.store(v); }
  std::shared_ptr<QvfsxReadingSlot> getReadingSlot() const { return _readingSlot.load(); }
  void setReadingSlot(std::shared_ptr<QvfsxReadingSlot> slot) { _readingSlot.store(std::move(slot)); }
  std::shared_ptr<std::string> getThumbnail() const { return _thumbnail.load(); }
  void setThumbnail(std::shared_ptr<std::string> t) { _thumbnail.store(std::move(t)); }
  bool getIsRemote() const { return _isRemote.load(); }
  void setIsRemote(bool v) { _isRemote.store(v); }
  int64_t getSize() const { return _size.load(); }
  void setSize(int64_t size) { _size.store(size); }
  // Not changed once set: a new list replaces it.
  std::shared_ptr<const Locations> getLocations() const { return _locations.load(); }
  void setLocations(std::shared_ptr<const Locations> l) { _locations.store(std::move(l)); }

  // A local or a remote replica exists; otherwise the blocklet is read from the backend store.
  bool hasCache() const { return getIsLocal() || getIsRemote(); }

 private:
  std::atomic<bool> _isLocal{false};
  QvcomSharedSlot<QvfsxReadingSlot> _readingSlot;
  QvcomSharedSlot<std::string> _thumbnail;
  std::atomic<bool> _isRemote{false};
  std::atomic<int64_t> _size{0};
  QvcomSharedSlot<const Locations> _locations;
};
