/*
 * Tests the object and string wrappers on real Java objects: the text they give, who owns the
 * reference they hold, how instances are made, and how mapped fields are copied between Java and
 * native variables. A wrapper pairs a class with a reference policy and takes its reference later
 * through initWith or a factory, so several tests look at the state before anything is held. The
 * field tests bind native variables by address and then sync in both directions.
 */
#include "javajni/java_builtin_class.h"
#include "javajni/java_object.h"
#include "javajni/java_string.h"
#include "jvm/jvm_harness.h"
#include "testing/log_capture.h"

namespace {

class JvmObjectTest : public JvmTest {
 protected:
  // A method that returns a value cannot use ASSERT, so a failed init is recorded and the class is
  // handed back all the same.
  std::shared_ptr<JavaClass> initedClass(const char* name) {
    auto cls = std::make_shared<JavaClass>(name);
    EXPECT_TRUE(cls->init(env)) << name;
    return cls;
  }
};

TEST_F(JvmObjectTest, TextOfEmptyStringAndInterfaceWrappers) {
  // Both sides are pointers, so this asks for the one shared null text, not merely for equal
  // characters.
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
  // The wrapper's class decides the text: the object is an ArrayList, but a wrapper declared as
  // the List interface answers with the fixed interface text.
  EXPECT_EQ(listWrapper.toString(), JavaObject::JAVA_INF());
  EXPECT_TRUE(listWrapper.isInstanceOf(list, env));
  EXPECT_FALSE(listWrapper.isInstanceOf(initedClass("java.util.Map"), env));
  env->DeleteLocalRef(arrayList);
}

TEST_F(JvmObjectTest, NullTextAndNullReferenceGiveEmptyWrappers) {
  auto fromText = JavaString::makeLocal(JniSharedStr(), env);
  ASSERT_NE(fromText, nullptr);
  // A wrapper that holds nothing is still a valid object. Its toString gives the "JavaNull" text,
  // while getStringValue gives a null pointer, so only the latter tells a null string from a real
  // one.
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
    // Leaking empties the wrapper, so its destructor has nothing to release and the caller must
    // delete the reference, as the end of this test does.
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
  // A second reference to the same list has a handle of its own, so equals cannot pass by
  // comparing handles.
  jobject same = env->NewLocalRef(list.getJavaValue());
  EXPECT_TRUE(list.equals(same));
  env->DeleteLocalRef(same);

  JavaObject integer(initedClass("java.lang.Integer"), JniRefPolicy::LOCAL);
  // Integer's constructors take an argument, so there is none to call without one; the wrapper
  // refuses and logs instead of leaving a Java exception.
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

namespace {

class JvmFieldSyncTest : public JvmTest {
 protected:
  // Builds the field record by hand. The type name selects the copy rule and the JNI signature
  // finds the field, which is why both are passed.
  std::shared_ptr<JavaFieldInfo> mapped(jclass cls, const char* name, const char* typeName, const char* signature) {
    auto info = std::make_shared<JavaFieldInfo>(std::make_shared<std::string>(name));
    info->typeName = std::make_shared<std::string>(typeName);
    info->fieldId = env->GetFieldID(cls, name, signature);
    return info;
  }
};

TEST_F(JvmFieldSyncTest, FieldsCopyBothWaysByTheirTypeNames) {
  auto cls = std::make_shared<JavaClass>("jnifixture.Fields");
  ASSERT_TRUE(cls->init(env));
  JavaObject object(cls, JniRefPolicy::LOCAL);
  EXPECT_FALSE(object.syncToJavaValue(env));  // nothing held
  ASSERT_TRUE(object.initWith(env));
  EXPECT_TRUE(object.syncToJavaValue(env));   // held, no mappings
  EXPECT_TRUE(object.syncFromJavaValue(env));

  int32_t i = 0;
  int16_t s = 0;
  uint8_t z = 0;
  float f = 0;
  double d = 0;
  JavaString text(JniRefPolicy::LOCAL);
  int8_t b = 0;
  uint32_t c = 0;
  int64_t j = 0;
  jclass raw = cls->getClass();
  // The mapping keeps the variable's address, not its value: i is set to 41 further down and the
  // next sync writes 41. The variables must therefore outlive the last sync.
  object.addFieldMapping(mapped(raw, "i", "I", "I"), &i);
  object.addFieldMapping(mapped(raw, "s", "S", "S"), &s);
  object.addFieldMapping(mapped(raw, "z", "Z", "Z"), &z);
  object.addFieldMapping(mapped(raw, "j", "J", "J"), &j);  // no copy rule: skipped
  object.addFieldMapping(mapped(raw, "f", "F", "F"), &f);
  object.addFieldMapping(mapped(raw, "d", "D", "D"), &d);
  object.addFieldMapping(mapped(raw, "text", "java/lang/String", "Ljava/lang/String;"), &text);
  object.addFieldMapping(mapped(raw, "b", "B", "B"), &b);
  object.addFieldMapping(mapped(raw, "c", "C", "C"), &c);

  qvo::testing::LogCapture log;
  ASSERT_TRUE(object.syncFromJavaValue(env));
  // A field without a copy rule is logged and left out, j stays 0, and the sync as a whole still
  // succeeds.
  EXPECT_TRUE(log.contains("Unable to copy data to field j"));
  EXPECT_EQ(i, 1);
  EXPECT_EQ(s, 2);
  EXPECT_EQ(z, 1);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(*text.getStringValue(), "from java");
  EXPECT_EQ(b, -3);
  EXPECT_EQ(c, 65535u);
  EXPECT_EQ(j, 0);

  i = 41;
  z = 2;  // bit 0 only: false
  // A Java char has 16 bits, so only the low half of 0x10041 arrives, which is 0x41.
  c = 0x10041;
  ASSERT_TRUE(text.initWith(env, env->NewStringUTF("from native")));
  ASSERT_TRUE(object.syncToJavaValue(env));
  jobject held = object.getJavaValue();
  EXPECT_EQ(env->GetIntField(held, env->GetFieldID(raw, "i", "I")), 41);
  EXPECT_EQ(env->GetBooleanField(held, env->GetFieldID(raw, "z", "Z")), JNI_FALSE);
  EXPECT_EQ(env->GetCharField(held, env->GetFieldID(raw, "c", "C")), 0x41);
  auto back = static_cast<jstring>(env->GetObjectField(held, env->GetFieldID(raw, "text", "Ljava/lang/String;")));
  EXPECT_EQ(*JavaString::fromJava(back, env), "from native");
  env->DeleteLocalRef(back);
}

}  // namespace
