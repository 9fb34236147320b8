/*
 * Checks how a Java throwable becomes text and how failed class, method and field look-ups report,
 * against a running virtual machine. The fixture fetches a throwable from a static Java method and
 * passes it to the reflection engine's dump. The tests compare that text, or look at the
 * environment's pending exception and the captured log. The inherited teardown also fails a test
 * that leaves an exception pending or moves the library's global reference count.
 */
#include <sstream>

#include "javajni/java_util.h"
#include "javajni/jni_state.h"
#include "javajni/reflection_engine.h"
#include "jvm/jvm_harness.h"
#include "testing/log_capture.h"

namespace {

class JvmExceptionTest : public JvmTest {
 protected:
  // The tests run in native code that does not return to Java, so local references are not
  // released for them; the throwable's is dropped here.
  std::string dump(const char* method) {
    auto thrown = static_cast<jthrowable>(
        harnessCallStaticObject(env, "jnifixture/Throwers", method, "()Ljava/lang/Throwable;"));
    std::stringstream out;
    ReflectionEngine::get().dumpException(env, out, thrown);
    env->DeleteLocalRef(thrown);
    return out.str();
  }
};

TEST_F(JvmExceptionTest, FramelessThrowableDumpsAsItsTextAlone) {
  EXPECT_EQ(dump("frameless"), "jnifixture.Throwers$Frameless: no frames");
}

TEST_F(JvmExceptionTest, FramesAndCauseGiveFiveLines) {
  EXPECT_EQ(dump("twoFramesWithCause"),
            "java.lang.RuntimeException: top\n"
            "    a.A.f(A.java:1)\n"
            "    b.B.g(B.java:2)\n"
            "Caused by: java.lang.Exception: cause\n"
            "    c.C.m(C.java:3)");
}

TEST_F(JvmExceptionTest, CauseCycleEnds) {
  std::string text = dump("causeCycle");
  // Searching backwards from position 0 can match only at index 0, which makes this a "starts
  // with" check.
  EXPECT_EQ(text.rfind("java.lang.Exception: a", 0), 0u) << text;
  EXPECT_NE(text.find("Caused by: java.lang.Exception: b"), std::string::npos) << text;
  // The outermost throwable prints without the "Caused by: " prefix, so this line could come only
  // from following a to b and back to a.
  EXPECT_EQ(text.find("Caused by: java.lang.Exception: a"), std::string::npos) << text;
}

TEST_F(JvmExceptionTest, DumpSetsAPendingExceptionAsideAndGivesItBack) {
  auto thrown = static_cast<jthrowable>(
      harnessCallStaticObject(env, "jnifixture/Throwers", "twoFramesWithCause", "()Ljava/lang/Throwable;"));
  // JNI allows few calls while an exception is pending, so the dump has to clear this one before
  // it can ask Java for text, then throw it again.
  env->Throw(thrown);
  std::stringstream out;
  ReflectionEngine::get().dumpException(env, out, thrown);
  ASSERT_TRUE(env->ExceptionCheck());
  // This is a second local reference to the same throwable, hence the comparison by object and the
  // two deletions below.
  jthrowable pending = env->ExceptionOccurred();
  env->ExceptionClear();
  EXPECT_TRUE(env->IsSameObject(pending, thrown));
  EXPECT_NE(out.str().find("Caused by: java.lang.Exception: cause"), std::string::npos);
  env->DeleteLocalRef(pending);
  env->DeleteLocalRef(thrown);
}

// Look-ups whose Java side throws answer null, log the throwable with its frames and leave
// nothing pending.
TEST_F(JvmExceptionTest, FailedLookUpsAnswerNullWithNothingPending) {
  qvo::testing::LogCapture log;
  EXPECT_EQ(JavaUtil::findClass(std::make_shared<std::string>("no.such.Thing"), nullptr), nullptr);
  EXPECT_FALSE(env->ExceptionCheck());
  EXPECT_TRUE(log.contains("JNIEnv FindClass failed for class no/such/Thing")) << log.text();
  EXPECT_TRUE(log.contains("java.lang.NoClassDefFoundError")) << log.text();

  // Finding the class initialises it, and its initialiser throws.
  EXPECT_EQ(JavaUtil::findClass(std::make_shared<std::string>("jnifixture.FailingInit"), nullptr), nullptr);
  EXPECT_FALSE(env->ExceptionCheck());
  EXPECT_TRUE(log.contains("java.lang.ExceptionInInitializerError")) << log.text();
  EXPECT_TRUE(log.contains("Caused by: java.lang.IllegalStateException: init")) << log.text();

  jclass clazz = JavaUtil::findClass(std::make_shared<std::string>("java.lang.String"), nullptr);
  ASSERT_NE(clazz, nullptr);
  // JNI matches the whole signature, so String's valueOf(Object) does not serve for a Thread
  // parameter.
  EXPECT_EQ(JavaUtil::findStaticMethod(env, clazz, "valueOf", "(Ljava/lang/Thread;)Ljava/lang/String;"), nullptr);
  EXPECT_FALSE(env->ExceptionCheck());
  EXPECT_TRUE(log.contains("JNIEnv GetStaticMethodID/GetMethodID failed for valueOf")) << log.text();
  EXPECT_TRUE(log.contains("java.lang.NoSuchMethodError")) << log.text();
  EXPECT_EQ(JavaUtil::findMethod(env, clazz, "missing", "()V"), nullptr);
  EXPECT_EQ(JavaUtil::getFieldID(env, clazz, "missing", "I", false), nullptr);
  EXPECT_NE(JavaUtil::findMethod(env, clazz, "length", "()I"), nullptr);
  EXPECT_EQ(JavaUtil::findMethod(env, clazz, "", "()I"), nullptr);
  EXPECT_EQ(JavaUtil::findMethod(env, clazz, "length", ""), nullptr);
  EXPECT_FALSE(env->ExceptionCheck());
  env->DeleteLocalRef(clazz);
}

TEST_F(JvmExceptionTest, LogExceptionIgnoresMissingArguments) {
  logException(nullptr, nullptr);
  logException(env, nullptr);
  EXPECT_FALSE(env->ExceptionCheck());
}

}  // namespace
