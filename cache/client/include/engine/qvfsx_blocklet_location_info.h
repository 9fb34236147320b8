// Where one blocklet can be read: a replica on this machine read straight from its container
// (with the read lock that makes that safe and the thumbnail that checks the data), replicas on
// remote cache nodes, or neither, in which case the reader reads the backend store.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QvfsxReadingSlot;

class QvfsxBlockletLocationInfo {
 public:
  using Locations = std::vector<std::shared_ptr<std::string>>;

  bool getIsLocal() const { return _isLocal; }
  void setIsLocal(bool v) { _isLocal = v; }
  const std::shared_ptr<QvfsxReadingSlot>& getReadingSlot() const { return _readingSlot; }
  void setReadingSlot(std::shared_ptr<QvfsxReadingSlot> slot) { _readingSlot = std::move(slot); }
  const std::shared_ptr<std::string>& getThumbnail() const { return _thumbnail; }
  void setThumbnail(std::shared_ptr<std::string> t) { _thumbnail = std::move(t); }
  bool getIsRemote() const { return _isRemote; }
  void setIsRemote(bool v) { _isRemote = v; }
  int64_t getSize() const { return _size; }
  void setSize(int64_t size) { _size = size; }
  const std::shared_ptr<Locations>& getLocations() const { return _locations; }
  void setLocations(std::shared_ptr<Locations> l) { _locations = std::move(l); }

  // A local or a remote replica exists; otherwise the blocklet is read from the backend store.
  bool hasCache() const { return _isLocal || _isRemote; }

 private:
  bool _isLocal = false;
  std::shared_ptr<QvfsxReadingSlot> _readingSlot;
  std::shared_ptr<std::string> _thumbnail;
  bool _isRemote = false;
  int64_t _size = 0;
  std::shared_ptr<Locations> _locations;
};
