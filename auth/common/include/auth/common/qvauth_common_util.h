// Small shared helpers of the authorization client: the local operating-system user, the
// credential-provider options a path gets from the store options, dates, random draws, and the
// test that tells network error codes apart.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

class QvauthPath;
class QvauthFileStoreConf;
class QvoAuthCredentialsProviderOptions;
class QvoStatus;

class QvauthCommonUtil {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  // Same contract as getpwuid_r.
  using PasswdLookup = int (*)(uid_t, struct passwd*, char*, size_t, struct passwd**);

  // Name of the effective user. When the user database has no entry for the effective uid the
  // result is null and `status` (when given) gets 4120 "Invalid input: effective user name
  // cannot be found with UID."; nothing is thrown.
  static StrPtr getLocalUser(std::shared_ptr<QvoStatus>* status = nullptr);
  // Replaces the user-database look-up (tests); null restores getpwuid_r.
  static void setPasswdLookup(PasswdLookup lookup);

  // Token-service options when the settings name a provider endpoint for the path's scheme and
  // bucket, else static-key options from the layered credential keys. False (out untouched) when
  // the path is unusable or gives neither.
  static bool getCredentialsFromStoreConf(const std::shared_ptr<QvauthPath>& path,
                                          std::shared_ptr<QvoAuthCredentialsProviderOptions>& out,
                                          const std::shared_ptr<QvauthFileStoreConf>& conf);
  static StrPtr makeAddress(const std::string& host, int port);
  // Local date "YYYY-MM-DD" and time "YYYY-MM-DD-hh-mm-ss".
  static StrPtr getDay();
  static StrPtr getSecond();
  // Uniform in [low, high], from the calling thread's generator.
  static int32_t thread_safe_rand_range_int32(int32_t low, int32_t high);
  // To the synchronous fallback logger and, once the process log is ready, to the log as well
  // (severity 0 information, 1 warning, 2 error).
  static void report(const char* file, int line, int severity, const std::string& text);
};

class QvauthErrorCodeParser {
 public:
  // Not 0 and at most 10000 (negative codes included).
  static bool isNetworkErr(int32_t code) { return code != 0 && code <= 10000; }
};
