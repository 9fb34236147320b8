// Process-wide bridge to a credential provider class in a Java virtual machine that hosts the
// library. The provider's static getCredentials(provider, path, user) answers
// "accessKeyId:accessKeySecret[:securityToken]".
//
// The bridge becomes ready once the class and its method are found, either at construction
// (when the process-wide Java state gives an environment) or when the host registers its
// virtual machine. Readiness never goes back. Every fetch uses the calling thread's own
// environment from the process-wide Java state, attaching the thread as a daemon when needed
// (and detaching it when the thread ends).
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/auth/qvo_auth_simple_credentials_provider_options.h"

class UnifiedJavaCredentialProviderHelper {
 public:
  static constexpr const char* kProviderClass = "com/corvane/tarvodata/auth/ExternalAuthorizationProviderUtils";
  static constexpr const char* kMethodName = "getCredentials";
  static constexpr const char* kMethodSignature =
      "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;";
  static constexpr int kJniVersion = 0x00010008;

  // The process-wide helper, made on the first call; it lives until the process ends.
  static UnifiedJavaCredentialProviderHelper* getInstance();

  UnifiedJavaCredentialProviderHelper(const UnifiedJavaCredentialProviderHelper&) = delete;
  UnifiedJavaCredentialProviderHelper& operator=(const UnifiedJavaCredentialProviderHelper&) = delete;

  // Installs the process-wide Java state for the host's virtual machine (a JavaVM*) once per
  // process; true when this call installed it. Null does nothing.
  static bool installJniState(void* vm);

  // Sets the helper up from the host's virtual machine (a JavaVM*); null does nothing.
  void setJavaRuntime(void* vm);
  bool getJniReady() const { return _jniReady.load(std::memory_order_acquire); }

  // Static provider options with the credentials the Java provider gives for the path and user,
  // or null (not ready, no environment, null answer or an answer of an unexpected form).
  std::shared_ptr<QvoAuthSimpleCredentialsProviderOptions> getSimpleProviderFromJava(
      const std::shared_ptr<std::string>& providerName, const std::shared_ptr<std::string>& path,
      const std::shared_ptr<std::string>& userName);

  // Reads an answer of the provider: pieces split at ":" (trimmed, empty pieces dropped); two
  // pieces give key id and secret, three add the security token, any other count gives null.
  static std::shared_ptr<QvoAuthSimpleCredentialsProviderOptions> parseCredentials(const std::string& answer);

 private:
  UnifiedJavaCredentialProviderHelper();
  ~UnifiedJavaCredentialProviderHelper() = default;

  // Looks up the class and its method with env (a JNIEnv*); true when both were found.
  bool lookupProvider(void* env);
  // The calling thread's environment, or null.
  void* currentEnv();

  void* _providerClass = nullptr;  // global reference (jclass)
  void* _method = nullptr;         // jmethodID
  std::atomic<bool> _jniReady{false};
};
