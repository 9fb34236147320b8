#include <jvmti.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "javajni/java_builtin_class.h"
#include "javajni/java_type_registry.h"
#include "javajni/jni_ref_policy.h"
#include "javajni/jni_state.h"
#include "javajni/reflection_engine.h"
#include "jvm/jvm_harness.h"
#include "qvo_api.h"

namespace {

JavaVM* gHarnessVm = nullptr;
JNIEnv* gHarnessMainEnv = nullptr;
HarnessBridgeFacts gHarnessFacts;

struct HarnessCounting {
  HarnessRefCounts counts;
  jlong localsOfThread = -1;  // Thread.getId() whose JNI locals count; -1: every thread's
};

jint JNICALL harnessCountRoot(jvmtiHeapReferenceKind kind, const jvmtiHeapReferenceInfo* info, jlong, jlong, jlong,
                              jlong*, jlong*, jint, void* userData) {
  auto* counting = static_cast<HarnessCounting*>(userData);
  if (kind == JVMTI_HEAP_REFERENCE_JNI_GLOBAL) ++counting->counts.global;
  if (kind == JVMTI_HEAP_REFERENCE_JNI_LOCAL &&
      (counting->localsOfThread < 0 || (info != nullptr && info->jni_local.thread_id == counting->localsOfThread))) {
    ++counting->counts.local;
  }
  return 0;  // roots only: do not follow further
}

// Thread.currentThread().getId() of the thread whose environment this is.
jlong harnessThreadId(JNIEnv* env) {
  jclass thread = env->FindClass("java/lang/Thread");
  jobject current =
      env->CallStaticObjectMethod(thread, env->GetStaticMethodID(thread, "currentThread", "()Ljava/lang/Thread;"));
  if (env->ExceptionCheck()) env->ExceptionClear();
  jlong id = env->CallLongMethod(current, env->GetMethodID(thread, "getId", "()J"));
  if (env->ExceptionCheck()) env->ExceptionClear();
  env->DeleteLocalRef(current);
  env->DeleteLocalRef(thread);
  return id;
}

jvmtiEnv* harnessJvmti() {
  static jvmtiEnv* jvmti = [] {
    jvmtiEnv* ti = nullptr;
    if (gHarnessVm->GetEnv(reinterpret_cast<void**>(&ti), JVMTI_VERSION_1_2) != JNI_OK) return ti;
    jvmtiCapabilities caps{};
    caps.can_tag_objects = 1;
    if (ti->AddCapabilities(&caps) != JVMTI_ERROR_NONE) return static_cast<jvmtiEnv*>(nullptr);
    return ti;
  }();
  return jvmti;
}

void recordBridgeInstall() {
  gHarnessFacts.stateBeforeFirstStore = getGlobalJniState() != nullptr;
  qvo_options_t options = qvo_createOptions();
  qvo_store_t first = qvo_createStoreJava(options, "local:///", gHarnessVm);
  auto state = getGlobalJniState();
  gHarnessFacts.firstStoreInstalledVm = state && state->impl() && state->impl()->getJvm() == gHarnessVm;
  qvo_store_t second = qvo_createStoreJava(options, "local:///", gHarnessVm);
  gHarnessFacts.secondStoreKeptState = getGlobalJniState() == state;
  qvo_freeStore(second);
  qvo_freeStore(first);
  qvo_freeOptions(options);
}

}  // namespace

JavaVM* harnessVm() { return gHarnessVm; }
JNIEnv* harnessMainEnv() { return gHarnessMainEnv; }
const HarnessBridgeFacts& harnessBridgeFacts() { return gHarnessFacts; }

HarnessRefCounts harnessCountJniRefs(JNIEnv* localsOf) {
  HarnessCounting counting;
  jvmtiEnv* jvmti = harnessJvmti();
  if (jvmti == nullptr) {
    ADD_FAILURE() << "no JVMTI environment";
    return counting.counts;
  }
  if (localsOf != nullptr) counting.localsOfThread = harnessThreadId(localsOf);
  jvmtiHeapCallbacks callbacks{};
  callbacks.heap_reference_callback = harnessCountRoot;
  EXPECT_EQ(jvmti->FollowReferences(0, nullptr, nullptr, &callbacks, &counting), JVMTI_ERROR_NONE);
  return counting.counts;
}

void harnessExpectCallsLeaveNoReferences(const std::vector<HarnessRefFamily>& families, int calls) {
  for (const auto& [name, call] : families) {
    HarnessRefCounts before, after;
    int32_t libraryBefore = 0, libraryAfter = 0;
    std::thread worker([&, call = call] {
      JNIEnv* e = checkAndGetJniEnv(nullptr);
      if (e == nullptr) return;
      call(e);  // first-use set-up (engine, class loading) before counting
      before = harnessCountJniRefs(e);
      libraryBefore = GlobalRefPolicy::getCount();
      for (int i = 0; i < calls; ++i) call(e);
      after = harnessCountJniRefs(e);
      libraryAfter = GlobalRefPolicy::getCount();
    });
    worker.join();
    // The JVM's count holds its own global references too, which its threads make and drop
    // meanwhile (a few either way under load): the library's own count must not move, and the
    // JVM's may not grow by more than that drift, far below one reference per call.
    constexpr int kJvmDrift = 4;
    EXPECT_EQ(libraryAfter, libraryBefore) << name;
    EXPECT_LE(after.global, before.global + kJvmDrift) << name;
    EXPECT_EQ(after.local, before.local) << name;
    EXPECT_GT(before.global, 0) << name;
  }
}

namespace {

jmethodID harnessStaticMethod(JNIEnv* env, const char* className, const char* name, const char* signature,
                              jclass* clazz) {
  *clazz = env->FindClass(className);
  if (*clazz == nullptr) {
    env->ExceptionClear();
    ADD_FAILURE() << "no class " << className;
    return nullptr;
  }
  jmethodID id = env->GetStaticMethodID(*clazz, name, signature);
  if (id == nullptr) {
    env->ExceptionClear();
    ADD_FAILURE() << "no method " << name;
  }
  return id;
}

}  // namespace

jint harnessCallStaticInt(JNIEnv* env, const char* className, const char* name) {
  jclass clazz = nullptr;
  jmethodID id = harnessStaticMethod(env, className, name, "()I", &clazz);
  jint value = id != nullptr ? env->CallStaticIntMethod(clazz, id) : -1;
  EXPECT_FALSE(env->ExceptionCheck());
  if (clazz != nullptr) env->DeleteLocalRef(clazz);
  return value;
}

bool harnessCallStaticBoolean(JNIEnv* env, const char* className, const char* name) {
  jclass clazz = nullptr;
  jmethodID id = harnessStaticMethod(env, className, name, "()Z", &clazz);
  bool value = id != nullptr && env->CallStaticBooleanMethod(clazz, id) == JNI_TRUE;
  EXPECT_FALSE(env->ExceptionCheck());
  if (clazz != nullptr) env->DeleteLocalRef(clazz);
  return value;
}

jobject harnessCallStaticObject(JNIEnv* env, const char* className, const char* name, const char* signature) {
  jclass clazz = nullptr;
  jmethodID id = harnessStaticMethod(env, className, name, signature, &clazz);
  jobject value = id != nullptr ? env->CallStaticObjectMethod(clazz, id) : nullptr;
  EXPECT_FALSE(env->ExceptionCheck());
  if (clazz != nullptr) env->DeleteLocalRef(clazz);
  return value;
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string classPath = std::string("-Djava.class.path=") + QVO_JNI_FIXTURE_JAR;
  // A small direct-memory limit: allocating a direct buffer of the largest capacity fails in Java.
  JavaVMOption options[3];
  options[0].optionString = classPath.data();
  options[1].optionString = const_cast<char*>("-Xcheck:jni");
  options[2].optionString = const_cast<char*>("-XX:MaxDirectMemorySize=64m");
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = 3;
  args.options = options;
  args.ignoreUnrecognized = JNI_FALSE;
  if (JNI_CreateJavaVM(&gHarnessVm, reinterpret_cast<void**>(&gHarnessMainEnv), &args) != JNI_OK) {
    std::fprintf(stderr, "the Java virtual machine of %s did not start\n", QVO_JAVA_HOME);
    return 1;
  }
  recordBridgeInstall();
  // The engine's global references live as long as the process: made before any test counts.
  (void)ReflectionEngine::get();
  // So are the built-in classes the wrappers register on first use.
  (void)JavaObjectClass::theClass(nullptr);
  (void)JavaStringClass::theClass(nullptr);
  // The host's part: the primitive types by name, for member types such as "int".
  getTypeRegistry()->initPrimitiveTypes();
  int rc = RUN_ALL_TESTS();
  // The virtual machine is not destroyed: daemon threads may still run; end at once.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(rc);
}
