#include "javajni/java_builtin_class.h"
#include "javajni/java_object.h"
#include "javajni/java_string.h"
#include "jvm/jvm_harness.h"
#include "testing/log_capture.h"

namespace {

class JvmObjectTest : public JvmTest {
 protected:
  std::shared_ptr<JavaClass> initedClass(const char* name) {
    auto cls = std::make_shared<JavaClass>(name);
    EXPECT_TRUE(cls->init(env)) << name;
    return cls;
  }
};

TEST_F(JvmObjectTest, TextOfEmptyStringAndInterfaceWrappers) {
  EXPECT_EQ(JavaObject(JniRefPolicy::LOCAL).toString(), JavaObject::JAVA_NULL());
  auto text = JavaString::makeLocal(std::make_shared<std::string>("hello"), env);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(*text->toString(), "hello");
  EXPECT_EQ(*text->getStringValue(), "hello");
  EXPECT_EQ(*text->getClassName(), "java.lang.String");

  auto list = initedClass("java/util/List");
  EXPECT_TRUE(list->isInterface());
  JavaObject listWrapper(list, JniRefPolicy::LOCAL);
  jclass arrayList = env->FindClass("java/util/ArrayList");
  ASSERT_TRUE(listWrapper.initWith(env, env->AllocObject(arrayList)));
  EXPECT_EQ(listWrapper.toString(), JavaObject::JAVA_INF());
  EXPECT_TRUE(listWrapper.isInstanceOf(list, env));
  EXPECT_FALSE(listWrapper.isInstanceOf(initedClass("java.util.Map"), env));
  env->DeleteLocalRef(arrayList);
}

TEST_F(JvmObjectTest, NullTextAndNullReferenceGiveEmptyWrappers) {
  auto fromText = JavaString::makeLocal(JniSharedStr(), env);
  ASSERT_NE(fromText, nullptr);
  EXPECT_EQ(fromText->getJavaValue(), nullptr);
  EXPECT_EQ(*fromText->toString(), "JavaNull");
  EXPECT_EQ(fromText->getStringValue(), nullptr);
  auto fromRef = JavaString::makeLocal(static_cast<jstring>(nullptr), env);
  ASSERT_NE(fromRef, nullptr);
  EXPECT_EQ(fromRef->getJavaValue(), nullptr);
  JavaObject classless(JniRefPolicy::LOCAL);
  EXPECT_FALSE(classless.initWith(env, nullptr));
}

TEST_F(JvmObjectTest, GlobalWrapperHoldsOneCountedReferenceUntilItGoes) {
  jstring local = env->NewStringUTF("shared");
  {
    auto global = JavaString::makeGlobal(local, env);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(GlobalRefPolicy::getCount(), startGlobalRefs + 1);
    EXPECT_EQ(env->GetObjectRefType(global->getJavaValue()), JNIGlobalRefType);
    EXPECT_EQ(*global->getStringValue(), "shared");
  }
  EXPECT_EQ(GlobalRefPolicy::getCount(), startGlobalRefs);
}

TEST_F(JvmObjectTest, LeakedReferenceOutlivesTheWrapper) {
  jobject kept = nullptr;
  {
    auto text = JavaString::makeLocal(std::make_shared<std::string>("kept"), env);
    kept = text->leakJavaValue();
    EXPECT_EQ(text->getJavaValue(), nullptr);
  }
  EXPECT_EQ(env->GetObjectRefType(kept), JNILocalRefType);
  EXPECT_EQ(*JavaString::fromJava(static_cast<jstring>(kept), env), "kept");
  env->DeleteLocalRef(kept);
}

TEST_F(JvmObjectTest, NewInstancesNeedADefaultConstructor) {
  qvo::testing::LogCapture log;
  JavaObject list(initedClass("java.util.ArrayList"), JniRefPolicy::LOCAL);
  ASSERT_TRUE(list.initWith(env));
  EXPECT_EQ(*list.toString(), "[]");
  jobject same = env->NewLocalRef(list.getJavaValue());
  EXPECT_TRUE(list.equals(same));
  env->DeleteLocalRef(same);

  JavaObject integer(initedClass("java.lang.Integer"), JniRefPolicy::LOCAL);
  EXPECT_FALSE(integer.initWith(env));
  EXPECT_TRUE(log.contains("No constructor found to create raw instance for java.lang.Integer")) << log.text();
  EXPECT_FALSE(JavaObject(JniRefPolicy::LOCAL).initWith(env));
}

TEST_F(JvmObjectTest, ThrowingToStringGivesNullWithNothingPending) {
  qvo::testing::LogCapture log;
  JavaObject bad(initedClass("jnifixture.BadToString"), JniRefPolicy::LOCAL);
  ASSERT_TRUE(bad.initWith(env));
  EXPECT_EQ(bad.toString(), nullptr);
  EXPECT_FALSE(env->ExceptionCheck());
  EXPECT_TRUE(log.contains("JNIEnv Object.toString() failed")) << log.text();
  EXPECT_TRUE(log.contains("java.lang.UnsupportedOperationException: no text")) << log.text();
}

}  // namespace
