// What the test plugin library saw, read by the tests through the extra entry point
// "velden_record" of the loaded library.
#pragma once

#include <cstdint>
#include <string>

struct VeldenRecord {
  int initCalls = 0;
  int initAuthCalls = 0;
  int getAuthTokenCalls = 0;
  int stopCalls = 0;
  int destroyCalls = 0;
  // init
  std::string pluginDir, programName, logDir;
  int32_t logLevel = 0, logVerbose = 0;
  // initAuth
  std::string loginUser, loginMethod;
  // getAuthToken
  std::string tokenUser, tokenMethod, tokenPath, tokenClientIp, oldAccessKeyId;
  int32_t tokenActionType = 0;
  bool tokenForce = false;
  bool tokenHadOld = false;
  // a request sent through the handle context (initAuth of user "sender")
  int32_t sendCode = -1;
  std::string sendMessage, sendReply;
  // set by a test: the expiry getAuthToken gives its credentials ("" none), and whether it
  // refuses instead
  std::string tokenExpiration;
  bool tokenRefused = false;
};

using VeldenRecordFn = VeldenRecord*();
