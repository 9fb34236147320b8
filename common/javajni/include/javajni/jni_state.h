// The process-wide JNI state: the virtual machine the library works against, the environment of
// each calling thread (attaching threads the virtual machine does not know) and the type registry.
//
// The library never creates a virtual machine. A host builds a JniState around a JniStateImpl
// for its JavaVM and installs it with setGlobalJniState. Until then every look-up that needs the
// global state yields no environment.
#pragma once

#include <jni.h>

#include <atomic>
#include <memory>
#include <mutex>

class JavaClass;
class JavaTypeRegistry;
class JniEnvState;

class JniStateImpl : public std::enable_shared_from_this<JniStateImpl> {
 public:
  static constexpr jint kJniVersion = 0x00010008;

  // A state must be owned by a shared pointer: each thread's record keeps its state alive, so
  // the state may be replaced or dropped while threads that used it still run.
  explicit JniStateImpl(JavaVM* vm);
  ~JniStateImpl();
  JniStateImpl(const JniStateImpl&) = delete;
  JniStateImpl& operator=(const JniStateImpl&) = delete;

  void setJvm(JavaVM* vm);
  JavaVM* getJvm() const;
  bool anyJvm() const;
  void clearJvm();

  // Null without a virtual machine; otherwise the calling thread's environment.
  JNIEnv* checkAndGetEnv(bool daemon);
  JNIEnv* getEnvForCurrentThread(bool daemon);
  // The calling thread's environment in the given machine, never attaching; null when none.
  static JNIEnv* getEnvForCurrentThread(JavaVM* vm);

  // Attach or detach the calling thread; not tracked by any thread record.
  JNIEnv* attachCurrentThread(const char* threadName);
  JNIEnv* attachCurrentThreadAsDaemon(const char* threadName);
  bool detatchCurrentThread();

  // Registers the class in this state's registry (nothing after destroy).
  void addClass(const std::shared_ptr<JavaClass>& javaClass);
  std::shared_ptr<JavaTypeRegistry> typeRegistry() const;
  // Clears the virtual machine and drops the registry (without deleting JNI references).
  void destroy();

 private:
  std::atomic<JavaVM*> _jvm{nullptr};
  mutable std::mutex _registryMutex;
  std::shared_ptr<JavaTypeRegistry> _registry;
};

// One thread's environment. Owned by that thread; detaches the thread when it ends if this
// record attached it and its state still has a virtual machine.
class JniEnvState {
 public:
  explicit JniEnvState(std::shared_ptr<JniStateImpl> state);
  ~JniEnvState();
  JniEnvState(const JniEnvState&) = delete;
  JniEnvState& operator=(const JniEnvState&) = delete;

  void initEnv(bool daemon);
  JNIEnv* getEnv(bool daemon);
  JNIEnv* env() const { return _env; }
  // The environment already obtained while its state still has a virtual machine; else null.
  JNIEnv* knownEnv() const { return _env != nullptr && _state && _state->anyJvm() ? _env : nullptr; }
  bool attached() const { return _attached; }

 private:
  std::shared_ptr<JniStateImpl> _state;
  JNIEnv* _env = nullptr;
  bool _attached = false;
};

// The handle a host installs.
class JniState {
 public:
  explicit JniState(std::shared_ptr<JniStateImpl> impl) : _impl(std::move(impl)) {}

  JNIEnv* checkAndGetEnv() { return _impl ? _impl->checkAndGetEnv(true) : nullptr; }
  JNIEnv* checkAndGetUserEnv() { return _impl ? _impl->checkAndGetEnv(false) : nullptr; }
  std::shared_ptr<JavaTypeRegistry> typeRegistry() const;
  const std::shared_ptr<JniStateImpl>& impl() const { return _impl; }

 private:
  std::shared_ptr<JniStateImpl> _impl;
};

void setGlobalJniState(std::shared_ptr<JniState> state);
std::shared_ptr<JniState> getGlobalJniState();

// env when not null; otherwise the calling thread's environment from the global state (attached
// as a daemon thread when needed), or null without a global state.
JNIEnv* checkAndGetJniEnv(JNIEnv* env);
// The calling thread's environment, attached as a normal thread when needed.
JNIEnv* checkAndGetUserEnv();
std::shared_ptr<JavaTypeRegistry> getTypeRegistry();

// Writes the throwable's description (text, frames, causes) to the log; nothing when env or
// throwable is null.
void logException(JNIEnv* env, jthrowable throwable);

// True when no Java exception is pending. Otherwise logs, describes and clears it, logs message
// at ERROR and answers false.
bool CHECK_JNI_EXCEPTION(JNIEnv* env, const char* message);

// The failure sequence after a JNI call: when an exception is pending, logs warning, hands the
// throwable to logException, describes and clears it, and answers true.
// The warning is warning followed by detail (when not null).
bool jniExceptionRaised(JNIEnv* env, const char* warning, const char* detail = nullptr);
