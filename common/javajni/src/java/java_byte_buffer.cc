#include "javajni/java_byte_buffer.h"

#include <cstring>

#include "core/vev2_glog.h"
#include "javajni/jni_state.h"

bool JavaByteBufferClass::init(JNIEnv* env) {
  if (!JavaClass::init(env)) return false;
  env = checkAndGetJniEnv(env);
  const auto& info = getClassInfo();
  struct LookUp {
    jmethodID* id;
    bool isStatic;
    const char* name;
    const char* returnType;
    const char* parameter;
    const char* failure;
  };
  const LookUp lookUps[] = {
      {&_positionMethod, false, "position", "I", nullptr, "Error occurred during get position() method"},
      {&_positionIntMethod, false, "position", "java/nio/Buffer", "I", "Error occurred during get position(int) method"},
      {&_limitMethod, false, "limit", "I", nullptr, "Error occurred during get limit() method"},
      {&_limitIntMethod, false, "limit", "java/nio/Buffer", "I", "Error occurred during get limit(int) method"},
      {&_capacityMethod, false, "capacity", "I", nullptr, "Error occurred during get capacity() method"},
      {&_allocateDirectMethod, true, "allocateDirect", "java/nio/ByteBuffer", "I",
       "Error occurred during get allocateDirect(int) method"},
  };
  for (const auto& l : lookUps) {
    *l.id = l.isStatic ? info->getStaticMethod(env, l.name, l.returnType, l.parameter, nullptr)
                       : info->getMethod(env, l.name, l.returnType, l.parameter, nullptr);
    if (jniExceptionRaised(env, l.failure)) return false;
    if (*l.id == nullptr) {
      LOG(WARNING) << l.failure;
      return false;
    }
  }
  return true;
}

JavaByteBuffer::JavaByteBuffer(JniRefPolicy& policy) : JavaObject(policy) {
  setJavaClass(JavaByteBufferClass::theClass(nullptr));
}

std::shared_ptr<JavaByteBuffer> JavaByteBuffer::wrap(jobject buffer, JNIEnv* env) {
  return make(JniRefPolicy::NOOP, buffer, env);
}

std::shared_ptr<JavaByteBuffer> JavaByteBuffer::make(JniRefPolicy& policy, jobject buffer, JNIEnv* env) {
  auto wrapper = std::make_shared<JavaByteBuffer>(policy);
  if (!wrapper->initWith(buffer, env) || !wrapper->syncFromJavaValue(env)) return nullptr;
  return wrapper;
}

std::shared_ptr<JavaByteBuffer> JavaByteBuffer::make(JniRefPolicy& policy, const std::shared_ptr<std::string>& bytes,
                                                     JNIEnv* env) {
  auto wrapper = std::make_shared<JavaByteBuffer>(policy);
  return wrapper->initWith(bytes, env) ? wrapper : nullptr;
}

bool JavaByteBuffer::initWith(const std::shared_ptr<std::string>& bytes, JNIEnv* env) {
  _byteBuffer = std::make_shared<ByteBuffer>(bytes);
  if (!initWith(static_cast<uint64_t>(bytes ? bytes->size() : 0), env)) return false;
  return syncToJavaValue(env);
}

bool JavaByteBuffer::initWith(char* bytes, uint64_t length, JNIEnv* env) {
  if (length > 2147483647ULL) {
    LOG(WARNING) << "Buffer capacity overflow with " << length;
    return false;
  }
  _byteBuffer = std::make_shared<ByteBuffer>(bytes, static_cast<int>(length));
  if (!initWith(length, env)) return false;
  return syncToJavaValue(env);
}

bool JavaByteBuffer::initWith(uint64_t capacity, JNIEnv* env) {
  if (capacity > 2147483647ULL) {
    LOG(WARNING) << "Buffer capacity overflow with " << capacity;
    return false;
  }
  auto cls = std::dynamic_pointer_cast<JavaByteBufferClass>(getJavaClass());
  env = checkAndGetJniEnv(env);
  if (!cls || env == nullptr || cls->getClass() == nullptr || cls->allocateDirectMethod() == nullptr) return false;
  jobject buffer =
      env->CallStaticObjectMethod(cls->getClass(), cls->allocateDirectMethod(), static_cast<jint>(capacity));
  if (!CHECK_JNI_EXCEPTION(env, "error during allocateDirect") || buffer == nullptr) return false;
  return initWith(buffer, env);
}

bool JavaByteBuffer::syncFromJavaValue(JNIEnv* env) {
  if (_javaValue == nullptr) return false;
  auto* cls = dynamic_cast<JavaByteBufferClass*>(getJavaClass().get());
  env = checkAndGetJniEnv(env);
  if (cls == nullptr || env == nullptr) return false;
  // A fresh record; one nobody else holds is reset in place rather than reallocated.
  if (_byteBuffer && _byteBuffer.use_count() == 1) {
    *_byteBuffer = ByteBuffer();
  } else {
    _byteBuffer = std::make_shared<ByteBuffer>();
  }
  ByteBuffer* record = _byteBuffer.get();
  // GetDirectBufferAddress and GetDirectBufferCapacity raise nothing; only the two calls into
  // Java are checked.
  record->_buf = static_cast<char*>(env->GetDirectBufferAddress(_javaValue));
  const jint position = env->CallIntMethod(_javaValue, cls->positionMethod());
  if (!CHECK_JNI_EXCEPTION(env, "error during get ByteBuffer position")) return false;
  record->_position = static_cast<uint64_t>(static_cast<int64_t>(position));
  const jint limit = env->CallIntMethod(_javaValue, cls->limitMethod());
  if (!CHECK_JNI_EXCEPTION(env, "error during get ByteBuffer limit")) return false;
  record->_limit = static_cast<uint64_t>(static_cast<int64_t>(limit));
  record->_capacity = env->GetDirectBufferCapacity(_javaValue);
  dumpWith("After syncFromJavaValue");
  return true;
}

bool JavaByteBuffer::syncToJavaValue(JNIEnv* env) {
  if (_javaValue == nullptr) return false;
  dumpWith("When syncToJavaValue()");
  env = checkAndGetJniEnv(env);
  if (env == nullptr || !_byteBuffer || _byteBuffer->_buf == nullptr) return false;
  auto* addr = static_cast<char*>(env->GetDirectBufferAddress(_javaValue));
  if (addr == nullptr) return false;
  if (_byteBuffer->_buf == addr) return true;
  const ByteBuffer& record = *_byteBuffer;
  if (record._limit < record._position) {
    LOG(WARNING) << "Refusing to sync a byte buffer whose limit " << record._limit << " is below its position "
                 << record._position;
    return false;
  }
  const uint64_t span = record._limit - record._position;
  const jlong capacity = env->GetDirectBufferCapacity(_javaValue);
  if (capacity < 0 || span > static_cast<uint64_t>(capacity)) {
    LOG(WARNING) << "Refusing to sync " << span << " bytes into a Java byte buffer of capacity " << capacity;
    return false;
  }
  VLOG(99) << "Sync from buf " << reinterpret_cast<uintptr_t>(record._buf) << " to JavaByteBuffer "
           << reinterpret_cast<uintptr_t>(addr) << ", limit = " << record._limit << ", position = " << record._position;
  std::memmove(addr, record._buf, span);
  return true;
}

void JavaByteBuffer::dumpWith(const char* prefix) const {
  if (!VLOG_IS_ON(99)) return;
  if (_byteBuffer) {
    VLOG(99) << prefix << " JavaByteBuffer: _buf=" << reinterpret_cast<uintptr_t>(_byteBuffer->_buf)
             << ", _position=" << _byteBuffer->_position << ", _limit=" << _byteBuffer->_limit;
  } else {
    VLOG(99) << prefix << " JavaByteBuffer: _byteBuffer is null";
  }
}
