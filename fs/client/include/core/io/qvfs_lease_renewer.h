// Keeps the leases of files open for writing alive. One renewer per process holds a registry of
// the stores with output streams open and, while that registry is not empty, one thread that
// sends a renewLease for each registered store every interval (60 s by default).
//
// Streams register with StartRenew when they open a file for writing and deregister with
// StopRenew when they close it (QvfsLeaseRegistration does the latter also for a stream destroyed
// unclosed); a store being destroyed is dropped with forgetStore, its streams closed or not. Each
// store counts its own open output streams, so two stores sharing a client name
// keep each other's lease alive until both have closed their streams. Renewals are sent with
// options made from the store's own context, never with a stream's (its credentials, block
// token), and no namespace call runs under the registry's lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class QvfsHttpOptions;
class QvfsStoreSystem;

// One registered store and the options its renewals are sent with.
class QvfsLeaseRenewerInfo {
 public:
  QvfsLeaseRenewerInfo(std::shared_ptr<QvfsStoreSystem> fs, std::shared_ptr<QvfsHttpOptions> options);
  virtual ~QvfsLeaseRenewerInfo();
  const std::shared_ptr<QvfsStoreSystem>& getQvfsStoreSystem() const { return _fs; }
  const std::shared_ptr<QvfsHttpOptions>& getHttpOptions() const { return _options; }

 private:
  std::shared_ptr<QvfsStoreSystem> _fs;
  std::shared_ptr<QvfsHttpOptions> _options;
};

class QvfsLeaseRenewer {
 public:
  virtual ~QvfsLeaseRenewer();

  // Counts one more open output stream of `fs`, registers the store when it is not registered
  // yet and starts the renewal thread when none runs. `streamOptions` (the stream's own) are not
  // kept: renewals use options made from the store's context.
  virtual void StartRenew(const std::shared_ptr<QvfsStoreSystem>& fs,
                          const std::shared_ptr<QvfsHttpOptions>& streamOptions) = 0;
  // Counts one open output stream of `fs` less; the store's entry goes with its last one.
  virtual void StopRenew(const std::shared_ptr<QvfsStoreSystem>& fs) = 0;
  // Ends the renewal thread and waits for it (for a renewal in flight, too). The registry stays;
  // a later StartRenew starts a new thread.
  virtual void interruptAndJoin() = 0;
  // Drops the entry of `fs`, a store being destroyed, whatever its count of open output streams,
  // and returns once no renewal of it is in flight: no renewal of it is sent afterwards. The
  // thread ends with the last entry.
  virtual void forgetStore(const QvfsStoreSystem* fs) = 0;

  // The process-wide renewer, created by the first call.
  static QvfsLeaseRenewer& GetLeaseRenewer();
  static std::shared_ptr<QvfsLeaseRenewer> GetLeaseRenewerPtr();

 private:
  static void CreateSinglten();

  static std::once_flag _once;
  static std::shared_ptr<QvfsLeaseRenewer> _renewer;
};

class WykeLeaseRenewerImpl : public QvfsLeaseRenewer {
 public:
  static constexpr int32_t kDefaultIntervalMs = 60000;
  static constexpr const char* kThreadName = "QvfsLeaseRenew";  // of the renewal thread

  explicit WykeLeaseRenewerImpl(int32_t intervalMs = kDefaultIntervalMs);
  ~WykeLeaseRenewerImpl() override;
  WykeLeaseRenewerImpl(const WykeLeaseRenewerImpl&) = delete;
  WykeLeaseRenewerImpl& operator=(const WykeLeaseRenewerImpl&) = delete;

  void StartRenew(const std::shared_ptr<QvfsStoreSystem>& fs,
                  const std::shared_ptr<QvfsHttpOptions>& streamOptions) override;
  void StopRenew(const std::shared_ptr<QvfsStoreSystem>& fs) override;
  void interruptAndJoin() override;
  void forgetStore(const QvfsStoreSystem* fs) override;

  // Time between renewal passes; a new value applies from the next wait.
  int32_t getInterval() const { return _intervalMs.load(); }
  void setInterval(int32_t intervalMs);

  // Whether the renewal thread runs, and the number of registered stores.
  bool isRunning() const;
  size_t registered() const;

 private:
  using Registry = std::map<const QvfsStoreSystem*, std::shared_ptr<QvfsLeaseRenewerInfo>>;

  void renewer();
  // One renewal of every entry still registered when its turn comes, the lock released around
  // each call.
  void renewPass(std::unique_lock<std::mutex>& lock);
  // Starts the thread with the five termination and user signals blocked on it alone.
  void startThread();

  std::atomic<bool> _stopped{true};  // written under _mutex; read between renewals without it
  bool _running = false;  // a thread runs the loop; guarded by _mutex
  std::atomic<int32_t> _intervalMs;
  mutable std::mutex _mutex;
  std::condition_variable _wakeUp;
  std::condition_variable _ended;  // the thread has left the loop
  const QvfsStoreSystem* _renewing = nullptr;  // the store whose renewal is in flight; guarded by _mutex
  std::condition_variable _renewed;  // _renewing was cleared
  Registry _registry;
  std::thread _thread;
};

// Holds one registration of an output stream: release() deregisters it, and so does destruction
// when release() was not called.
class QvfsLeaseRegistration {
 public:
  QvfsLeaseRegistration() = default;
  QvfsLeaseRegistration(QvfsLeaseRenewer& renewer, std::shared_ptr<QvfsStoreSystem> fs,
                        const std::shared_ptr<QvfsHttpOptions>& streamOptions);
  ~QvfsLeaseRegistration();
  QvfsLeaseRegistration(QvfsLeaseRegistration&& other) noexcept;
  QvfsLeaseRegistration& operator=(QvfsLeaseRegistration&& other) noexcept;
  QvfsLeaseRegistration(const QvfsLeaseRegistration&) = delete;
  QvfsLeaseRegistration& operator=(const QvfsLeaseRegistration&) = delete;

  bool active() const { return _fs != nullptr; }
  void release();

 private:
  QvfsLeaseRenewer* _renewer = nullptr;
  std::shared_ptr<QvfsStoreSystem> _fs;
};
