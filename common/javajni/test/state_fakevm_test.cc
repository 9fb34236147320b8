// The environment look-up on a hand-made virtual-machine function table: answers a real virtual
// machine never gives (GetEnv -3), and counts of attaches and detaches.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "javajni/java_type_registry.h"
#include "javajni/jni_state.h"

namespace {

struct FakeVmCounters {
  std::atomic<int> attaches{0};
  std::atomic<int> daemonAttaches{0};
  std::atomic<int> detaches{0};
  std::atomic<int> getEnvCalls{0};
  // Answers of GetEnv still to give before the normal behaviour (0 or -2 by attachment).
  std::atomic<int> versionRefusals{0};
  std::atomic<bool> attachFails{false};
};

FakeVmCounters gFakeVm;
thread_local bool tFakeAttached = false;
JNIEnv_ gFakeEnv{};

jint JNICALL fakeGetEnv(JavaVM*, void** env, jint) {
  ++gFakeVm.getEnvCalls;
  if (gFakeVm.versionRefusals.load() > 0) {
    --gFakeVm.versionRefusals;
    *env = nullptr;
    return JNI_EVERSION;
  }
  *env = tFakeAttached ? &gFakeEnv : nullptr;
  return tFakeAttached ? JNI_OK : JNI_EDETACHED;
}

jint fakeAttach(void** env, std::atomic<int>& counter) {
  if (gFakeVm.attachFails.load()) return JNI_ERR;
  ++counter;
  tFakeAttached = true;
  *env = &gFakeEnv;
  return JNI_OK;
}

jint JNICALL fakeAttachCurrentThread(JavaVM*, void** env, void*) { return fakeAttach(env, gFakeVm.attaches); }
jint JNICALL fakeAttachAsDaemon(JavaVM*, void** env, void*) { return fakeAttach(env, gFakeVm.daemonAttaches); }
jint JNICALL fakeDetach(JavaVM*) {
  ++gFakeVm.detaches;
  tFakeAttached = false;
  return JNI_OK;
}
jint JNICALL fakeDestroy(JavaVM*) { return JNI_OK; }

const JNIInvokeInterface_ kFakeVmTable = {nullptr,  nullptr,    nullptr,    fakeDestroy, fakeAttachCurrentThread,
                                          fakeDetach, fakeGetEnv, fakeAttachAsDaemon};
JavaVM gFakeJavaVm{&kFakeVmTable};

class StateFakeVmTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = getGlobalJniState();
    gFakeVm.attaches = 0;
    gFakeVm.daemonAttaches = 0;
    gFakeVm.detaches = 0;
    gFakeVm.getEnvCalls = 0;
    gFakeVm.versionRefusals = 0;
    gFakeVm.attachFails = false;
    impl_ = std::make_shared<JniStateImpl>(&gFakeJavaVm);
    setGlobalJniState(std::make_shared<JniState>(impl_));
  }
  void TearDown() override { setGlobalJniState(saved_); }

  std::shared_ptr<JniState> saved_;
  std::shared_ptr<JniStateImpl> impl_;
};

TEST_F(StateFakeVmTest, UnknownThreadIsAttachedOnceAndDetachedAtItsEnd) {
  JNIEnv* first = nullptr;
  JNIEnv* second = nullptr;
  std::thread([&] {
    first = checkAndGetJniEnv(nullptr);
    second = checkAndGetUserEnv();
  }).join();
  EXPECT_EQ(first, &gFakeEnv);
  EXPECT_EQ(second, &gFakeEnv);
  EXPECT_EQ(gFakeVm.daemonAttaches, 1);
  EXPECT_EQ(gFakeVm.attaches, 0);
  EXPECT_EQ(gFakeVm.detaches, 1);
}

TEST_F(StateFakeVmTest, HostAttachedThreadIsNeverDetached) {
  std::thread([&] {
    tFakeAttached = true;  // the host attached it
    EXPECT_EQ(checkAndGetJniEnv(nullptr), &gFakeEnv);
  }).join();
  EXPECT_EQ(gFakeVm.daemonAttaches, 0);
  EXPECT_EQ(gFakeVm.detaches, 0);
}

TEST_F(StateFakeVmTest, VersionRefusedGivesNoneNowAndIsAskedAgain) {
  gFakeVm.versionRefusals = 1;
  JNIEnv* refused = reinterpret_cast<JNIEnv*>(1);
  JNIEnv* later = nullptr;
  std::thread([&] {
    refused = checkAndGetJniEnv(nullptr);
    later = checkAndGetJniEnv(nullptr);
  }).join();
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(later, &gFakeEnv);
  EXPECT_EQ(gFakeVm.daemonAttaches, 1);
  EXPECT_EQ(gFakeVm.detaches, 1);
}

TEST_F(StateFakeVmTest, FailedAttachIsRetriedOnTheNextLookUp) {
  gFakeVm.attachFails = true;
  JNIEnv* failed = reinterpret_cast<JNIEnv*>(1);
  JNIEnv* later = nullptr;
  std::thread([&] {
    failed = checkAndGetJniEnv(nullptr);
    gFakeVm.attachFails = false;
    later = checkAndGetJniEnv(nullptr);
  }).join();
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(later, &gFakeEnv);
  EXPECT_EQ(gFakeVm.detaches, 1);
}

TEST_F(StateFakeVmTest, ClearedVirtualMachineGivesNoEnvironmentAndNoRecord) {
  impl_->clearJvm();
  JNIEnv* env = reinterpret_cast<JNIEnv*>(1);
  std::thread([&] { env = checkAndGetJniEnv(nullptr); }).join();
  EXPECT_EQ(env, nullptr);
  EXPECT_EQ(gFakeVm.getEnvCalls, 0);
  EXPECT_EQ(JniStateImpl::getEnvForCurrentThread(static_cast<JavaVM*>(nullptr)), nullptr);
}

// A thread's record keeps its state: replacing and dropping the state while the thread runs is
// safe, and the thread is still detached when it ends.
TEST_F(StateFakeVmTest, StateMayBeReplacedAndDroppedBeforeTheThreadEnds) {
  std::atomic<int> step{0};
  std::thread worker([&] {
    EXPECT_EQ(checkAndGetJniEnv(nullptr), &gFakeEnv);
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    // The same record answers, whichever state is installed now.
    EXPECT_EQ(checkAndGetJniEnv(nullptr), &gFakeEnv);
  });
  while (step.load() != 1) std::this_thread::yield();
  setGlobalJniState(std::make_shared<JniState>(std::make_shared<JniStateImpl>(&gFakeJavaVm)));
  std::weak_ptr<JniStateImpl> first = impl_;
  impl_.reset();
  EXPECT_FALSE(first.expired());  // the running thread's record holds it
  step = 2;
  worker.join();
  EXPECT_TRUE(first.expired());
  EXPECT_EQ(gFakeVm.detaches, 1);
}

TEST_F(StateFakeVmTest, AttachHelpersAndDestroy) {
  std::thread([&] {
    EXPECT_EQ(impl_->attachCurrentThread("named"), &gFakeEnv);
    EXPECT_TRUE(impl_->detatchCurrentThread());
    EXPECT_EQ(impl_->attachCurrentThreadAsDaemon("named"), &gFakeEnv);
    EXPECT_TRUE(impl_->detatchCurrentThread());
  }).join();
  EXPECT_EQ(gFakeVm.attaches, 1);
  EXPECT_EQ(gFakeVm.daemonAttaches, 1);
  auto registry = impl_->typeRegistry();
  ASSERT_NE(registry, nullptr);
  EXPECT_EQ(registry->size(), 0u);
  for (int kind = BT_NONE; kind < BT_LAST; ++kind) {
    EXPECT_EQ(registry->getBuiltinType(static_cast<BuiltinType>(kind)), nullptr);
  }
  EXPECT_EQ(getTypeRegistry(), registry);
  impl_->destroy();
  EXPECT_FALSE(impl_->anyJvm());
  EXPECT_EQ(impl_->typeRegistry(), nullptr);
  EXPECT_FALSE(impl_->detatchCurrentThread());
  EXPECT_EQ(impl_->attachCurrentThread("x"), nullptr);
}

// Destructors run at process exit, after the main thread's record is gone, get no environment
// (the record's owner is not used after its end) and make no JNI call.
TEST_F(StateFakeVmTest, LookUpsAtProcessExitFindNoEnvironment) {
  EXPECT_EXIT(
      {
        if (checkAndGetJniEnv(nullptr) != &gFakeEnv) ::_exit(2);
        static struct AtExit {
          ~AtExit() {
            if (checkAndGetJniEnv(nullptr) != nullptr) ::_exit(3);
          }
        } atExit;
        (void)atExit;
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(StateNoStateTest, NothingWithoutAGlobalState) {
  auto saved = getGlobalJniState();
  setGlobalJniState(nullptr);
  JNIEnv* given = reinterpret_cast<JNIEnv*>(&gFakeEnv);
  EXPECT_EQ(checkAndGetJniEnv(given), given);
  EXPECT_EQ(checkAndGetJniEnv(nullptr), nullptr);
  EXPECT_EQ(checkAndGetUserEnv(), nullptr);
  EXPECT_EQ(getTypeRegistry(), nullptr);
  logException(nullptr, nullptr);
  setGlobalJniState(saved);
}

}  // namespace
