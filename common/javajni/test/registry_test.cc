#include <gtest/gtest.h>

#include "javajni/java_class.h"
#include "javajni/java_type_registry.h"
#include "javajni/java_value_type.h"
#include "javajni/type_name_util.h"
#include "testing/log_capture.h"

namespace {

std::shared_ptr<JavaClass> registryClass(const char* name) { return std::make_shared<JavaClass>(name); }

TEST(JavaValueTypeTest, KindsFallIntoExactlyTheirCategories) {
  for (int k = BT_NONE; k < BT_LAST; ++k) {
    JavaValueType type(static_cast<BuiltinType>(k));
    const bool prim = k >= 6 && k <= 27 && k % 3 == 0;
    const bool box = k >= 5 && k <= 26 && k % 3 == 2;
    const bool array = k >= 7 && k <= 28 && k % 3 == 1;
    const bool extra = k == 3 || k == 4 || (k >= 29 && k <= 37);
    EXPECT_EQ(type.isPrim(), prim) << k;
    EXPECT_EQ(type.isPrimBoxClass(), box) << k;
    EXPECT_EQ(type.isPrimArrayClass(), array) << k;
    EXPECT_EQ(type.isExtraClass(), extra) << k;
    EXPECT_EQ(type.isClass(), k == BT_CLASS || box || array || extra) << k;
    EXPECT_EQ(type.isVoid(), k == BT_VOID) << k;
    EXPECT_EQ(type.isNone(), k == BT_NONE) << k;
  }
  EXPECT_STREQ(__builtinTypeNames__[BT_FLOAT_ARRAY], "BT_FLOAT_ARRAY");
  EXPECT_STREQ(__builtinTypeNames__[BT_LAST], "BT_LAST");
}

TEST(JavaValueTypeTest, NamesAndAppType) {
  EXPECT_EQ(*JavaValueType(BT_INT_PRIM).getTypeName(), "int");
  EXPECT_EQ(*JavaValueType(BT_INT_PRIM).getClassName(), "I");
  EXPECT_EQ(*JavaValueType(BT_VOID).getClassName(), "V");
  EXPECT_EQ(*JavaValueType(BT_NONE).getTypeName(), "");
  auto cls = registryClass("java/util/List");
  auto type = JavaValueType::create(cls);
  EXPECT_EQ(type->getBuiltinType(), BT_CLASS);
  EXPECT_EQ(type->getTypeName(), cls->getClassName());
  EXPECT_EQ(*type->getClassName(), "java.util.List");
  int first = 0, second = 0;
  EXPECT_FALSE(type->setAppType(nullptr));
  EXPECT_TRUE(type->setAppType(&first));
  EXPECT_FALSE(type->setAppType(&second));
  EXPECT_EQ(type->getAppType(), &first);
}

TEST(JavaClassNameTest, NamesAreStoredDotted) {
  auto cls = registryClass("java/lang/Boolean");
  EXPECT_EQ(*cls->getClassName(), "java.lang.Boolean");
  EXPECT_EQ(*cls->getSimpleName(), "Boolean");
  EXPECT_EQ(*registryClass("[Z")->getClassName(), "[Z");
  EXPECT_STREQ(JavaClass().className2Print(), "<null>");
  auto plain = std::make_shared<std::string>("a.B");
  EXPECT_EQ(JavaClass::normalizeClassName(plain), plain);
  EXPECT_EQ(JavaClass::normalizeClassName(nullptr), nullptr);
}

TEST(JavaTypeRegistryTest, FirstRegistrationWins) {
  JavaTypeRegistry registry;
  qvo::testing::LogCapture log;
  auto first = registry.addClass(registryClass("com.x.A"));
  ASSERT_NE(first, nullptr);
  auto again = registry.addClass(registryClass("com/x/A"));
  EXPECT_EQ(again, first);
  EXPECT_TRUE(log.contains("Already registered type:com.x.A")) << log.text();
  EXPECT_EQ(registry.addType(first), first);

  auto placeholder = JavaValueType::create(BT_NONE, registryClass("com.x.B"));
  // A BT_NONE type is not a class kind: it has no class name and is not registered.
  EXPECT_EQ(registry.addType(placeholder), nullptr);

  EXPECT_EQ(registry.checkType(std::make_shared<std::string>("com/x/A")), first);
  EXPECT_EQ(registry.checkType(registryClass("com.x.A")), first);
  EXPECT_EQ(registry.checkType(std::make_shared<std::string>("com.x.Missing")), nullptr);
  EXPECT_EQ(registry.checkType(std::shared_ptr<std::string>()), nullptr);
  EXPECT_EQ(registry.checkType(std::make_shared<std::string>("")), nullptr);
  EXPECT_EQ(registry.size(), 1u);
  registry.destroy(nullptr);
  EXPECT_EQ(registry.size(), 0u);
}

TEST(JavaTypeRegistryTest, BuiltinSlotsHoldTheLastButNamesTheFirst) {
  JavaTypeRegistry registry;
  EXPECT_EQ(registry.getBuiltinType(BT_STRING), nullptr);
  auto plain = registry.addClass(registryClass("java.lang.String"));
  auto builtin = registry.addBuiltinClass(BT_STRING, registryClass("java/lang/String"));
  EXPECT_EQ(builtin, plain);  // the name was taken first
  ASSERT_NE(registry.getBuiltinType(BT_STRING), nullptr);
  EXPECT_EQ(registry.getBuiltinType(BT_STRING)->getBuiltinType(), BT_STRING);
  EXPECT_EQ(registry.getBuiltinType(BT_LAST), nullptr);
  registry.destroy(nullptr);
  EXPECT_NE(registry.getBuiltinType(BT_STRING), nullptr);
}

TEST(JavaTypeRegistryTest, AppTypeAttachesOnlyToTheRegisteredDescriptor) {
  JavaTypeRegistry registry;
  qvo::testing::LogCapture log;
  int app = 0;
  auto registered = registry.addClass(registryClass("com.x.C"));
  registry.updateAppType(registered, &app);
  EXPECT_EQ(registered->getAppType(), &app);

  auto other = JavaValueType::create(registryClass("com.x.C"));
  registry.updateAppType(other, &app);
  EXPECT_EQ(other->getAppType(), nullptr);
  EXPECT_TRUE(log.contains("Type value changed due to unknown reason for type:com.x.C"));
  EXPECT_EQ(registry.checkType(registryClass("com.x.C")), registered);

  auto fresh = JavaValueType::create(registryClass("com.x.D"));
  registry.updateAppType(fresh, &app);
  EXPECT_EQ(fresh->getAppType(), nullptr);
  EXPECT_TRUE(log.contains("Updating app type for non-existing type:com.x.D"));
  EXPECT_EQ(registry.checkType(registryClass("com.x.D")), fresh);
}

TEST(TypeNameUtilTest, NamesBuiltFromClassesAndTypes) {
  auto number = registryClass("java.lang.Number");
  EXPECT_EQ(*TypeNameUtil::makeWildCardBoundName(number, true), "JXE?>java.lang.Number");
  EXPECT_EQ(*TypeNameUtil::makeWildCardBoundName(number, false), "JXE?<java.lang.Number");
  EXPECT_EQ(TypeNameUtil::makeWildCardBoundName(nullptr, true), nullptr);
  EXPECT_EQ(*TypeNameUtil::makeArrayClassName(registryClass("[I")), "[L[I;");
  EXPECT_EQ(TypeNameUtil::makeArrayClassName(nullptr), nullptr);
  using Args = std::vector<std::shared_ptr<JavaValueType>>;
  auto list = registryClass("java.util.List");
  auto one = std::make_shared<Args>(Args{JavaValueType::create(BT_STRING, registryClass("java.lang.String"))});
  EXPECT_EQ(*TypeNameUtil::makeInstancedClassName(list, one), "JX{java.util.List:java.lang.String");
  auto two = std::make_shared<Args>(Args{JavaValueType::create(registryClass("java.lang.String")),
                                         JavaValueType::create(BT_INT, registryClass("java.lang.Integer"))});
  EXPECT_EQ(*TypeNameUtil::makeInstancedClassName(registryClass("java.util.Map"), two),
            "JX{java.util.Map:java.lang.String,java.lang.Integer");
  EXPECT_EQ(TypeNameUtil::makeInstancedClassName(list, std::make_shared<Args>(Args{JavaValueType::create(BT_INT_PRIM)})),
            nullptr);
  EXPECT_EQ(TypeNameUtil::makeInstancedClassName(list, std::make_shared<Args>()), nullptr);
  // The built names read back through the description grammar.
  EXPECT_EQ(*TypeNameUtil::getTypeDesc(TypeNameUtil::makeInstancedClassName(registryClass("java.util.Map"), two), false),
            "Map<String, Integer>");
}

}  // namespace
