#include "core/auth/unified_java_credential_provider_helper.h"

#include "core/common/unified_path_util.h"
#include "core/qvo_str_util.h"
#include "core/vev2_glog.h"

#include <jni.h>

#include <mutex>

#include "core/qvcom_logging.h"
#include "javajni/jni_state.h"

UnifiedJavaCredentialProviderHelper* UnifiedJavaCredentialProviderHelper::getInstance() {
  // Never destroyed: fetches may still run on other threads while the process exits.
  static UnifiedJavaCredentialProviderHelper* instance = new UnifiedJavaCredentialProviderHelper();
  return instance;
}

UnifiedJavaCredentialProviderHelper::UnifiedJavaCredentialProviderHelper() {
  JNIEnv* env = checkAndGetJniEnv(nullptr);
  if (env == nullptr) {
    LOG(INFO) << "Java provider not in jniMode.";
    return;
  }
  if (lookupProvider(env)) {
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

bool UnifiedJavaCredentialProviderHelper::installJniState(void* vm) {
  if (vm == nullptr) return false;
  static std::once_flag once;
  bool installed = false;
  std::call_once(once, [&] {
    if (getGlobalJniState()) return;
    setGlobalJniState(std::make_shared<JniState>(std::make_shared<JniStateImpl>(static_cast<JavaVM*>(vm))));
    // The virtual machine handles SIGSEGV and its siblings itself (null checks, safepoints).
    QvcomLogging::releaseSignalHandler();
    installed = true;
  });
  return installed;
}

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

void UnifiedJavaCredentialProviderHelper::setJavaRuntime(void* vm) {
  if (vm == nullptr) return;
  installJniState(vm);
  // The calling thread's environment, attaching it as a daemon thread when needed. A thread the
  // host attached looks the class up as well: hosts usually register from their own threads.
  JNIEnv* env = checkAndGetJniEnv(nullptr);
  if (env == nullptr) {
    LOG(WARNING) << "Failed to get JavaEnv, ";
    return;
  }
  if (!getJniReady() && lookupProvider(env)) _jniReady.store(true, std::memory_order_release);
}

void* UnifiedJavaCredentialProviderHelper::currentEnv() { return checkAndGetJniEnv(nullptr); }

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
    // The provider threw: logged with its frames, then cleared, so the thread stays usable.
    LOG(WARNING) << "getCredentials threw an exception";
    jthrowable thrown = env->ExceptionOccurred();
    logException(env, thrown);
    env->ExceptionClear();
    if (thrown != nullptr) env->DeleteLocalRef(thrown);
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

