// In-memory back-end families for tests of the unified stream, object and permission calls:
// a stream family over files held in memory and an object family that records what it is asked,
// both installed into NFakeBackends behaviours. Every back-end call is logged in order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/qvo_auth_operation.h"
#include "core/qvo_io_operation.h"
#include "core/qvo_object_operation.h"
#include "helpers/n_fake_backend.h"

// One back-end call as the fake saw it.
struct TCallRecord {
  std::string op;         // "open", "pread", "put object", ...
  std::string path;       // options path
  std::string bucket;     // object calls: bucket (destination for copies)
  std::string key;        // object calls: object key (destination for copies)
  std::string srcBucket;  // copies
  std::string srcKey;
  int64_t position = 0;  // pread: position, length
  int64_t length = 0;
  int32_t flags = 0;  // open
  int8_t action = 0;  // permission check
  const void* options = nullptr;  // identity of the record the back end received
  std::shared_ptr<QvoAuthCredentialsProviderOptions> provider;
};

// Shared state of the fakes: files, failures, refusals and the call log.
class TFakeState {
 public:
  // Contents by path text (object calls use "bucket/key").
  std::map<std::string, std::string> files;
  // Operation name -> status a build of its call sets (refusal) / its run sets (failure).
  std::map<std::string, std::pair<int32_t, std::string>> refuse;
  std::map<std::string, std::pair<int32_t, std::string>> fail;
  // Operations whose run waits for release() (ordering tests).
  std::set<std::string> gated;

  void record(TCallRecord r);
  std::vector<TCallRecord> calls();
  std::vector<std::string> ops();
  size_t count(const std::string& op);
  void release();
  void waitGate();

  std::mutex mutex;

 private:
  std::vector<TCallRecord> _calls;
  std::condition_variable _cv;
  bool _released = false;
};

// Stream family: streams over TFakeState::files. An open without the 0x10000 flag truncates.
class TFakeIOOperation : public QvoIOOperation {
 public:
  explicit TFakeIOOperation(std::shared_ptr<TFakeState> state) : _state(std::move(state)) {}
#define T_FAKE_IO_MAKER(lower, Upper, base)                                             \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                std::shared_ptr<Qvo##Upper##Options> options) override;
  QVO_IO_OPERATIONS(T_FAKE_IO_MAKER)
#undef T_FAKE_IO_MAKER
  // When false, getFinalizeReplyCall keeps the base refusal.
  bool offerFinalizeReply = false;

 private:
  std::shared_ptr<TFakeState> _state;
};

// Object family: every operation is answered with a default result record (bool true), get
// object also copies the object's bytes into the caller's buffer view.
class TFakeObjectOperation : public QvoObjectOperation {
 public:
  explicit TFakeObjectOperation(std::shared_ptr<TFakeState> state) : _state(std::move(state)) {}
#define T_FAKE_OBJECT_MAKER(lower, Upper, ResultT, init)                                \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx> ctx, \
                                                std::shared_ptr<Qvo##Upper##Options> options) override;
  QVO_OBJECT_OPERATIONS(T_FAKE_OBJECT_MAKER)
#undef T_FAKE_OBJECT_MAKER

 private:
  std::shared_ptr<TFakeState> _state;
};

// Provider options the fake authorization store hands out.
class TFakeProviderOptions : public QvoAuthCredentialsProviderOptions {
 public:
  explicit TFakeProviderOptions(std::string tag) : tag(std::move(tag)) {}
  std::string type() const override { return "TFake"; }
  std::string getProviderType() const override { return "TFake"; }
  std::shared_ptr<std::string> getCacheKey() const override { return std::make_shared<std::string>(tag); }
  std::string tag;
};

// Authorization family: records (path, action type); a path in `deny` is refused with 5002.
class TFakeAuthOperation : public QvoAuthOperation {
 public:
  explicit TFakeAuthOperation(std::shared_ptr<TFakeState> state) : _state(std::move(state)) {}
  std::shared_ptr<QvoCheckPermissionCall> checkPermissionCall(std::shared_ptr<QvoStoreHandleCtx> ctx,
                                                              std::shared_ptr<QvoCheckPermissionOptions> options) override;
  std::set<std::string> deny;

 private:
  std::shared_ptr<TFakeState> _state;
};
