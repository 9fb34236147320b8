/*
 * Checks how a type registry turns names into types, using a registry owned by each test and not
 * the process-wide one. A name is imported, stored once, and then found again under its other
 * spellings, while a bad name leaves the registry as it was. Imported classes hold references, so
 * the registry is destroyed with env before the base fixture is torn down.
 */
#include "javajni/java_class.h"
#include "javajni/java_type_registry.h"
#include "javajni/java_value_type.h"
#include "jvm/jvm_harness.h"
#include "testing/log_capture.h"

namespace {

std::shared_ptr<std::string> regName(const char* s) { return std::make_shared<std::string>(s); }

class JvmRegistryTest : public JvmTest {
 protected:
  void TearDown() override {
    registry.destroy(env);  // gives the imported classes' references back
    JvmTest::TearDown();
  }
  JavaTypeRegistry registry;
};

TEST_F(JvmRegistryTest, ImportsPlainNamesAndDescriptorsOnce) {
  EXPECT_EQ(*registry.dumpJavaTypes(), "All the types loaded so far:\n");
  auto string = registry.importType(regName("java/lang/String"));
  ASSERT_NE(string, nullptr);
  EXPECT_EQ(string->getBuiltinType(), BT_CLASS);
  EXPECT_EQ(*string->getTypeName(), "java.lang.String");
  EXPECT_NE(string->getJavaClass()->getClass(), nullptr);
  // The slash, dotted and descriptor spellings must all give the same object, so pointers are
  // compared here.
  EXPECT_EQ(registry.importType(regName("Ljava.lang.String;")), string);
  EXPECT_EQ(registry.importType(regName("java.lang.String")), string);
  EXPECT_EQ(registry.checkType(regName("java/lang/String")), string);
  EXPECT_EQ(registry.importClass("java.lang.String"), string->getJavaClass());
  EXPECT_EQ(registry.getClass(regName("java.lang.String")), string->getJavaClass());
  // One line per type: its text form.
  EXPECT_EQ(*registry.dumpJavaTypes(), "All the types loaded so far:\n" + *string->toString() + "\n");
}

TEST_F(JvmRegistryTest, InvalidAndMissingNames) {
  qvo::testing::LogCapture log;
  // A leading L is read as the start of a descriptor, which needs a name and a closing semicolon.
  // The third entry is refused for the missing semicolon although it looks like a plain dotted
  // name.
  for (const char* invalid : {"L;", "Lfoo", "Lava.lang.String"}) {
    EXPECT_EQ(registry.importType(regName(invalid)), nullptr) << invalid;
    EXPECT_TRUE(log.contains(std::string("Invalid class name found when importing type:") + invalid)) << invalid;
  }
  EXPECT_EQ(registry.importType(regName("no.such.Thing")), nullptr);
  EXPECT_EQ(registry.importType(regName("Lno.such.Thing;")), nullptr);
  EXPECT_EQ(registry.importType(regName("")), nullptr);
  EXPECT_EQ(registry.importClass(nullptr), nullptr);
  // Failed imports store nothing, and the exception a missing class raises in Java must not stay
  // pending.
  EXPECT_EQ(registry.size(), 0u);
  EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(JvmRegistryTest, PrimitiveTypesByNameAndSlot) {
  registry.initPrimitiveTypes();
  for (BuiltinType kind : {BT_VOID, BT_BOOLEAN_PRIM, BT_INT_PRIM, BT_DOUBLE_PRIM}) {
    auto slot = registry.getBuiltinType(kind);
    ASSERT_NE(slot, nullptr) << kind;
    EXPECT_EQ(registry.importType(slot->getTypeName()), slot);
  }
  EXPECT_EQ(registry.importType(regName("int"))->getBuiltinType(), BT_INT_PRIM);
  EXPECT_EQ(registry.importClass("int"), nullptr);
  // The eight primitive types and void. The lookups above, including the refused
  // importClass("int"), add no entry.
  EXPECT_EQ(registry.size(), 9u);
}

}  // namespace
