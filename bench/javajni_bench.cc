// The library's environment look-up and Java string round trip against the same work written by
// hand, on one Java virtual machine started by the program (the main thread, attached by it).
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "javajni/java_class.h"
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

}  // namespace
