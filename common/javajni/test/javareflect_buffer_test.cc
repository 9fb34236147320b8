// Byte-buffer records written into a "Java" direct buffer whose address and capacity come from a
// hand-made JNI function table: no virtual machine, so the sanitizer builds run it.
#include <gtest/gtest.h>
#include <jni.h>

#include <cstring>
#include <string>

#include "javajni/java_byte_buffer.h"
#include "javajni/java_object_array.h"
#include "javajni/java_prim_array.h"
#include "javajni/jni_state.h"
#include "testing/log_capture.h"

namespace {

// The Java buffer: ten bytes of storage; the JNI table reports its address and capacity.
struct FakeDirectBuffer {
  char storage[10];
  jlong capacity = 10;
};
FakeDirectBuffer* gFakeBuffer = nullptr;

void* JNICALL fakeAddress(JNIEnv*, jobject) { return gFakeBuffer->storage; }
jlong JNICALL fakeCapacity(JNIEnv*, jobject) { return gFakeBuffer->capacity; }
jboolean JNICALL fakeExceptionCheck(JNIEnv*) { return JNI_FALSE; }

class ByteBufferSyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(getGlobalJniState(), nullptr);
    std::memset(&table, 0, sizeof table);
    table.GetDirectBufferAddress = fakeAddress;
    table.GetDirectBufferCapacity = fakeCapacity;
    table.ExceptionCheck = fakeExceptionCheck;
    env.functions = &table;
    std::memcpy(buffer.storage, "0123456789", 10);
    gFakeBuffer = &buffer;
    // Any non-null handle stands for the Java buffer; the no-op policy never releases it.
    wrapper.setJavaValue(&env, reinterpret_cast<jobject>(&buffer));
  }
  void TearDown() override { gFakeBuffer = nullptr; }
  std::string javaBytes() const { return std::string(buffer.storage, 10); }

  JNINativeInterface_ table;
  JNIEnv env;
  FakeDirectBuffer buffer;
  JavaByteBuffer wrapper{JniRefPolicy::NOOP};
};

TEST_F(ByteBufferSyncTest, RecordsOutsideTheJavaBufferAreRefused) {
  std::string native(64, 'n');
  struct Row {
    const char* what;
    ByteBuffer record;
    bool copied;
  };
  const Row rows[] = {
      {"position above limit", ByteBuffer(native.data(), 2, 5), false},
      {"span above capacity", ByteBuffer(native.data(), 11), false},
      {"span far above capacity", ByteBuffer(native.data(), 64, 0), false},
      {"negative limit", ByteBuffer(native.data(), -1), false},  // 2^64 - 1 bytes
      {"empty span", ByteBuffer(native.data(), 3, 3), true},
      {"exactly the capacity", ByteBuffer(native.data(), 10), true},
  };
  qvo::testing::LogCapture log;
  for (const auto& row : rows) {
    std::memcpy(buffer.storage, "0123456789", 10);
    wrapper.setByteBuffer(std::make_shared<ByteBuffer>(row.record));
    EXPECT_EQ(wrapper.syncToJavaValue(&env), row.copied) << row.what;
    const uint64_t span = row.record._limit >= row.record._position ? row.record._limit - row.record._position : 0;
    EXPECT_EQ(javaBytes(), row.copied ? std::string(span, 'n') + std::string("0123456789").substr(span) : "0123456789")
        << row.what;
  }
  EXPECT_TRUE(log.contains("Refusing to sync a byte buffer whose limit 2 is below its position 5"));
  EXPECT_TRUE(log.contains("Refusing to sync 11 bytes into a Java byte buffer of capacity 10"));
}

TEST_F(ByteBufferSyncTest, NothingToCopyOrNowhereToCopyTo) {
  EXPECT_FALSE(wrapper.syncToJavaValue(&env));  // no record
  wrapper.setByteBuffer(std::make_shared<ByteBuffer>(nullptr, 4));
  EXPECT_FALSE(wrapper.syncToJavaValue(&env));  // no bytes
  // The record already describes the Java storage: nothing to copy, whatever its span says.
  wrapper.setByteBuffer(std::make_shared<ByteBuffer>(buffer.storage, 100));
  EXPECT_TRUE(wrapper.syncToJavaValue(&env));
  EXPECT_EQ(javaBytes(), "0123456789");
  JavaByteBuffer empty(JniRefPolicy::NOOP);
  EXPECT_FALSE(empty.syncToJavaValue(&env));  // no Java buffer held
  EXPECT_FALSE(empty.syncFromJavaValue(&env));
  EXPECT_FALSE(empty.initWith(uint64_t{2147483648ULL}, &env));
}

TEST(ByteBufferRecordTest, ConstructorsAndRunsOfOtherKinds) {
  auto text = std::make_shared<std::string>("abc");
  ByteBuffer overText(text);
  EXPECT_EQ(overText._buf, text->data());
  EXPECT_EQ(overText._limit, 3u);
  EXPECT_EQ(overText._position, 0u);
  EXPECT_EQ(overText._capacity, 0);
  ByteBuffer negative(nullptr, -1, -2);
  EXPECT_EQ(negative._limit, UINT64_MAX);
  EXPECT_EQ(negative._position, UINT64_MAX - 1);

  // Runs of another kind are refused before any Java call.
  std::vector<int32_t> ints{1};
  VectorValue intRun{VectorValue::kInts, &ints};
  EXPECT_EQ(std::make_shared<JavaFloatArrayClass>()->wrap(intRun, nullptr), nullptr);
  EXPECT_EQ(std::make_shared<JavaByteArrayClass>()->wrap(intRun, nullptr), nullptr);
  qvo::testing::LogCapture log;
  EXPECT_EQ(std::make_shared<JavaObjectArrayClass>(nullptr)->wrap(intRun, nullptr), nullptr);
  EXPECT_TRUE(log.contains("Invalid vector values found when wrapping array"));
  VectorValue noValues{VectorValue::kValues, nullptr};
  EXPECT_EQ(std::make_shared<JavaObjectArrayClass>(nullptr)->wrap(noValues, nullptr), nullptr);
}

}  // namespace
