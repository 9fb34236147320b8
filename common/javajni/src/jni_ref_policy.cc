#include "javajni/jni_ref_policy.h"

#include <atomic>

#include "core/vev2_glog.h"
#include "javajni/jni_state.h"

namespace {

// Never destroyed: usable while static objects are torn down at exit.
std::atomic<int32_t>& gGlobalRefCount = *new std::atomic<int32_t>(0);

LocalRefPolicy& localPolicy = *new LocalRefPolicy();
GlobalRefPolicy& globalPolicy = *new GlobalRefPolicy();
WeakGlobalRefPolicy& weakGlobalPolicy = *new WeakGlobalRefPolicy();
NoopRefPolicy& noopPolicy = *new NoopRefPolicy();

}  // namespace

JniRefPolicy& JniRefPolicy::LOCAL = localPolicy;
JniRefPolicy& JniRefPolicy::GLOBAL = globalPolicy;
JniRefPolicy& JniRefPolicy::WEAK_GLOBAL = weakGlobalPolicy;
JniRefPolicy& JniRefPolicy::NOOP = noopPolicy;

jobject JniRefPolicy::leakRef(jobject* slot) {
  if (slot == nullptr || *slot == nullptr) return nullptr;
  jobject ref = *slot;
  *slot = nullptr;
  return ref;
}

// ---- local -----------------------------------------------------------------------------------

jobject LocalRefPolicy::makeNewRef(JNIEnv*, jobject object) { return object; }

jobject LocalRefPolicy::makeLocal(JNIEnv*, jobject object) { return object; }

void LocalRefPolicy::deleteRef(JNIEnv* env, jobject object) {
  if (object == nullptr) return;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return;
  env->DeleteLocalRef(object);
  jniExceptionRaised(env, "JNIEnv DeleteLocalRef failed");
}

// ---- global ----------------------------------------------------------------------------------

jobject GlobalRefPolicy::makeNewRef(JNIEnv* env, jobject object) {
  if (object == nullptr) return nullptr;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return nullptr;
  jobject global = env->NewGlobalRef(object);
  if (jniExceptionRaised(env, "JNIEnv NewGlobalRef failed")) return nullptr;
  if (global != nullptr) gGlobalRefCount.fetch_add(1);
  JniRefPolicy::LOCAL.deleteRef(env, object);
  return global;
}

jobject GlobalRefPolicy::makeLocal(JNIEnv* env, jobject object) {
  if (object == nullptr) return nullptr;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return nullptr;
  jobject local = env->NewLocalRef(object);
  if (jniExceptionRaised(env, "JNIEnv NewLocalRef failed")) return nullptr;
  if (local == nullptr) LOG(WARNING) << "GlobalRefPolicy makeLocal jniObject error, return null";
  return local;
}

void GlobalRefPolicy::deleteRef(JNIEnv* env, jobject object) {
  if (object == nullptr) return;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return;
  env->DeleteGlobalRef(object);
  gGlobalRefCount.fetch_sub(1);
  jniExceptionRaised(env, "JNIEnv DeleteGlobalRef failed");
}

int32_t GlobalRefPolicy::getCount() { return gGlobalRefCount.load(); }

// ---- weak global -----------------------------------------------------------------------------

jobject WeakGlobalRefPolicy::makeNewRef(JNIEnv* env, jobject object) {
  if (object == nullptr) return nullptr;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return nullptr;
  jweak weak = env->NewWeakGlobalRef(object);
  if (jniExceptionRaised(env, "JNIEnv NewWeakGlobalRef failed")) return nullptr;
  return weak;
}

jobject WeakGlobalRefPolicy::makeLocal(JNIEnv* env, jobject object) {
  if (object == nullptr) return nullptr;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return nullptr;
  // Null without an exception: the object was collected.
  jobject local = env->NewLocalRef(object);
  if (jniExceptionRaised(env, "JNIEnv NewLocalRef failed")) return nullptr;
  return local;
}

void WeakGlobalRefPolicy::deleteRef(JNIEnv* env, jobject object) {
  if (object == nullptr) return;
  env = checkAndGetJniEnv(env);
  if (env == nullptr) return;
  env->DeleteWeakGlobalRef(static_cast<jweak>(object));
  jniExceptionRaised(env, "JNIEnv DeleteWeakGlobalRef failed");
}

// ---- no-op -----------------------------------------------------------------------------------

jobject NoopRefPolicy::makeNewRef(JNIEnv*, jobject object) { return object; }

jobject NoopRefPolicy::makeLocal(JNIEnv*, jobject object) { return object; }

void NoopRefPolicy::deleteRef(JNIEnv*, jobject) {}
