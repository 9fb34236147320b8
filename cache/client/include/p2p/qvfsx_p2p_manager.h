// The hub of peer-to-peer reading for one distributed cache engine: its options, blocklet store,
// downloader, recorder and "P2P Thread Pool", the client's own peer address, and the random
// source and time unit its components use (a seed and a shorter second are test seams; the
// library sets neither). Options, store, downloader and recorder are set once by `init`, before
// the engine publishes the manager.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/qvo_handle_ctx.h"
#include "engine/qvfsx_cache_engine_part.h"

class QvfsxDistCacheEngine;
class QvfsxStoreConfig;
class QvfsxP2PStorage;
class QvfsxP2PDownloader;
class QvfsxP2PRecorder;
class QvfsxP2POptions;
class QvcomFixedThreadPool;

// Uniform draws and shuffles behind one mutex, seeded from the system's random device unless a
// seed is given.
class QvfsxP2PRandom {
 public:
  QvfsxP2PRandom();
  void seed(uint64_t seed);
  // Uniform over [low, high].
  int64_t range(int64_t low, int64_t high);
  template <typename T>
  void shuffle(std::vector<T>& list) {
    std::lock_guard<std::mutex> lock(_mutex);
    std::shuffle(list.begin(), list.end(), _engine);
  }

 private:
  std::mutex _mutex;
  std::mt19937_64 _engine;
};

// The engine keeps it as a part: the engine's stop stops its pool. It holds the engine weakly (the
// engine owns it); the components it makes hold the engine as it does.
class QvfsxP2PManager : public QvfsxCacheEnginePart, public std::enable_shared_from_this<QvfsxP2PManager> {
 public:
  QvfsxP2PManager(const std::shared_ptr<QvfsxDistCacheEngine>& engine, std::shared_ptr<QvfsxStoreConfig> config);
  ~QvfsxP2PManager() override;

  // QvfsxP2PManagerController::init with the manager itself.
  QvoHandleCtx init();
  // True when a pool exists afterwards.
  bool startThreadPool();
  // Stops and joins the pool's threads; the pool is dropped.
  void stopThreadPool();
  void stop() override { stopThreadPool(); }

  std::shared_ptr<QvcomFixedThreadPool> getThreadPool() const { return std::atomic_load(&_threadPool); }
  std::shared_ptr<QvfsxP2PStorage> getStorageBackend() const { return _storage; }
  std::shared_ptr<QvfsxP2PDownloader> getDownloader() const { return _downloader; }
  std::shared_ptr<QvfsxP2PRecorder> getRecorder() const { return _recorder; }
  std::shared_ptr<QvfsxP2POptions> getOptions() const { return _options; }
  std::shared_ptr<std::string> getClientAddress() const { return std::atomic_load(&_clientAddress); }
  void setClientAddress(std::shared_ptr<std::string> address) { std::atomic_store(&_clientAddress, std::move(address)); }
  // Null once the engine is gone.
  std::shared_ptr<QvfsxDistCacheEngine> getEngine() const { return _engine.lock(); }
  const std::shared_ptr<QvfsxStoreConfig>& getConfig() const { return _config; }

  QvfsxP2PRandom& random() { return _random; }
  // What one second of the peer-to-peer waits lasts (one second unless a test shortens it).
  std::chrono::nanoseconds second() const { return _second; }
  void setSecond(std::chrono::nanoseconds s) { _second = s; }

 private:
  friend class QvfsxP2PManagerController;

  std::weak_ptr<QvfsxDistCacheEngine> _engine;
  std::shared_ptr<QvfsxStoreConfig> _config;
  std::shared_ptr<QvfsxP2PStorage> _storage;
  std::shared_ptr<QvfsxP2PDownloader> _downloader;
  std::shared_ptr<QvfsxP2PRecorder> _recorder;
  std::shared_ptr<QvfsxP2POptions> _options;
  std::shared_ptr<std::string> _clientAddress;
  std::shared_ptr<QvcomFixedThreadPool> _threadPool;  // atomic loads and stores
  std::mutex _poolMutex;
  QvfsxP2PRandom _random;
  std::chrono::nanoseconds _second{std::chrono::seconds(1)};
};

// Initialises managers from the configuration: builds and checks the options, makes the store,
// downloader and recorder by their type names (any case). Keeps the process-wide list of
// managers that "test.p2p.manager.global" asks for, until `clear`.
class QvfsxP2PManagerController {
 public:
  // Empty, or 11001 with the refused setting's message (the manager is left unchanged).
  static QvoHandleCtx init(const std::shared_ptr<QvfsxP2PManager>& manager);
  // Makes and starts the manager's pool when its size and queue size are both positive.
  static bool createThreadPool(const std::shared_ptr<QvfsxP2PManager>& manager);

  void add(std::shared_ptr<QvfsxP2PManager> manager);
  bool getByIndex(std::size_t index, std::shared_ptr<QvfsxP2PManager>& out);
  void clearList();
  static bool get(std::size_t index, std::shared_ptr<QvfsxP2PManager>& out);
  static void clear();

 private:
  static const std::shared_ptr<QvfsxP2PManagerController>& instance();

  std::mutex _mutex;
  std::vector<std::shared_ptr<QvfsxP2PManager>> _managers;
};
