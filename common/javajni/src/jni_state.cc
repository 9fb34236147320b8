#include "javajni/jni_state.h"

#include <utility>

#include "core/vev2_glog.h"
#include "javajni/java_type_registry.h"
#include "javajni/reflection_engine.h"

namespace {

// Released at process exit unless replaced earlier.
std::shared_ptr<JniState> gJniState;

// One record per thread for the whole process, whichever state made it. The pointer itself is
// trivially destructible, so look-ups made while the thread's other thread-local objects are torn
// down (or at process exit) read null rather than a destroyed owner.
thread_local JniEnvState* threadLocalEnv = nullptr;

// Set when the thread's record was deleted at the thread's end: destructors that run after it
// (other thread-local objects, static objects at process exit) get no environment and make no
// JNI call.
thread_local bool threadRecordGone = false;

// Deletes the thread's record when the thread ends.
struct ThreadRecordOwner {
  ~ThreadRecordOwner() {
    threadRecordGone = true;
    delete std::exchange(threadLocalEnv, nullptr);
  }
  void own(JniEnvState* record) { threadLocalEnv = record; }
};
thread_local ThreadRecordOwner threadRecordOwner;

// Whether a global state is set: lets a thread with an environment skip the shared pointer.
std::atomic<bool> gJniStateSet{false};

}  // namespace

// ---- JniStateImpl ----------------------------------------------------------------------------

JniStateImpl::JniStateImpl(JavaVM* vm) : _registry(std::make_shared<JavaTypeRegistry>()) { setJvm(vm); }

JniStateImpl::~JniStateImpl() = default;

void JniStateImpl::setJvm(JavaVM* vm) { _jvm.store(vm, std::memory_order_release); }

JavaVM* JniStateImpl::getJvm() const { return _jvm.load(); }

bool JniStateImpl::anyJvm() const { return getJvm() != nullptr; }

void JniStateImpl::clearJvm() { setJvm(nullptr); }

JNIEnv* JniStateImpl::checkAndGetEnv(bool daemon) {
  if (!anyJvm()) return nullptr;
  return getEnvForCurrentThread(daemon);
}

JNIEnv* JniStateImpl::getEnvForCurrentThread(bool daemon) {
  if (threadRecordGone) return nullptr;
  if (!threadLocalEnv) {
    threadRecordOwner.own(new JniEnvState(weak_from_this().lock()));
    threadLocalEnv->initEnv(daemon);
    // A failed first attempt is retried on the next look-up, not within this one.
    return threadLocalEnv->env();
  }
  return threadLocalEnv->getEnv(daemon);
}

JNIEnv* JniStateImpl::getEnvForCurrentThread(JavaVM* vm) {
  if (vm == nullptr) return nullptr;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) != JNI_OK) return nullptr;
  return env;
}

JNIEnv* JniStateImpl::attachCurrentThread(const char* threadName) {
  JavaVM* vm = getJvm();
  if (vm == nullptr) return nullptr;
  JavaVMAttachArgs args{kJniVersion, const_cast<char*>(threadName), nullptr};
  JNIEnv* env = nullptr;
  if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), &args) != JNI_OK) return nullptr;
  return env;
}

JNIEnv* JniStateImpl::attachCurrentThreadAsDaemon(const char* threadName) {
  JavaVM* vm = getJvm();
  if (vm == nullptr) return nullptr;
  JavaVMAttachArgs args{kJniVersion, const_cast<char*>(threadName), nullptr};
  JNIEnv* env = nullptr;
  if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), &args) != JNI_OK) return nullptr;
  return env;
}

bool JniStateImpl::detatchCurrentThread() {
  JavaVM* vm = getJvm();
  return vm != nullptr && vm->DetachCurrentThread() == JNI_OK;
}

void JniStateImpl::addClass(const std::shared_ptr<JavaClass>& javaClass) {
  auto registry = typeRegistry();
  if (registry) registry->addClass(javaClass);
}

std::shared_ptr<JavaTypeRegistry> JniStateImpl::typeRegistry() const {
  std::lock_guard<std::mutex> lock(_registryMutex);
  return _registry;
}

void JniStateImpl::destroy() {
  clearJvm();
  std::shared_ptr<JavaTypeRegistry> registry;
  {
    std::lock_guard<std::mutex> lock(_registryMutex);
    registry.swap(_registry);
  }
  if (registry) registry->destroy(nullptr);
}

// ---- JniEnvState -----------------------------------------------------------------------------

JniEnvState::JniEnvState(std::shared_ptr<JniStateImpl> state) : _state(std::move(state)) {}

JniEnvState::~JniEnvState() {
  if (_env != nullptr && _attached && _state && _state->anyJvm()) _state->detatchCurrentThread();
}

void JniEnvState::initEnv(bool daemon) {
  JavaVM* vm = _state ? _state->getJvm() : nullptr;
  if (vm == nullptr) return;
  jint rc = vm->GetEnv(reinterpret_cast<void**>(&_env), JniStateImpl::kJniVersion);
  if (rc == JNI_EDETACHED) {
    rc = daemon ? vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&_env), nullptr)
                : vm->AttachCurrentThread(reinterpret_cast<void**>(&_env), nullptr);
    if (rc != JNI_OK) {
      _env = nullptr;
    } else {
      _attached = true;
    }
  } else if (rc == JNI_EVERSION) {
    _env = nullptr;
  } else if (rc != JNI_OK) {
    // Nothing usable was written for any other answer.
    _env = nullptr;
  }
}

JNIEnv* JniEnvState::getEnv(bool daemon) {
  if (_env == nullptr) initEnv(daemon);
  return _env;
}

// ---- JniState and the free functions ---------------------------------------------------------

std::shared_ptr<JavaTypeRegistry> JniState::typeRegistry() const {
  return _impl ? _impl->typeRegistry() : nullptr;
}

void setGlobalJniState(std::shared_ptr<JniState> state) {
  VLOG(99) << "It's going to set global JniState with jniState = " << static_cast<const void*>(state.get());
  VLOG(99) << "The current gJniState = " << static_cast<const void*>(gJniState.get());
  const bool set = state != nullptr;
  std::atomic_store(&gJniState, std::move(state));
  gJniStateSet.store(set, std::memory_order_release);
}

std::shared_ptr<JniState> getGlobalJniState() { return std::atomic_load(&gJniState); }

JNIEnv* checkAndGetJniEnv(JNIEnv* env) {
  if (env != nullptr) return env;
  if (!gJniStateSet.load(std::memory_order_acquire)) return nullptr;
  // After the first look-up on a thread: a thread-local read and two tests.
  if (threadLocalEnv) {
    JNIEnv* known = threadLocalEnv->knownEnv();
    if (known != nullptr) return known;
  }
  auto state = getGlobalJniState();
  return state ? state->checkAndGetEnv() : nullptr;
}

JNIEnv* checkAndGetUserEnv() {
  auto state = getGlobalJniState();
  return state ? state->checkAndGetUserEnv() : nullptr;
}

std::shared_ptr<JavaTypeRegistry> getTypeRegistry() {
  auto state = getGlobalJniState();
  return state ? state->typeRegistry() : nullptr;
}

void logException(JNIEnv* env, jthrowable throwable) {
  if (env == nullptr || throwable == nullptr) return;
  // A look-up of the engine's own construction failed: there is no engine to dump with yet.
  if (ReflectionEngine::inConstruction()) return;
  ReflectionEngine::get().logException(env, throwable);
}

bool CHECK_JNI_EXCEPTION(JNIEnv* env, const char* message) {
  if (!env->ExceptionCheck()) return true;
  jthrowable throwable = env->ExceptionOccurred();
  logException(env, throwable);
  env->ExceptionDescribe();
  env->ExceptionClear();
  if (throwable != nullptr) env->DeleteLocalRef(throwable);
  LOG(ERROR) << (message != nullptr ? message : "");
  return false;
}

bool jniExceptionRaised(JNIEnv* env, const char* warning, const char* detail) {
  if (env == nullptr || !env->ExceptionCheck()) return false;
  LOG(WARNING) << (warning != nullptr ? warning : "") << (detail != nullptr ? detail : "");
  jthrowable throwable = env->ExceptionOccurred();
  logException(env, throwable);
  env->ExceptionDescribe();
  env->ExceptionClear();
  if (throwable != nullptr) env->DeleteLocalRef(throwable);
  return true;
}
