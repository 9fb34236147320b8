/*
 * Reads and calls members of Java fixture classes and checks the values that come back. A method
 * or field record is looked up by name in the class's tables, passed with the class or with a
 * value to a call, and the result is examined by type, text and raw content. An empty pointer
 * means that the call failed, while a Java null and a void result are values of their own. One
 * test covers primitive values alone and needs no JVM fixture.
 */
#include "javajni/java_builtin_class.h"
#include "javajni/java_class.h"
#include "javajni/java_object.h"
#include "javajni/java_type_registry.h"
#include "javajni/java_value.h"
#include "javajni/java_value_type.h"
#include "jvm/jvm_harness.h"
#include "testing/log_capture.h"

namespace {

class JvmValueTest : public JvmTest {
 protected:
  void SetUp() override {
    JvmTest::SetUp();
    // The class is registered (and keeps its reference) like every imported class.
    statics_ = getTypeRegistry()->importClass("jnifixture.Statics");
    ASSERT_NE(statics_, nullptr);
    // Loaded before the count is taken, because the test of interface results brings in both types
    // and their global references would otherwise show up as growth.
    for (const char* used : {"java.util.List", "java.util.ArrayList"}) getTypeRegistry()->importClass(used);
    startGlobalRefs = GlobalRefPolicy::getCount();
  }
  // Returns the first record with the name, whatever its parameters, so it suits methods without
  // overloads. Null means that there is none.
  std::shared_ptr<JavaMethodInfo> method(const char* name) {
    for (const auto& m : *statics_->getClassInfo()->getMethods(env)) {
      if (*m->name == name) return m;
    }
    return nullptr;
  }
  std::shared_ptr<JavaFieldInfo> field(const char* name) {
    for (const auto& f : *statics_->getClassInfo()->getFields(env)) {
      if (*f->name == name) return f;
    }
    return nullptr;
  }
  std::shared_ptr<JavaClass> statics_;
};

TEST_F(JvmValueTest, StaticFieldsAndMethodsByTheirTypes) {
  auto counter = JavaClassHelper::getField(env, statics_.get(), field("counter"));
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->getType()->getBuiltinType(), BT_INT_PRIM);
  EXPECT_EQ(*counter->toString(), "7");
  jvalue eight{};
  eight.i = 8;
  // Success of a write is answered by the one shared void value, so comparing pointers is enough;
  // a failure could not be mistaken for it.
  EXPECT_EQ(JavaClassHelper::setField(env, statics_.get(), field("counter"), eight), JavaValue::voidValue());
  EXPECT_EQ(*JavaClassHelper::getField(env, statics_.get(), field("counter"))->toString(), "8");

  jvalue arg{};
  arg.i = 21;
  auto twice = JavaClassHelper::invoke(env, statics_.get(), method("twice"), &arg);
  ASSERT_NE(twice, nullptr);
  EXPECT_EQ(twice->getPrimValue().i, 42);

  auto name = JavaClassHelper::getField(env, statics_.get(), field("name"));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(*name->toString(), "statics");
  auto nothing = JavaClassHelper::invoke(env, statics_.get(), method("nothing"));
  // A null returned by Java still comes as a value object, which tells it apart from a failed
  // call.
  ASSERT_NE(nothing, nullptr);
  EXPECT_TRUE(nothing->isNull());
  EXPECT_EQ(*nothing->toString(), "JavaNull");
}

TEST_F(JvmValueTest, InterfaceResultsCarryTheirRunTimeClass) {
  auto list = JavaClassHelper::invoke(env, statics_.get(), method("list"));
  ASSERT_NE(list, nullptr);
  // The declared return type stays on the value, and the class found at run time is on the real
  // value behind it.
  EXPECT_EQ(*list->getType()->getTypeName(), "java.util.List");
  ASSERT_NE(list->getRealValue(), nullptr);
  EXPECT_EQ(*list->getRealValue()->getType()->getTypeName(), "java.util.ArrayList");
  EXPECT_EQ(*list->toString(), "[a]");
  jvalue out{};
  list->getJniValue(out);
  EXPECT_NE(out.l, nullptr);
}

TEST_F(JvmValueTest, ThrowingCallGivesNothingAndNothingPending) {
  qvo::testing::LogCapture log;
  EXPECT_EQ(JavaClassHelper::invoke(env, statics_.get(), method("fail")), nullptr);
  EXPECT_FALSE(env->ExceptionCheck());
  EXPECT_TRUE(log.contains("JNIEnv CallStaticVoidMethodA failed for jnifixture.Statics")) << log.text();
  EXPECT_TRUE(log.contains("java.lang.IllegalStateException: static failure")) << log.text();
}

TEST_F(JvmValueTest, InstanceMembersThroughAValue) {
  auto instance = statics_->newInstance(env);
  ASSERT_NE(instance, nullptr);
  // A value needs a type as well as an object, so the registered type of the class is fetched
  // first.
  auto type = getTypeRegistry()->checkType(statics_);
  JavaValue value(type, instance);
  auto ratio = value.getField(env, field("ratio"));
  ASSERT_NE(ratio, nullptr);
  EXPECT_EQ(*ratio->toString(), "1.500000");
  jvalue arg{};
  arg.j = 41;
  auto next = value.invoke(env, method("next"), &arg);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->getPrimValue().j, 42);
  // Comes after the last use of value, which shares this reference.
  env->DeleteLocalRef(instance->leakJavaValue());  // newInstance's wrapper borrows
  qvo::testing::LogCapture log;
  EXPECT_EQ(JavaValue(JavaValueType::create(BT_INT_PRIM)).getField(env, field("ratio")), nullptr);
  EXPECT_TRUE(log.contains("Invalid getField call against non Java object value"));
}

TEST(JvmValuePrintTest, PrimitivesPrintAndConvert) {
  struct Row {
    BuiltinType kind;
    PrimValue prim;
    const char* text;
  } rows[] = {
      {BT_INT_PRIM, {.i = 42}, "42"},      {BT_FLOAT_PRIM, {.f = 1.5f}, "1.500000"},
      {BT_BYTE_PRIM, {.b = -1}, "-1"},     {BT_BOOLEAN_PRIM, {.z = 1}, "1"},
      {BT_CHAR_PRIM, {.c = 'A'}, "65"},    {BT_LONG_PRIM, {.j = -5000000000LL}, "-5000000000"},
  };
  for (const auto& row : rows) {
    JavaValue value(JavaValueType::create(row.kind), row.prim);
    EXPECT_EQ(*value.toString(), row.text) << row.kind;
  }
  jvalue out;
  // All bits are set first so that bytes left alone can be recognised: with the low bytes first in
  // memory, writing 0x1234 leaves ff in the other six.
  out.j = -1;
  PrimValue shortValue{};
  shortValue.s = 0x1234;
  JavaValue(JavaValueType::create(BT_SHORT_PRIM), shortValue).getJniValue(out);
  EXPECT_EQ(out.s, 0x1234);
  EXPECT_EQ(out.j & ~0xffffLL, -1LL & ~0xffffLL);  // only the two low bytes written
  EXPECT_EQ(*JavaValue::voidValue()->toString(), "JavaValue::toString::failure");
  EXPECT_EQ(JavaValue::voidValue(), JavaValue::voidValue());
}

}  // namespace

namespace {

// Every kind of Java throwable: the call answers empty, the exception is logged and cleared.
TEST_F(JvmValueTest, CallsThatThrowAnyKindAnswerEmpty) {
  auto throwers = getTypeRegistry()->importClass("jnifixture.Throwers");
  ASSERT_NE(throwers, nullptr);
  // This class is imported after SetUp() took its count, so the count is taken again to include
  // its global reference.
  startGlobalRefs = GlobalRefPolicy::getCount();
  for (const char* name : {"throwChecked", "throwRuntime", "throwError"}) {
    std::shared_ptr<JavaMethodInfo> thrower;
    for (const auto& m : *throwers->getClassInfo()->getMethods(env)) {
      if (*m->name == name) thrower = m;
    }
    ASSERT_NE(thrower, nullptr) << name;
    // Opened anew for each thrower, since the expected message is the same for all three and an
    // earlier one would otherwise satisfy the check.
    qvo::testing::LogCapture log;
    std::shared_ptr<JavaValue> result;
    EXPECT_NO_THROW(result = JavaClassHelper::invoke(env, throwers.get(), thrower));
    EXPECT_EQ(result, nullptr) << name;
    EXPECT_FALSE(env->ExceptionCheck()) << name;
    EXPECT_TRUE(log.contains("JNIEnv CallStaticVoidMethodA failed for jnifixture.Throwers")) << name;
  }
}

}  // namespace
