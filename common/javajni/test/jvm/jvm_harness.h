// One Java virtual machine per test process, started by main() before the tests run.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "javajni/jni_ref_policy.h"

JavaVM* harnessVm();
// The main thread's environment (the thread that started the virtual machine).
JNIEnv* harnessMainEnv();

// What main() saw when it made stores with qvo_createStoreJava before the tests.
struct HarnessBridgeFacts {
  bool stateBeforeFirstStore = true;
  bool firstStoreInstalledVm = false;
  bool secondStoreKeptState = false;
};
const HarnessBridgeFacts& harnessBridgeFacts();

// Live JNI global and local references in the whole virtual machine, counted through JVMTI
// (JNI-global and JNI-local heap roots), independently of the library.
struct HarnessRefCounts {
  long global = 0;
  long local = 0;
};
// With localsOf, only the local references of that environment's thread count (other threads of
// the virtual machine, such as its cleaners, may hold some at any moment).
HarnessRefCounts harnessCountJniRefs(JNIEnv* localsOf = nullptr);

// A family of library calls, run by a test many times on one thread.
using HarnessRefFamily = std::pair<const char*, std::function<void(JNIEnv*)>>;
// Each family on a new native thread the library attaches: one call for first-use set-up, then
// `calls` calls, after which the JNI global references and the thread's local references must be
// as many as before.
void harnessExpectCallsLeaveNoReferences(const std::vector<HarnessRefFamily>& families, int calls);

// A Java static method called by hand; fails the test on a pending exception.
jint harnessCallStaticInt(JNIEnv* env, const char* className, const char* name);
bool harnessCallStaticBoolean(JNIEnv* env, const char* className, const char* name);
jobject harnessCallStaticObject(JNIEnv* env, const char* className, const char* name, const char* signature);

// Every test leaves the library's global reference count and the pending exception as it found them.
class JvmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env = harnessMainEnv();
    startGlobalRefs = GlobalRefPolicy::getCount();
  }
  void TearDown() override {
    EXPECT_EQ(GlobalRefPolicy::getCount(), startGlobalRefs) << "global references left by the test";
    EXPECT_FALSE(env->ExceptionCheck()) << "exception left pending";
  }

  JNIEnv* env = nullptr;
  int32_t startGlobalRefs = 0;
};
