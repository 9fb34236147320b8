#include "javajni/java_builtin_class.h"
#include "javajni/java_class.h"
#include "javajni/java_object.h"
#include "javajni/java_string.h"
#include "javajni/java_value_type.h"
#include "jvm/jvm_harness.h"
#include "testing/log_capture.h"

namespace {

class JvmClassTest : public JvmTest {};

TEST_F(JvmClassTest, InitialisedByNameReferenceOrObject) {
  auto byName = std::make_shared<JavaClass>();
  EXPECT_FALSE(byName->init(env));
  EXPECT_EQ(byName->getClassInfo(), nullptr);
  ASSERT_TRUE(byName->initWith(std::make_shared<std::string>("java/util/HashMap"), env));
  EXPECT_EQ(*byName->getClassName(), "java.util.HashMap");
  EXPECT_EQ(*byName->toString(), "java.util.HashMap<K, V>");

  auto byRef = std::make_shared<JavaClass>();
  ASSERT_TRUE(byRef->initWith(env->FindClass("java/lang/String"), env));  // the local reference is taken over
  EXPECT_EQ(*byRef->getClassName(), "java.lang.String");
  EXPECT_EQ(byRef->toString(), byRef->getClassName());

  jstring text = env->NewStringUTF("x");
  auto byObject = std::make_shared<JavaClass>();
  ASSERT_TRUE(byObject->initWith(static_cast<jobject>(text), env));
  EXPECT_TRUE(byObject->isSameClass(byRef->getClass(), env));
  EXPECT_TRUE(byObject->isSameClass(std::make_shared<std::string>("java.lang.String")));
  EXPECT_FALSE(std::make_shared<JavaClass>()->initWith(static_cast<jobject>(nullptr), env));
  env->DeleteLocalRef(text);
}

TEST_F(JvmClassTest, AssignabilityAndTypeArguments) {
  qvo::testing::LogCapture log;
  auto object = std::make_shared<JavaClass>("java.lang.Object");
  auto string = std::make_shared<JavaClass>("java.lang.String");
  auto map = std::make_shared<JavaClass>("java.util.Map");
  ASSERT_TRUE(object->init(env) && string->init(env) && map->init(env));
  EXPECT_TRUE(object->isAssignableFrom(string));
  EXPECT_FALSE(object->isAssignableFrom(std::shared_ptr<JavaClass>()));
  EXPECT_FALSE(log.contains("Failed on match"));
  EXPECT_FALSE(string->isAssignableFrom(object));
  EXPECT_TRUE(log.contains("Failed on match, the type java.lang.String isn't assignable from java.lang.Object"));
  EXPECT_TRUE(object->isAssignableFrom(JavaValueType::create(BT_STRING, string)));
  EXPECT_FALSE(object->isAssignableFrom(JavaValueType::create(BT_INT_PRIM)));

  using Types = std::vector<std::shared_ptr<JavaValueType>>;
  auto stringType = JavaValueType::create(BT_STRING, string);
  EXPECT_TRUE(map->canParameterize(std::make_shared<Types>(Types{stringType, stringType})));
  EXPECT_FALSE(map->canParameterize(std::make_shared<Types>(Types{stringType})));
  EXPECT_TRUE(log.contains("Invalid parameter types given, number mismatching for java.util.Map"));
  EXPECT_FALSE(map->canParameterize(std::make_shared<Types>(Types{stringType, JavaValueType::create(BT_INT_PRIM)})));
  EXPECT_TRUE(log.contains("Invalid parameter type found, not Java Class:java.util.Map"));
  EXPECT_FALSE(string->canParameterize(std::make_shared<Types>()));
  EXPECT_TRUE(log.contains("Not a generic Java class java.lang.String"));
}

TEST_F(JvmClassTest, WrappingBorrowsOrTakesOver) {
  auto list = std::make_shared<JavaClass>("java.util.ArrayList");
  ASSERT_TRUE(list->init(env));
  auto created = list->newInstance(env);
  ASSERT_NE(created, nullptr);
  jobject raw = created->getJavaValue();
  {
    auto borrowed = list->wrap(raw, env);
    EXPECT_EQ(borrowed->getJavaValue(), raw);
  }
  // The borrowing wrapper deleted nothing.
  EXPECT_EQ(env->GetObjectRefType(raw), JNILocalRefType);
  env->DeleteLocalRef(raw);  // the wrapper from newInstance borrows too
  created->leakJavaValue();

  jstring local = env->NewStringUTF("global");
  const int32_t before = GlobalRefPolicy::getCount();
  {
    auto held = list->wrapWith(local, JniRefPolicy::GLOBAL, env);
    EXPECT_EQ(GlobalRefPolicy::getCount(), before + 1);
  }
  EXPECT_EQ(GlobalRefPolicy::getCount(), before);

  auto stringClass = JavaStringClass::theClass(env);
  auto wrapped = stringClass->wrap(env->NewStringUTF("as a string"), env);
  ASSERT_NE(std::dynamic_pointer_cast<JavaString>(wrapped), nullptr);
  EXPECT_EQ(*wrapped->toString(), "as a string");
  EXPECT_EQ(stringClass->getJavaClass<JavaStringClass>(), stringClass);
  EXPECT_EQ(stringClass->getJavaClass<JavaObjectClass>(), nullptr);

  qvo::testing::LogCapture log;
  auto integer = std::make_shared<JavaClass>("java.lang.Integer");
  ASSERT_TRUE(integer->init(env));
  EXPECT_EQ(integer->newInstance(env), nullptr);
  EXPECT_TRUE(log.contains("Creating newInstance failed for java.lang.Integer"));
  integer->release(env);
  EXPECT_EQ(integer->getClass(), nullptr);
}

}  // namespace
