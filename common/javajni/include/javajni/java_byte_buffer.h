// Java byte buffers: a wrapper keeps, beside its reference, a native record of the buffer's bytes
// (where they are, limit, position, capacity). Direct buffers are read without a copy; a buffer
// made from native bytes is a new direct buffer of exactly their size, filled with one copy.
#pragma once

#include <jni.h>

#include <cstdint>
#include <memory>
#include <string>

#include "javajni/java_builtin_class.h"
#include "javajni/java_object.h"

struct ByteBuffer {
  char* _buf = nullptr;       // not owned
  uint64_t _limit = 0;
  uint64_t _position = 0;
  int64_t _capacity = 0;      // of the Java direct buffer, -1 when not direct; 0 when not read

  ByteBuffer() = default;
  ByteBuffer(char* bytes, int limit) : _buf(bytes), _limit(static_cast<uint64_t>(static_cast<int64_t>(limit))) {}
  ByteBuffer(char* bytes, int limit, int position)
      : _buf(bytes),
        _limit(static_cast<uint64_t>(static_cast<int64_t>(limit))),
        _position(static_cast<uint64_t>(static_cast<int64_t>(position))) {}
  // Over the string's bytes; the string is not kept alive.
  explicit ByteBuffer(const std::shared_ptr<std::string>& s)
      : _buf(s ? s->data() : nullptr), _limit(s ? s->size() : 0) {}
};

class JavaByteBuffer : public JavaObject {
 public:
  explicit JavaByteBuffer(JniRefPolicy& policy);

  // Borrows the caller's reference (never deleted); null for a null buffer or a failed read.
  static std::shared_ptr<JavaByteBuffer> wrap(jobject buffer, JNIEnv* env);
  // Adopts the buffer through the policy and reads it.
  static std::shared_ptr<JavaByteBuffer> make(JniRefPolicy& policy, jobject buffer, JNIEnv* env);
  // A new direct buffer holding a copy of the bytes.
  static std::shared_ptr<JavaByteBuffer> make(JniRefPolicy& policy, const std::shared_ptr<std::string>& bytes,
                                              JNIEnv* env);

  bool initWith(jobject buffer, JNIEnv* env) { return JavaObject::initWith(env, buffer); }
  bool initWith(const std::shared_ptr<std::string>& bytes, JNIEnv* env);
  bool initWith(char* bytes, uint64_t length, JNIEnv* env);
  // A new direct buffer of that capacity (at most 2147483647).
  bool initWith(uint64_t capacity, JNIEnv* env);

  // A new record read from the held buffer: its address, position, limit and capacity.
  bool syncFromJavaValue(JNIEnv* env) override;
  // Copies the record's limit - position bytes into the held direct buffer unless the record
  // already describes its storage; refused (nothing copied) when limit is below position or the
  // span exceeds the buffer's capacity.
  bool syncToJavaValue(JNIEnv* env) override;
  void dumpWith(const char* prefix) const;

  const std::shared_ptr<ByteBuffer>& getByteBuffer() const { return _byteBuffer; }
  void setByteBuffer(std::shared_ptr<ByteBuffer> record) { _byteBuffer = std::move(record); }

 private:
  std::shared_ptr<ByteBuffer> _byteBuffer;
};

class JavaByteBufferClass final : public JavaBuiltinClass<JavaByteBufferClass, BT_BYTE_BUFFER> {
 public:
  JavaByteBufferClass() : JavaBuiltinClass("java/nio/ByteBuffer") {}
  // The class, then its position, limit, capacity and allocateDirect methods; false when one is
  // missing.
  bool init(JNIEnv* env) override;
  std::shared_ptr<JavaObject> wrap(jobject buffer, JNIEnv* env) override { return JavaByteBuffer::wrap(buffer, env); }

  jmethodID positionMethod() const { return _positionMethod; }
  jmethodID limitMethod() const { return _limitMethod; }
  jmethodID allocateDirectMethod() const { return _allocateDirectMethod; }

 private:
  jmethodID _positionMethod = nullptr;
  jmethodID _positionIntMethod = nullptr;
  jmethodID _limitMethod = nullptr;
  jmethodID _limitIntMethod = nullptr;
  jmethodID _capacityMethod = nullptr;
  jmethodID _allocateDirectMethod = nullptr;
};
