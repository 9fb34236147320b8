#include "core/auth/unified_java_credential_provider_helper.h"

#include "core/common/unified_path_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

#if __has_include(<jni.h>)
#include <jni.h>
#define QVO_UNIFIED_HAVE_JNI 1
#else
#define QVO_UNIFIED_HAVE_JNI 0
#endif

namespace {

// The environment given, or the calling thread's environment from the process-wide Java state.
// This library keeps no process-wide Java state of its own, so without a given environment
// there is none.
void* checkAndGetJniEnv(void* env) { return env; }

}  // namespace

UnifiedJavaCredentialProviderHelper* UnifiedJavaCredentialProviderHelper::getInstance() {
  // Never destroyed: fetches may still run on other threads while the process exits.
  static UnifiedJavaCredentialProviderHelper* instance = new UnifiedJavaCredentialProviderHelper();
  return instance;
}

UnifiedJavaCredentialProviderHelper::UnifiedJavaCredentialProviderHelper() {
  void* env = checkAndGetJniEnv(nullptr);
  if (env == nullptr) {
    LOG(INFO) << "Java provider not in jniMode.";
    return;
  }
  if (lookupProvider(env)) {
    _jniMode = true;
    _jniReady.store(true, std::memory_order_release);
  }
}

std::shared_ptr<QvoAuthSimpleCredentialsProviderOptions> UnifiedJavaCredentialProviderHelper::parseCredentials(
    const std::string& answer) {
  auto pieces = unified_path::splitTrimmed(answer, ':');
  auto str = [](const std::string& s) { return std::make_shared<std::string>(s); };
  if (pieces.size() == 3) {
    return std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(str(pieces[0]), str(pieces[1]), str(pieces[2]));
  }
  if (pieces.size() == 2) {
    return std::make_shared<QvoAuthSimpleCredentialsProviderOptions>(str(pieces[0]), str(pieces[1]));
  }
  return nullptr;
}

#if QVO_UNIFIED_HAVE_JNI

bool UnifiedJavaCredentialProviderHelper::lookupProvider(void* rawEnv) {
  auto* env = static_cast<JNIEnv*>(rawEnv);
  jclass local = env->FindClass(kProviderClass);
  if (local == nullptr) {
    if (env->ExceptionCheck()) env->ExceptionClear();
    LOG(WARNING) << "class " << kProviderClass << " not found!";
    return false;
  }
  jmethodID method = env->GetStaticMethodID(local, kMethodName, kMethodSignature);
  if (method == nullptr) {
    if (env->ExceptionCheck()) env->ExceptionClear();
    env->DeleteLocalRef(local);
    LOG(WARNING) << "method " << kMethodName << " of class " << kProviderClass << " not found!";
    return false;
  }
  auto global = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  if (global == nullptr) {
    if (env->ExceptionCheck()) env->ExceptionClear();
    return false;
  }
  _providerClass = global;
  _method = method;
  LOG(INFO) << "UnifiedJavaCredentialProviderHelper inited";
  return true;
}

void UnifiedJavaCredentialProviderHelper::setJavaRuntime(void* rawVm) {
  if (rawVm == nullptr) return;
  auto* vm = static_cast<JavaVM*>(rawVm);
  _vm.store(rawVm, std::memory_order_release);

  JNIEnv* env = nullptr;
  jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion);
  if (rc == JNI_EDETACHED) {
    LOG(INFO) << "JNIEnv was not attached to current thread.";
    env = nullptr;
    rc = vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr);
    if (rc != JNI_OK) {
      LOG(WARNING) << "Failed to re-attach current thread to JVM";
      env = nullptr;
    }
  } else if (rc != JNI_OK) {
    env = nullptr;
  }
  if (env != nullptr) {
    // A thread the host already attached looks the class up as well: registration is the way
    // the helper becomes ready, and hosts usually register from their own Java threads.
    if (!getJniReady() && lookupProvider(env)) _jniReady.store(true, std::memory_order_release);
  } else {
    LOG(WARNING) << "Failed to get JavaEnv, ";
  }
  if (rc != JNI_OK) LOG(WARNING) << "Failed to attach current thread to JVM";
}

void* UnifiedJavaCredentialProviderHelper::currentEnv() {
  if (_jniMode) return checkAndGetJniEnv(nullptr);
  auto* vm = static_cast<JavaVM*>(_vm.load(std::memory_order_acquire));
  if (vm == nullptr) return nullptr;
  JNIEnv* env = nullptr;
  jint rc = vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion);
  if (rc == JNI_EDETACHED) {
    env = nullptr;
    rc = vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&env), nullptr);
  }
  return rc == JNI_OK ? env : nullptr;
}

std::shared_ptr<QvoAuthSimpleCredentialsProviderOptions> UnifiedJavaCredentialProviderHelper::getSimpleProviderFromJava(
    const std::shared_ptr<std::string>& providerName, const std::shared_ptr<std::string>& path,
    const std::shared_ptr<std::string>& userName) {
  if (!getJniReady()) {
    LOG(WARNING) << "jni not ready";
    return nullptr;
  }
  auto* env = static_cast<JNIEnv*>(currentEnv());
  if (env == nullptr) {
    LOG(WARNING) << "failed to get jni env";
    return nullptr;
  }
  jstring jName = env->NewStringUTF(QvoStrUtil::toCStr(providerName));
  jstring jPath = env->NewStringUTF(QvoStrUtil::toCStr(path));
  jstring jUser = env->NewStringUTF(QvoStrUtil::toCStr(userName));
  jstring answer = nullptr;
  if (jName != nullptr && jPath != nullptr && jUser != nullptr) {
    answer = static_cast<jstring>(env->CallStaticObjectMethod(static_cast<jclass>(_providerClass),
                                                              static_cast<jmethodID>(_method), jName, jPath, jUser));
  }
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    if (answer != nullptr) env->DeleteLocalRef(answer);
    answer = nullptr;
  }
  if (jName != nullptr) env->DeleteLocalRef(jName);
  if (jPath != nullptr) env->DeleteLocalRef(jPath);
  if (jUser != nullptr) env->DeleteLocalRef(jUser);
  if (answer == nullptr) {
    LOG(WARNING) << "getCredentials return null";
    return nullptr;
  }
  std::string text;
  const char* chars = env->GetStringUTFChars(answer, nullptr);
  if (chars != nullptr) {
    text.assign(chars);
    env->ReleaseStringUTFChars(answer, chars);
  } else if (env->ExceptionCheck()) {
    env->ExceptionClear();
  }
  env->DeleteLocalRef(answer);
  return parseCredentials(text);
}

#else  // no Java headers at build time: the bridge never becomes ready

bool UnifiedJavaCredentialProviderHelper::lookupProvider(void*) { return false; }

void UnifiedJavaCredentialProviderHelper::setJavaRuntime(void* vm) {
  if (vm == nullptr) return;
  _vm.store(vm, std::memory_order_release);
  LOG(WARNING) << "Failed to get JavaEnv, ";
}

void* UnifiedJavaCredentialProviderHelper::currentEnv() { return nullptr; }

std::shared_ptr<QvoAuthSimpleCredentialsProviderOptions> UnifiedJavaCredentialProviderHelper::getSimpleProviderFromJava(
    const std::shared_ptr<std::string>&, const std::shared_ptr<std::string>&, const std::shared_ptr<std::string>&) {
  LOG(WARNING) << "jni not ready";
  return nullptr;
}

#endif
