#include <gtest/gtest.h>

#include "javajni/java_util.h"
#include "javajni/type_name_util.h"

namespace {

TEST(TypeNameUtilTest, PrimitiveTables) {
  EXPECT_STREQ(TypeNameUtil::getTypeName4primitive(BT_INT), "");
  EXPECT_STREQ(TypeNameUtil::getTypeName4primitive(BT_INT_PRIM), "int");
  EXPECT_STREQ(TypeNameUtil::getJniType4primitive(BT_VOID), "V");
  EXPECT_STREQ(TypeNameUtil::getJniType4primitive(BT_LONG_PRIM), "J");
  EXPECT_STREQ(TypeNameUtil::getJniType4primitive(BT_OBJECT), "");
}

TEST(TypeNameUtilTest, DescriptionsOfTheNameGrammar) {
  struct Row {
    const char* name;
    const char* qualified;
    const char* simple;
  } rows[] = {
      {"java.lang.String", "java.lang.String", "String"},
      {"java/lang/String", "java/lang/String", "java/lang/String"},
      {"Ljava.lang.String;", "java.lang.String", "String"},
      {"L;", "", ""},
      {"", "", ""},
      {"[I", "int[]", "int[]"},
      {"[[D", "double[][]", "double[][]"},
      {"[Ljava.util.List;", "java.util.List[]", "List[]"},
      {"[V", "[V", "[V"},
      {"[", "[", "["},
      {"JXE?", "?", "?"},
      {"JXE?<java.lang.Integer", "? super java.lang.Integer", "? super Integer"},
      {"JXE?>", "JXE?>", "JXE?>"},
      {"JXE?x.y", "JXE?x.y", "JXE?x.y"},
      {"JX{java.util.Map:java.lang.String,java.lang.Integer", "java.util.Map<java.lang.String, java.lang.Integer>",
       "Map<String, Integer>"},
      {"JX{ java.util.Map : java.lang.String , java.lang.Integer ", "java.util.Map<java.lang.String, java.lang.Integer>",
       "Map<String, Integer>"},
      {"JX{java.util.List", "JX{java.util.List", "JX{java.util.List"},
      {"JX{java.util.List:", "JX{java.util.List:", "JX{java.util.List:"},
      {"JX{a:b:c", "JX{a:b:c", "JX{a:b:c"},
      {"JX{java.util.List:JX{java.util.List:java.lang.String", "JX{java.util.List:JX{java.util.List:java.lang.String",
       "JX{java.util.List:JX{java.util.List:java.lang.String"},
      {"JX{java.util.List:JXE?>java.lang.Number", "java.util.List<? extends java.lang.Number>",
       "List<? extends Number>"},
      {"java.util.List<java.lang.String>", "java.util.List<java.lang.String>", "String>"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(*TypeNameUtil::getTypeDesc(std::string(row.name), true), row.qualified) << row.name;
    EXPECT_EQ(*TypeNameUtil::getTypeDesc(std::string(row.name), false), row.simple) << row.name;
  }
  // One-dimensional primitive arrays share the table's string, also through a descriptor.
  EXPECT_EQ(TypeNameUtil::getTypeDesc(std::string("[I"), true), TypeNameUtil::getTypeDesc(std::string("L[I;"), false));
  EXPECT_EQ(*TypeNameUtil::getTypeDesc(JniSharedStr(), true), "");
}

TEST(TypeNameUtilTest, SimpleAndElementNames) {
  EXPECT_EQ(TypeNameUtil::getSimpleName(nullptr), JniStrUtil::EMPTY);
  auto plain = std::make_shared<std::string>("Foo");
  EXPECT_EQ(TypeNameUtil::getSimpleName(plain), plain);
  EXPECT_EQ(*TypeNameUtil::getSimpleName(std::make_shared<std::string>("a.b.Foo")), "Foo");
  auto element = [](const char* s) { return TypeNameUtil::getArrayElmentClassName(std::make_shared<std::string>(s)); };
  EXPECT_EQ(*element("[Ljava.lang.String;"), "java.lang.String");
  EXPECT_EQ(*element("[[I"), "");
  EXPECT_EQ(element("[I"), nullptr);
  EXPECT_EQ(element("I"), nullptr);
  EXPECT_EQ(TypeNameUtil::getArrayElmentClassName(nullptr), nullptr);
}

TEST(TypeNameUtilTest, JniSignatures) {
  struct Row {
    const char* name;
    const char* descriptor;
  } rows[] = {{"I", "I"},
              {"[I", "[I"},
              {"Ljava/lang/Object;", "Ljava/lang/Object;"},
              {"[Ljava/lang/Object;", "[Ljava/lang/Object;"},
              {"java/util/List", "Ljava/util/List;"},
              {"[[I", "[[I"},
              {"", ""}};
  for (const auto& row : rows) EXPECT_EQ(*JavaUtil::makeNameForSignature(row.name), row.descriptor) << row.name;
  EXPECT_EQ(JavaUtil::makeNameForSignature(nullptr), JniStrUtil::EMPTY);
  EXPECT_EQ(*JavaUtil::makeSignature("java/lang/String", "I", "[B", nullptr), "(I[B)Ljava/lang/String;");
  EXPECT_EQ(*JavaUtil::makeSignature(nullptr, nullptr), "()V");
  EXPECT_EQ(*JavaUtil::makeSignature("V", nullptr), "()V");
  EXPECT_EQ(*JavaUtil::makeSignature("", nullptr), "()");
  auto args = std::make_shared<std::vector<JniSharedStr>>(std::vector<JniSharedStr>{
      std::make_shared<std::string>("I"), std::make_shared<std::string>(""), nullptr, std::make_shared<std::string>("J")});
  EXPECT_EQ(*JavaUtil::makeSignatureWithArgTypes("Z", args), "(I)Z");
}

}  // namespace
