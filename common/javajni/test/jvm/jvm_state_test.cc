/*
 * Checks which JNI environment a thread receives and how long it stays attached, then how pending
 * Java exceptions are reported. Worker threads do the look-ups and write to captured locals, and
 * the test thread reads these after join(). Live-thread counts asked from Java show whether an
 * attachment was made or undone. Tests that need a cleared or destroyed state swap the global one
 * out for a while or build their own.
 */
#include <thread>

#include "javajni/java_type_registry.h"
#include "javajni/jni_state.h"
#include "jvm/jvm_harness.h"

namespace {

constexpr const char* kThreadsClass = "jnifixture/Threads";

class JvmStateTest : public JvmTest {};

TEST_F(JvmStateTest, CreateStoreJavaInstallsTheStateOncePerProcess) {
  // The state is installed once per process, so the harness records these facts while it starts
  // up, and the test can only read them.
  const auto& facts = harnessBridgeFacts();
  EXPECT_FALSE(facts.stateBeforeFirstStore);
  EXPECT_TRUE(facts.firstStoreInstalledVm);
  EXPECT_TRUE(facts.secondStoreKeptState);
  ASSERT_NE(getTypeRegistry(), nullptr);
}

TEST_F(JvmStateTest, FreshThreadIsAttachedAsDaemonOnceAndDetachedWhenItEnds) {
  const jint before = harnessCallStaticInt(env, kThreadsClass, "liveThreads");
  JNIEnv* first = nullptr;
  JNIEnv* second = nullptr;
  bool daemon = false;
  jint during = 0;
  std::thread worker([&] {
    first = checkAndGetJniEnv(nullptr);
    second = checkAndGetJniEnv(nullptr);
    if (first == nullptr) return;
    daemon = harnessCallStaticBoolean(first, kThreadsClass, "isDaemon");
    during = harnessCallStaticInt(first, kThreadsClass, "liveThreads");
  });
  worker.join();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(daemon);
  // Two look-ups on the worker add one Java thread, not two. The count drops back only when the
  // worker ends, so the next check relies on the join above.
  EXPECT_EQ(during, before + 1);
  EXPECT_EQ(harnessCallStaticInt(env, kThreadsClass, "liveThreads"), before);
}

TEST_F(JvmStateTest, UserEnvironmentAttachesANormalThread) {
  // Both flags start at the opposite of the expected result, so a worker that returns early fails
  // the test.
  bool daemon = true;
  bool same = false;
  std::thread worker([&] {
    JNIEnv* user = checkAndGetUserEnv();
    if (user == nullptr) return;
    daemon = harnessCallStaticBoolean(user, kThreadsClass, "isDaemon");
    // The kind is fixed by the first look-up; the daemon look-up gets the same environment.
    same = checkAndGetJniEnv(nullptr) == user;
  });
  worker.join();
  EXPECT_FALSE(daemon);
  EXPECT_TRUE(same);
}

TEST_F(JvmStateTest, MainAndHostAttachedThreadsAreNeverDetached) {
  EXPECT_EQ(checkAndGetJniEnv(nullptr), env);
  EXPECT_EQ(checkAndGetUserEnv(), env);
  EXPECT_EQ(JniStateImpl::getEnvForCurrentThread(harnessVm()), env);

  const jint before = harnessCallStaticInt(env, kThreadsClass, "liveThreads");
  bool stillAttached = false;
  bool sameEnv = false;
  // Starts at a value other than JNI_OK, so a failed attach cannot pass for a successful detach.
  jint hostDetach = -1;
  std::thread host([&] {
    JNIEnv* own = nullptr;
    JavaVMAttachArgs args{JNI_VERSION_1_8, const_cast<char*>("host-thread"), nullptr};
    if (harnessVm()->AttachCurrentThread(reinterpret_cast<void**>(&own), &args) != JNI_OK) return;
    sameEnv = checkAndGetJniEnv(nullptr) == own && checkAndGetUserEnv() == own;
    // Asks after both look-ups, to show that they reused the host's attachment without ending it.
    stillAttached = JniStateImpl::getEnvForCurrentThread(harnessVm()) == own;
    // Detaching is the host's business.
    hostDetach = harnessVm()->DetachCurrentThread();
  });
  host.join();
  EXPECT_TRUE(sameEnv);
  EXPECT_TRUE(stillAttached);
  EXPECT_EQ(hostDetach, JNI_OK);
  EXPECT_EQ(harnessCallStaticInt(env, kThreadsClass, "liveThreads"), before);
}

TEST_F(JvmStateTest, GivenEnvironmentIsUsedAndNoStateGivesNone) {
  auto saved = getGlobalJniState();
  // The state is shared by the whole process, so it is put back before the checks; the other tests
  // depend on it.
  setGlobalJniState(nullptr);
  JNIEnv* given = nullptr;
  // A non-null marker that is never dereferenced; finding nullptr later proves that the look-up
  // ran and returned nothing.
  JNIEnv* looked = reinterpret_cast<JNIEnv*>(1);
  bool registry = true;
  std::thread worker([&] {
    // The environment belongs to the test thread, so the worker only passes the pointer through
    // and makes no JNI call with it.
    given = checkAndGetJniEnv(env);
    looked = checkAndGetJniEnv(nullptr);
    registry = getTypeRegistry() != nullptr;
  });
  worker.join();
  setGlobalJniState(saved);
  EXPECT_EQ(given, env);
  EXPECT_EQ(looked, nullptr);
  EXPECT_FALSE(registry);
}

TEST_F(JvmStateTest, ClearedOrDestroyedStateGivesNoEnvironment) {
  // A private state object, so clearing and destroying it leaves the global state alone.
  auto impl = std::make_shared<JniStateImpl>(harnessVm());
  JNIEnv* cleared = reinterpret_cast<JNIEnv*>(1);
  JNIEnv* destroyed = reinterpret_cast<JNIEnv*>(1);
  impl->clearJvm();
  // A new thread has no attachment yet, so the answer must come from the cleared state and not
  // from an earlier look-up.
  std::thread([&] { cleared = impl->checkAndGetEnv(true); }).join();
  // Setting the virtual machine again gives destroy() a working state to end, with a type registry
  // that must be gone afterwards.
  impl->setJvm(harnessVm());
  EXPECT_NE(impl->typeRegistry(), nullptr);
  impl->destroy();
  std::thread([&] { destroyed = impl->checkAndGetEnv(true); }).join();
  EXPECT_EQ(cleared, nullptr);
  EXPECT_EQ(destroyed, nullptr);
  EXPECT_EQ(impl->typeRegistry(), nullptr);
}

struct JvmThrowRow {
  const char* method;
  const char* exceptionClass;
};

class JvmCheckExceptionTest : public JvmTest, public ::testing::WithParamInterface<JvmThrowRow> {};

TEST_P(JvmCheckExceptionTest, PendingExceptionIsReportedAndCleared) {
  EXPECT_TRUE(CHECK_JNI_EXCEPTION(env, "nothing pending"));
  // Classes and the method are looked up before the throw, because most JNI calls are not allowed
  // while an exception is pending.
  jclass expected = env->FindClass(GetParam().exceptionClass);
  jclass clazz = env->FindClass("jnifixture/Throwers");
  ASSERT_NE(clazz, nullptr);
  jmethodID id = env->GetStaticMethodID(clazz, GetParam().method, "()V");
  ASSERT_NE(id, nullptr);
  env->CallStaticVoidMethod(clazz, id);
  ASSERT_TRUE(env->ExceptionCheck());
  // ExceptionOccurred leaves the exception pending but gives a local reference to it, which is
  // still usable for the type check after the macro has cleared the pending state.
  jthrowable thrown = env->ExceptionOccurred();
  EXPECT_FALSE(CHECK_JNI_EXCEPTION(env, "the fixture threw"));
  EXPECT_TRUE(env->IsInstanceOf(thrown, expected));
  EXPECT_FALSE(env->ExceptionCheck());
  env->DeleteLocalRef(expected);
  env->DeleteLocalRef(thrown);
  env->DeleteLocalRef(clazz);
}

// One row each for a checked exception, an unchecked one and an Error, so that clearing is not
// limited to subclasses of Exception.
INSTANTIATE_TEST_SUITE_P(Kinds, JvmCheckExceptionTest,
                         ::testing::Values(JvmThrowRow{"throwChecked", "java/lang/Exception"},
                                           JvmThrowRow{"throwRuntime", "java/lang/RuntimeException"},
                                           JvmThrowRow{"throwError", "java/lang/Error"}));

}  // namespace
