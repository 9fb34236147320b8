/*
 * Keeps a mutex-guarded table of open readers and closes them singly or all together, and tells a
 * caller when one has been idle too long. registerStream gives a reader its id and a weak link
 * back to the table, then stores it; the table's shared pointer keeps the reader alive until
 * removeStream erases it. Closing runs from the manager into the reader and back into
 * removeStream, so _lock is released before a reader's close is called.
 */
#include "client/qvfsx_stream_resource_manager.h"

#include <chrono>
#include <vector>

#include "core/vev2_glog.h"

void QvfsxRegisteredReader::close() {
  auto id = getStreamId();
  if (auto registry = _registry.lock()) registry->removeStream(id);
}

int64_t QvfsxRegisteredReader::nowMs() const {
  if (auto registry = _registry.lock()) return registry->nowMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

QvfsxStreamResourceManager::QvfsxStreamResourceManager(int64_t idleSeconds, Clock clock)
    : _idleSeconds(idleSeconds), _clock(std::move(clock)) {}

int64_t QvfsxStreamResourceManager::nowMs() const {
  if (_clock) return _clock();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::shared_ptr<QvfsxStreamId> QvfsxStreamResourceManager::registerStream(
    const std::shared_ptr<QvfsxRegisteredReader>& reader) {
  if (!reader) return nullptr;
  // The address is unique among the readers in the table because the table keeps them alive.
  const auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(reader.get()));
  // The reader knows its id before any other thread can find it in the table and close it.
  auto streamId = std::make_shared<QvfsxStreamId>(id, nowMs());
  reader->setStreamId(streamId, weak_from_this());
  std::lock_guard<std::mutex> guard(_lock);
  _readers[id] = reader;
  return streamId;
}

void QvfsxStreamResourceManager::removeStream(const std::shared_ptr<QvfsxStreamId>& id) {
  // Erasing only when clear() returns true matters because a freed reader's address, and so its
  // id, can pass to a new reader; a repeated erase would drop that one.
  if (!id || !id->clear()) return;
  std::lock_guard<std::mutex> guard(_lock);
  _readers.erase(id->getId());
}

std::shared_ptr<QvfsxRegisteredReader> QvfsxStreamResourceManager::find(uint64_t id) const {
  std::lock_guard<std::mutex> guard(_lock);
  auto it = _readers.find(id);
  return it == _readers.end() ? nullptr : it->second;
}

bool QvfsxStreamResourceManager::checkStreamIdle(const std::shared_ptr<QvfsxStreamId>& id) {
  if (!id || !id->isRegistered()) return false;
  auto reader = find(id->getId());
  if (!reader) return false;
  // A reader whose reads record no access is measured from its registration, not from 0.
  const int64_t since = std::max(reader->getAccessTime(), id->getRegisteredMs());
  const int64_t now = nowMs();
  // Whole seconds, rounded down: 1999 ms counts as 1, which is below a limit of 2. A clock that
  // stepped back counts as 0.
  const int64_t idleSeconds = now > since ? (now - since) / 1000 : 0;
  if (idleSeconds < _idleSeconds) return false;
  LOG(INFO) << "Reader " << id->getId() << " has been idle for more than " << _idleSeconds
            << " second, should be closed. ";
  return true;
}

void QvfsxStreamResourceManager::close(const std::shared_ptr<QvfsxStreamId>& id) {
  if (!id) return;
  if (id->isRegistered()) {
    if (auto reader = find(id->getId())) reader->close();
  }
  removeStream(id);
  LOG(INFO) << "Success close QvfsxStream id " << id->getId();
}

void QvfsxStreamResourceManager::closeAll() {
  std::vector<std::shared_ptr<QvfsxRegisteredReader>> copy;
  {
    std::lock_guard<std::mutex> guard(_lock);
    // A reader's close takes _lock and erases from _readers, so closing inside this loop would
    // deadlock on the non-recursive mutex.
    for (const auto& [k, reader] : _readers) copy.push_back(reader);
  }
  for (const auto& reader : copy) reader->close();
  copy.clear();
  if (size() == 0) {
    LOG(INFO) << "Success close all stream.";
  } else {
    LOG(WARNING) << "Reader resources not cleaned up.";
  }
}

size_t QvfsxStreamResourceManager::size() const {
  std::lock_guard<std::mutex> guard(_lock);
  return _readers.size();
}
