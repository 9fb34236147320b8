// The library's environment look-up and Java string round trip against the same work written by
// hand, on one Java virtual machine started by the program (the main thread, attached by it).
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "javajni/java_byte_buffer.h"
#include "javajni/java_class.h"
#include "javajni/java_collection.h"
#include "javajni/java_prim_array.h"
#include "javajni/java_string.h"
#include "javajni/java_type_registry.h"
#include "javajni/java_value.h"
#include "javajni/jni_state.h"

namespace {

JavaVM* benchVm() {
  static JavaVM* vm = [] {
    JavaVM* created = nullptr;
    JNIEnv* env = nullptr;
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    if (JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args) != JNI_OK) std::abort();
    setGlobalJniState(std::make_shared<JniState>(std::make_shared<JniStateImpl>(created)));
    getTypeRegistry()->initPrimitiveTypes();
    return created;
  }();
  return vm;
}

JNIEnv* benchEnvByHand() {
  JNIEnv* env = nullptr;
  benchVm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8);
  return env;
}

void BM_EnvLookupLibrary(benchmark::State& state) {
  benchVm();
  for (auto _ : state) benchmark::DoNotOptimize(checkAndGetJniEnv(nullptr));
}
BENCHMARK(BM_EnvLookupLibrary);

void BM_EnvLookupByHand(benchmark::State& state) {
  JavaVM* vm = benchVm();
  for (auto _ : state) {
    JNIEnv* env = nullptr;
    vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8);
    benchmark::DoNotOptimize(env);
  }
}
BENCHMARK(BM_EnvLookupByHand);

const std::shared_ptr<std::string>& benchText() {
  static auto text = std::make_shared<std::string>(64 * 1024, 'q');
  return text;
}

void BM_StringRoundTripLibrary(benchmark::State& state) {
  JNIEnv* env = benchEnvByHand();
  for (auto _ : state) {
    jstring s = JavaString::toJava(benchText(), env);
    auto back = JavaString::fromJava(s, env);
    env->DeleteLocalRef(s);
    benchmark::DoNotOptimize(back);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * 64 * 1024);
}
BENCHMARK(BM_StringRoundTripLibrary);

void BM_StringRoundTripByHand(benchmark::State& state) {
  JNIEnv* env = benchEnvByHand();
  for (auto _ : state) {
    jstring s = env->NewStringUTF(benchText()->c_str());
    const char* chars = env->GetStringUTFChars(s, nullptr);
    auto back = std::make_shared<std::string>(chars);
    env->ReleaseStringUTFChars(s, chars);
    env->DeleteLocalRef(s);
    benchmark::DoNotOptimize(back);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * 64 * 1024);
}
BENCHMARK(BM_StringRoundTripByHand);

// Math.abs(int) through the class handle and its method record, against a cached id by hand.
void BM_StaticIntCallLibrary(benchmark::State& state) {
  JNIEnv* env = benchEnvByHand();
  auto math = getTypeRegistry()->importClass("java.lang.Math");
  std::shared_ptr<JavaMethodInfo> abs;
  for (const auto& m : *math->getClassInfo()->getMethods(env)) {
    if (*m->name == "abs" && m->getParametersCount() == 1 && *(*m->parameters)[0]->typeName == "int") abs = m;
  }
  if (!abs) std::abort();
  jvalue arg{};
  arg.i = -7;
  for (auto _ : state) {
    auto result = JavaClassHelper::invoke(env, math.get(), abs, &arg);
    benchmark::DoNotOptimize(result->getPrimValue().i);
  }
}
BENCHMARK(BM_StaticIntCallLibrary);

void BM_StaticIntCallByHand(benchmark::State& state) {
  JNIEnv* env = benchEnvByHand();
  jclass math = env->FindClass("java/lang/Math");
  jmethodID abs = env->GetStaticMethodID(math, "abs", "(I)I");
  jvalue arg{};
  arg.i = -7;
  for (auto _ : state) benchmark::DoNotOptimize(env->CallStaticIntMethodA(math, abs, &arg));
  env->DeleteLocalRef(math);
}
BENCHMARK(BM_StaticIntCallByHand);

// ---- arrays, byte buffers, collections ----------------------------------------------------------

constexpr int kRegionBytes = 1 << 20;

// A 1 MiB byte[] kept as a global reference for the whole run.
jbyteArray benchByteArray(JNIEnv* env) {
  static jbyteArray array = [env] {
    jbyteArray local = env->NewByteArray(kRegionBytes);
    auto global = static_cast<jbyteArray>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
  }();
  return array;
}

void BM_ByteArrayRegionLibrary(benchmark::State& state) {
  JNIEnv* env = benchEnvByHand();
  getTypeRegistry()->initBuiltinClasses();
  JavaByteArray array(JniRefPolicy::NOOP);
  array.initWith(env, benchByteArray(env));
  std::string bytes(kRegionBytes, 'b');
  for (auto _ : state) {
    array.setArrayRegion(0, bytes, env);
    array.getArrayRegion(0, bytes, env);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kRegionBytes);
}
BENCHMARK(BM_ByteArrayRegionLibrary);

void BM_ByteArrayRegionByHand(benchmark::State& state) {
  JNIEnv* env = benchEnvByHand();
  jbyteArray array = benchByteArray(env);
  std::string bytes(kRegionBytes, 'b');
  for (auto _ : state) {
    env->SetByteArrayRegion(array, 0, kRegionBytes, reinterpret_cast<const jbyte*>(bytes.data()));
    if (env->ExceptionCheck()) break;
    const jsize n = env->GetArrayLength(array);
    bytes.resize(static_cast<size_t>(n));
    env->GetByteArrayRegion(array, 0, n, reinterpret_cast<jbyte*>(bytes.data()));
    if (env->ExceptionCheck()) break;
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kRegionBytes);
}
BENCHMARK(BM_ByteArrayRegionByHand);

jobject benchDirectBuffer(JNIEnv* env) {
  static char storage[4096];
  static jobject buffer = [env] {
    jobject local = env->NewDirectByteBuffer(storage, sizeof storage);
    jobject global = env->NewGlobalRef(local);
    env->DeleteLocalRef(local);
    return global;
  }();
  return buffer;
}

// A direct buffer's bytes, position and limit read through the wrapper.
void BM_DirectBufferReadLibrary(benchmark::State& state) {
  JNIEnv* env = benchEnvByHand();
  getTypeRegistry()->initBuiltinClasses();
  auto wrapper = JavaByteBuffer::wrap(benchDirectBuffer(env), env);
  for (auto _ : state) {
    wrapper->syncFromJavaValue(env);
    benchmark::DoNotOptimize(wrapper->getByteBuffer()->_buf);
  }
}
BENCHMARK(BM_DirectBufferReadLibrary);

void BM_DirectBufferReadByHand(benchmark::State& state) {
  JNIEnv* env = benchEnvByHand();
  jobject buffer = benchDirectBuffer(env);
  jclass cls = env->FindClass("java/nio/ByteBuffer");
  jmethodID position = env->GetMethodID(cls, "position", "()I");
  jmethodID limit = env->GetMethodID(cls, "limit", "()I");
  for (auto _ : state) {
    void* address = env->GetDirectBufferAddress(buffer);
    jint p = env->CallIntMethod(buffer, position);
    if (env->ExceptionCheck()) break;
    jint l = env->CallIntMethod(buffer, limit);
    if (env->ExceptionCheck()) break;
    jlong capacity = env->GetDirectBufferCapacity(buffer);
    benchmark::DoNotOptimize(address);
    benchmark::DoNotOptimize(p + l + capacity);
  }
  env->DeleteLocalRef(cls);
}
BENCHMARK(BM_DirectBufferReadByHand);

constexpr int kListSize = 1000;

jobject benchArrayList(JNIEnv* env) {
  static jobject list = [env] {
    jclass cls = env->FindClass("java/util/ArrayList");
    jobject local = env->NewObject(cls, env->GetMethodID(cls, "<init>", "()V"));
    jmethodID add = env->GetMethodID(cls, "add", "(Ljava/lang/Object;)Z");
    for (int i = 0; i < kListSize; ++i) {
      jstring s = env->NewStringUTF(std::to_string(i).c_str());
      env->CallBooleanMethod(local, add, s);
      env->DeleteLocalRef(s);
    }
    jobject global = env->NewGlobalRef(local);
    env->DeleteLocalRef(local);
    env->DeleteLocalRef(cls);
    return global;
  }();
  return list;
}

// Every element of a 1,000-element ArrayList through Iterator.hasNext and next.
void BM_ListIterationLibrary(benchmark::State& state) {
  JNIEnv* env = benchEnvByHand();
  auto registry = getTypeRegistry();
  registry->initBuiltinClasses();
  auto listType = registry->getBuiltinType(BT_LIST);
  auto iteratorInfo = JavaIteratorClass::theClass(env)->getClassInfo();
  auto iteratorMethod = listType->getJavaClass()->getClassInfo()->findMethod(std::make_shared<std::string>("iterator"));
  auto hasNext = iteratorInfo->findMethod(std::make_shared<std::string>("hasNext"));
  auto next = iteratorInfo->findMethod(std::make_shared<std::string>("next"));
  auto list = listType->wrap(JavaList::makeGlobal(env->NewLocalRef(benchArrayList(env)), env));
  int64_t seen = 0;
  for (auto _ : state) {
    auto iterator = list->invoke(env, iteratorMethod);
    for (auto more = iterator->invoke(env, hasNext); more && more->getPrimValue().z; more = iterator->invoke(env, hasNext)) {
      benchmark::DoNotOptimize(iterator->invoke(env, next));
      ++seen;
    }
  }
  state.SetItemsProcessed(seen);
}
BENCHMARK(BM_ListIterationLibrary);

void BM_ListIterationByHand(benchmark::State& state) {
  JNIEnv* env = benchEnvByHand();
  jobject list = benchArrayList(env);
  jclass listClass = env->FindClass("java/util/List");
  jclass iteratorClass = env->FindClass("java/util/Iterator");
  jmethodID iteratorMethod = env->GetMethodID(listClass, "iterator", "()Ljava/util/Iterator;");
  jmethodID hasNext = env->GetMethodID(iteratorClass, "hasNext", "()Z");
  jmethodID next = env->GetMethodID(iteratorClass, "next", "()Ljava/lang/Object;");
  int64_t seen = 0;
  for (auto _ : state) {
    jobject iterator = env->CallObjectMethod(list, iteratorMethod);
    while (env->CallBooleanMethod(iterator, hasNext) && !env->ExceptionCheck()) {
      jobject item = env->CallObjectMethod(iterator, next);
      if (env->ExceptionCheck()) break;
      benchmark::DoNotOptimize(item);
      env->DeleteLocalRef(item);
      ++seen;
    }
    env->DeleteLocalRef(iterator);
  }
  state.SetItemsProcessed(seen);
  env->DeleteLocalRef(listClass);
  env->DeleteLocalRef(iteratorClass);
}
BENCHMARK(BM_ListIterationByHand);

}  // namespace
