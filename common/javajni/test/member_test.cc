#include <gtest/gtest.h>

#include "javajni/java_builtin_class.h"
#include "javajni/java_member_info.h"

namespace {

std::shared_ptr<std::string> memberStr(const char* s) { return std::make_shared<std::string>(s); }

TEST(JavaMemberInfoTest, TextForms) {
  JavaMethodInfo max(memberStr("max"));
  max.staticFlag = true;
  max.returnType.typeName = memberStr("int");
  max.parameters = std::make_shared<JavaParameterList>(JavaParameterList{
      std::make_shared<JavaParameterInfo>(memberStr("a"), memberStr("int")),
      std::make_shared<JavaParameterInfo>(memberStr("b"), memberStr("int"))});
  EXPECT_EQ(*max.dumpMethod(), "static int max(int, int)");
  EXPECT_EQ(*max.toString(true), "static int max(int a, int b)");

  JavaMethodInfo size(memberStr("size"));
  size.returnType.typeName = memberStr("int");
  size.parameters = std::make_shared<JavaParameterList>();
  EXPECT_EQ(*size.dumpMethod(), "int size()");

  JavaMethodInfo constructor(memberStr("ArrayList"));
  constructor.staticFlag = constructor.constructorFlag = true;
  constructor.parameters = std::make_shared<JavaParameterList>();
  EXPECT_EQ(*constructor.dumpMethod(), "static <null> ArrayList()");
  EXPECT_EQ(*constructor.toString(true), "static ArrayList()");

  JavaMethodInfo get(memberStr("get"));
  get.returnType.typeName = memberStr("java.lang.Object");
  get.returnType.paramedType = memberStr("T");
  get.parameters = std::make_shared<JavaParameterList>(
      JavaParameterList{std::make_shared<JavaParameterInfo>(memberStr("key"), memberStr("java.lang.String"))});
  EXPECT_TRUE(get.isGeneric());
  EXPECT_EQ(*get.toString(false), "T get(java.lang.String key)\nObject get(String key)");
  EXPECT_EQ(JavaMethodInfo().getParametersCount(), 0u);
  EXPECT_FALSE(JavaMethodInfo().anyParameterGeneric());
}

TEST(JavaMemberInfoTest, RootClassMethodNamesAreExact) {
  EXPECT_TRUE(JavaObjectClass::isObjectMethod("toString"));
  EXPECT_TRUE(JavaObjectClass::isObjectMethod("notifyAll"));
  EXPECT_FALSE(JavaObjectClass::isObjectMethod("ToString"));
  EXPECT_FALSE(JavaObjectClass::isObjectMethod("toStrings"));
}

}  // namespace
