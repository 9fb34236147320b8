// Object, multipart and tagging exports over a scriptable object back end that keeps every
// options record it was handed: arguments reach the record, results come back as handles,
// failures arrive as code and message in the handle context.
#include <gtest/gtest.h>

#include <any>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "capi/qvo_capi_frame.h"
#include "capi_test_support.h"
#include "core/common/unified_backend_factory.h"
#include "core/qvo_object_operation.h"
#include "core/qvo_status.h"
#include "helpers/n_fake_backend.h"
#include "helpers/s_fake_meta.h"
#include "qvo_api.h"

namespace {

// Shared state of the fake object family: records seen, scripted results and failures.
struct WObjectScript {
  // Guards seen, which execute() fills on whichever thread runs the call. The tests write the
  // scripted fields without taking it, so they must do that only while no call is running.
  std::mutex mutex;
  // Holds the very records the exports built, in call order, not copies. That is what lets the
  // tests compare buffer addresses and shared pointers.
  std::vector<std::pair<std::string, std::shared_ptr<QvoObjectOptions>>> seen;
  std::map<std::string, std::any> results;  // op -> result value of the call's result type
  // Operation name to code and message. An entry stays until the test ends and takes precedence
  // over a scripted result.
  std::map<std::string, std::pair<int32_t, std::string>> fail;
  std::string objectBytes;  // what get object copies into the caller's buffer

  // Walks backwards to the newest record of the operation. Null means either that the operation
  // never ran or that its record is not of the requested type.
  template <typename Options>
  std::shared_ptr<Options> last(const std::string& op) {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
      if (it->first == op) return std::dynamic_pointer_cast<Options>(it->second);
    }
    return nullptr;
  }
  size_t count(const std::string& op) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t n = 0;
    for (const auto& s : seen) n += s.first == op ? 1 : 0;
    return n;
  }
};

// One template stands in for every call class. Core brings the options, the result member and its
// getter; the result type is taken from that getter, so a new operation needs no code here.
template <typename Core, typename Options>
class WObjectCall : public Core {
 public:
  using Result = decltype(std::declval<const Core&>().getResult());
  WObjectCall(std::shared_ptr<Options> options, std::shared_ptr<WObjectScript> script, std::string op)
      : Core(std::move(options)), _script(std::move(script)), _op(std::move(op)) {}

  // The order matters: the record is stored first, so a call that is told to fail can still be
  // inspected, then the failure is applied, then the buffer is filled, and the result comes last.
  void execute(std::shared_ptr<QvoStoreHandleCtx> ctx) override {
    std::lock_guard<std::mutex> lock(_script->mutex);
    _script->seen.emplace_back(_op, this->_options);
    auto failure = _script->fail.find(_op);
    if (failure != _script->fail.end()) {
      // Leaves the result member unset; the export must recognise the failure by the context's
      // status.
      ctx->setError(failure->second.first, failure->second.second);
      return;
    }
    // Resolved at compile time, because only the get options have a writable buffer view.
    if constexpr (std::is_same_v<Options, QvoGetObjectOptions>) {
      auto view = this->_options->getBufferView();
      // Copies the smaller of the two sizes: a 4-byte buffer with ten scripted bytes receives
      // four. The requested offset is ignored, so the bytes always come from the start of
      // objectBytes.
      std::memcpy(view.data(), _script->objectBytes.data(), std::min(view.size(), _script->objectBytes.size()));
    }
    auto scripted = _script->results.find(_op);
    if (scripted != _script->results.end()) {
      // The stored value must have exactly the call's result type, a shared pointer to the result
      // class; anything else makes any_cast throw.
      this->_result = std::any_cast<Result>(scripted->second);
    } else if constexpr (std::is_same_v<Result, bool>) {
      this->_result = true;
    } else {
      // Without a script the call succeeds with a default-built result, so exports return a
      // non-null handle even in tests that prepared nothing.
      this->_result = std::make_shared<typename Result::element_type>();
    }
  }
  // The work is complete when this returns; any real asynchrony comes from the library code that
  // invokes it.
  void asyncExecute(std::shared_ptr<QvoStoreHandleCtx> ctx) override { execute(ctx); }

 private:
  std::shared_ptr<WObjectScript> _script;
  std::string _op;
};

class WFakeObjects : public QvoObjectOperation {
 public:
  explicit WFakeObjects(std::shared_ptr<WObjectScript> script) : _script(std::move(script)) {}
// Writes one override for each operation in the list. The stringised lower name becomes the
// operation name, so the putObject entry is found under "putObject" in seen, results and fail. The
// last two parameters are not used but must be accepted, since the list passes four.
#define W_FAKE_OBJECT_CALL(lower, Upper, ResultT, init)                                                       \
  std::shared_ptr<Qvo##Upper##Call> lower##Call(std::shared_ptr<QvoStoreHandleCtx>,                           \
                                                std::shared_ptr<Qvo##Upper##Options> options) override {      \
    return std::make_shared<WObjectCall<Qvo##Upper##Call, Qvo##Upper##Options>>(std::move(options), _script, \
                                                                                 #lower);                   \
  }
  QVO_OBJECT_OPERATIONS(W_FAKE_OBJECT_CALL)
#undef W_FAKE_OBJECT_CALL

 private:
  std::shared_ptr<WObjectScript> _script;
};

// Maps a null string to visible text, so a missing value fails a comparison instead of being
// dereferenced.
std::string str(const QvoSharedString& s) { return s == nullptr ? "<null>" : *s; }
QvoSharedString s(const char* text) { return std::make_shared<std::string>(text); }

// What an asynchronous callback received.
struct WObjectEvents {
  // Only the latest event is kept; calls counts them all. The code starts at -1, so a callback
  // that never ran cannot be mistaken for a success.
  std::mutex mutex;
  std::condition_variable cv;
  int calls = 0;
  int32_t code = -1;
  int64_t value = 0;
  void* handle = nullptr;
  void* context = nullptr;

  // The callback owns the context it receives: the code has to be read before the context is
  // released. The result handle is only stored, and releasing it is up to the test.
  void add(qvo_handle_ctx_t ctx, int64_t v, void* h, void* c) {
    int32_t status = qvo_getHandleCtxErrorCode(ctx);
    qvo_freeHandleCtx(ctx);
    std::lock_guard<std::mutex> lock(mutex);
    code = status;
    value = v;
    handle = h;
    context = c;
    ++calls;
    cv.notify_all();
  }
  bool waitFor(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate compares with the running total, so a callback that came before the wait still
    // counts. After 30 seconds without it the result is false and the test fails instead of
    // hanging.
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return calls >= n; });
  }
};

WObjectEvents* gEvents = nullptr;  // the callbacks' sink when the call carries no context

WObjectEvents* sink(void* context) { return context != nullptr ? static_cast<WObjectEvents*>(context) : gEvents; }
// One callback body for every handle type; each instance matches the signature of its slot and
// stores the handle as a plain pointer.
template <typename H>
void onHandle(qvo_handle_ctx_t ctx, H handle, void* context) {
  // Stores the context as it arrived, not the sink that was chosen, so a test can tell that a call
  // carried none.
  sink(context)->add(ctx, 0, handle, context);
}
void onInt64(qvo_handle_ctx_t ctx, int64_t value, void* context) { sink(context)->add(ctx, value, nullptr, context); }
// The bool is widened to the shared integer field: true arrives as 1.
void onBool(qvo_handle_ctx_t ctx, bool value, void* context) { sink(context)->add(ctx, value, nullptr, context); }

class WObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The back ends have to be in place before the store is created and initialised. Object calls
    // go to the scripted family, while path operations such as putTagging go to the fake meta back
    // end.
    fakes.behavior(UnifiedBackendFactory::kObjectStore).groups = {{1, meta->group()}, {3, objects}};
    storeOptions = qvo_createOptions();
    qvo_setOption(storeOptions, "fs.vos.endpoint", "e.example");
    store = qvo_createStore(storeOptions, "vos://bkt/");
    ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "tester");
    // A fatal failure here makes the framework skip the test body, yet TearDown still runs.
    ASSERT_EQ(qvo_getHandleCtxErrorCode(ctx), 0) << capiStatusOf(ctx).message;
    gEvents = &events;
  }
  void TearDown() override {
    // The sink lives in this fixture, so the global pointer must not outlast it. The handles are
    // then released in the reverse order of their creation.
    gEvents = nullptr;
    qvo_freeHandleCtx(ctx);
    qvo_freeStore(store);
    qvo_freeOptions(storeOptions);
  }

  // Performs an asynchronous call on ctx and waits for its callback.
  void runAsync(qvo_operation_call_t call) {
    // Leaves only runAsync, so the caller goes on with the events of the previous call.
    ASSERT_NE(call, nullptr) << capiStatusOf(ctx).message;
    // Read without the lock, which is fine only because one call runs at a time. A second call in
    // flight could raise the count and end the wait below too early.
    const int before = events.calls;
    qvo_perform(ctx, call);
    qvo_wait(ctx, call);
    qvo_freeOperationCall(call);
    // Waits for the callback itself and does not take the return of qvo_wait as proof that it has
    // already run.
    ASSERT_TRUE(events.waitFor(before + 1));
  }

  NFakeBackends fakes{{UnifiedBackendFactory::kObjectStore}};
  std::shared_ptr<WObjectScript> script = std::make_shared<WObjectScript>();
  // Built from script, so it has to be declared after it: members are initialised in declaration
  // order.
  std::shared_ptr<WFakeObjects> objects = std::make_shared<WFakeObjects>(script);
  std::shared_ptr<SFakeMeta> meta = std::make_shared<SFakeMeta>();
  qvo_options_t storeOptions = nullptr;
  qvo_store_t store = nullptr;
  qvo_handle_ctx_t ctx = nullptr;
  WObjectEvents events;
};

TEST_F(WObjectTest, PutAndGetShareTheHostBuffersAsViews) {
  const char data[] = "hello object";
  // The length is 12 although the array has 13 bytes with its terminator. The path splits into
  // bucket "bkt" and key "dir/o".
  EXPECT_EQ(qvo_putObject(ctx, "vos://bkt/dir/o", data, 12, nullptr), 12);
  auto put = script->last<QvoPutObjectOptions>("putObject");
  ASSERT_NE(put, nullptr);
  EXPECT_EQ(str(put->getBucket()), "bkt");
  EXPECT_EQ(str(put->getObjectKey()), "dir/o");
  // Since the record only points at the caller's memory, the host must keep the buffer unchanged
  // until the call is done.
  EXPECT_EQ(put->getBodyView().data(), data) << "the body is the host's buffer, not a copy";
  EXPECT_EQ(put->getBodyView().size(), 12u);

  script->objectBytes = "0123456789";
  auto result = std::make_shared<QvoGetObjectResult>();
  // The export returns this size from the result record; it does not count the bytes in the
  // buffer.
  result->setSize(4);
  result->setEtag(s("etag-g"));
  script->results["getObject"] = result;
  char buf[4] = {};
  EXPECT_EQ(qvo_getObject(ctx, "vos://bkt/dir/o", buf, 4, 6, nullptr), 4);
  // The bytes are "0123" and not "6789" because the fake ignores the offset; that the offset was
  // passed on is checked through the record below.
  EXPECT_EQ(std::string(buf, 4), "0123");
  auto get = script->last<QvoGetObjectOptions>("getObject");
  ASSERT_NE(get, nullptr);
  EXPECT_TRUE(get->hasRange());
  // The range is held as offset and length: length 4 from offset 6 gives (6, 4), not (6, 9).
  EXPECT_EQ(get->getRange(), QvoByteRange(6, 4));
  EXPECT_EQ(get->getBufferView().data(), buf);
  EXPECT_EQ(get->getBufferView().size(), 4u);

  // A length of 0 is accepted and reaches the back end with an empty view. The size still reads 4,
  // which shows that it comes from the reply.
  qvo_get_object_result_t withMeta = qvo_getObjectWithMeta(ctx, "vos://bkt/dir/o", buf, 0, 0, nullptr);
  ASSERT_NE(withMeta, nullptr);
  EXPECT_EQ(qvo_getObjectSize(withMeta), 4);
  EXPECT_STREQ(qvo_getObjectETag(withMeta), "etag-g");
  EXPECT_EQ(script->last<QvoGetObjectOptions>("getObject")->getRange(), QvoByteRange(0, 0));
  EXPECT_EQ(script->last<QvoGetObjectOptions>("getObject")->getBufferView().size(), 0u);
  qvo_freeGetObjectResult(withMeta);
  EXPECT_EQ(capiStatusOf(ctx).code, 0);
}

TEST_F(WObjectTest, RecordExportsHandBackTheBackEndsResults) {
  // This local result hides the fixture's fake back end of the same name for the rest of the test.
  auto meta = std::make_shared<QvoGetObjectMetaResult>();
  meta->setSize(99);
  meta->setStorageClass(s("Archive"));
  script->results["getObjectMeta"] = meta;
  qvo_get_object_meta_result_t m = qvo_getObjectMeta(ctx, "vos://bkt/m", nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(qvo_getObjectMetaSize(m), 99);
  EXPECT_STREQ(qvo_getObjectMetaStorageClass(m), "Archive");
  qvo_freeGetObjectMetaResult(m);

  auto page = std::make_shared<QvoListObjectsResult>();
  page->setNextMarker(s("next"));
  auto entry = std::make_shared<QvoObjectSummary>();
  entry->setKey(s("dir/a"));
  // A new page already has its list, so entries can be added directly.
  page->getObjectList()->push_back(entry);
  script->results["listObjects"] = page;
  qvo_list_objects_result_t l = qvo_listObjects(ctx, "vos://bkt/dir/", "/", "dir/0", 50, nullptr);
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(qvo_getListObjectsNextMarker(l), "next");
  EXPECT_STREQ(qvo_getObjectSummaryKey(qvo_getListObjectsObjectList(l, 0)), "dir/a");
  qvo_freeListObjectsResult(l);
  auto list = script->last<QvoListObjectsOptions>("listObjects");
  // The part of the path after the bucket serves as the key prefix of the listing.
  EXPECT_EQ(str(list->getObjectKey()), "dir/");
  EXPECT_EQ(str(list->getDelimiter()), "/");
  EXPECT_EQ(str(list->getMarker()), "dir/0");
  EXPECT_EQ(list->getMaxKeys(), 50);

  // Null texts become empty texts; the page size is passed as given.
  qvo_freeListObjectsResult(qvo_listObjects(ctx, "vos://bkt/", nullptr, nullptr, -3, nullptr));
  // Every call builds a new record, so the newest one has to be fetched again.
  list = script->last<QvoListObjectsOptions>("listObjects");
  EXPECT_EQ(str(list->getDelimiter()), "");
  EXPECT_EQ(str(list->getMarker()), "");
  EXPECT_EQ(list->getMaxKeys(), -3);

  qvo_bucket_info_t info = qvo_getBucketInfo(ctx, "vos://bkt/", nullptr);
  // Nothing is scripted for the bucket, delete and copy calls; the fake's default-built results
  // must still come out as handles.
  EXPECT_NE(info, nullptr);
  qvo_freeBucketInfo(info);
  qvo_delete_object_result_t d = qvo_deleteObject(ctx, "vos://bkt/gone", nullptr);
  EXPECT_NE(d, nullptr);
  EXPECT_EQ(str(script->last<QvoDeleteObjectOptions>("deleteObject")->getObjectKey()), "gone");
  qvo_freeDeleteObjectResult(d);
  qvo_copy_object_result_t c = qvo_copyObject(ctx, "vos://bkt/src", "vos://bkt/dst", nullptr);
  EXPECT_NE(c, nullptr) << capiStatusOf(ctx).message;
  qvo_freeCopyObjectResult(c);
  EXPECT_EQ(capiStatusOf(ctx).code, 0);
}

TEST_F(WObjectTest, FailuresArriveAsCodeAndMessageWithEachExportsFailureValue) {
  // The four entries cover five exports, because qvo_getObject and qvo_getObjectWithMeta run the
  // same operation.
  for (const char* op : {"getObject", "getObjectMeta", "putObject", "deleteObject"}) {
    script->fail[op] = {QvoStatusCode::NOT_FOUND, std::string(op) + " failed"};
  }
  char buf[2];
  // The form of the failure depends on the return type: -1 for sizes, null for handles. The status
  // in the context is the same either way.
  EXPECT_EQ(qvo_getObject(ctx, "vos://bkt/x", buf, 2, 0, nullptr), -1);
  EXPECT_EQ(capiStatusOf(ctx).code, QvoStatusCode::NOT_FOUND);
  EXPECT_EQ(capiStatusOf(ctx).message, "getObject failed");
  EXPECT_EQ(qvo_getObjectWithMeta(ctx, "vos://bkt/x", buf, 2, 0, nullptr), nullptr);
  EXPECT_EQ(qvo_getObjectMeta(ctx, "vos://bkt/x", nullptr), nullptr);
  EXPECT_EQ(capiStatusOf(ctx).message, "getObjectMeta failed");
  EXPECT_EQ(qvo_deleteObject(ctx, "vos://bkt/x", nullptr), nullptr);
  // A failed upload returns the failure value, as every failed count does.
  EXPECT_EQ(qvo_putObject(ctx, "vos://bkt/x", "ab", 2, nullptr), -1);
  EXPECT_EQ(capiStatusOf(ctx).code, QvoStatusCode::NOT_FOUND);
  EXPECT_EQ(capiStatusOf(ctx).message, "putObject failed");
  // The next success leaves code 0 and no message.
  qvo_bucket_info_t info = qvo_getBucketInfo(ctx, "vos://bkt/", nullptr);
  // This operation has no entry in fail, so it succeeds on the same context.
  EXPECT_NE(info, nullptr);
  qvo_freeBucketInfo(info);
  EXPECT_EQ(capiStatusOf(ctx).code, 0);
  // The old text must go as well: a host that reads the message after a success would otherwise
  // see the previous failure.
  EXPECT_EQ(capiStatusOf(ctx).message, "<null>");
}

TEST_F(WObjectTest, BuffersThatCannotHoldTheLengthAreRefused) {
  char buf[1];
  struct Case {
    const char* name;
    // Makes the call and tells whether the export returned its own failure value, so that exports
    // with different return types fit in one table.
    std::function<bool()> refused;
    const char* message;
  };
  // Covers uploads, downloads, parts and the parts list. The asynchronous case is refused while
  // the call is being built, so it gives no call to perform or release.
  const std::vector<Case> cases = {
      {"put null data", [&] { return qvo_putObject(ctx, "vos://bkt/x", nullptr, 5, nullptr) == -1; }, "data is NULL"},
      {"put negative", [&] { return qvo_putObject(ctx, "vos://bkt/x", "a", -1, nullptr) == -1; }, "length is negative"},
      {"get null buffer", [&] { return qvo_getObject(ctx, "vos://bkt/x", nullptr, 5, 0, nullptr) == -1; },
       "buffer is NULL"},
      {"get negative", [&] { return qvo_getObjectWithMeta(ctx, "vos://bkt/x", buf, -2, 0, nullptr) == nullptr; },
       "length is negative"},
      {"part null data", [&] { return qvo_uploadPart(ctx, "vos://bkt/x", "u", 1, nullptr, 3, nullptr) == nullptr; },
       "data is NULL"},
      {"async get", [&] { return qvo_getObjectAsync(ctx, "vos://bkt/x", nullptr, 1, 0, nullptr) == nullptr; },
       "buffer is NULL"},
      {"complete without list",
       [&] { return qvo_completeMultipartUpload(ctx, "vos://bkt/x", "u", nullptr, nullptr) == nullptr; },
       "parts is NULL"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.refused()) << c.name;
    EXPECT_EQ(capiStatusOf(ctx).code, QvoStatusCode::INVALID_VALUE) << c.name;
    // All cases share one context, and each refusal replaces the message of the one before.
    EXPECT_EQ(capiStatusOf(ctx).message, c.message) << c.name;
  }
  // This reads seen directly, without last() or count(), which take the lock themselves.
  std::lock_guard<std::mutex> lock(script->mutex);
  EXPECT_TRUE(script->seen.empty()) << "nothing reached the back end";
  // A null buffer of length 0 is a valid empty body.
}

TEST_F(WObjectTest, MultipartUploadFromStartToCompletion) {
  auto init = std::make_shared<QvoInitiateMultipartUploadResult>();
  init->setUploadId(s("up-7"));
  init->setKey(s("big"));
  script->results["initiateMultipartUpload"] = init;
  qvo_initiate_multipart_upload_result_t started = qvo_initMultipartUpload(ctx, "vos://bkt/big", nullptr);
  ASSERT_NE(started, nullptr);
  // Copied into a string of its own, because the result handle is released two lines later and the
  // id is needed until the completion.
  const std::string uploadId = qvo_getInitiateMultipartUploadResultUploadId(started);
  EXPECT_EQ(uploadId, "up-7");
  qvo_freeInitiateMultipartUploadResult(started);

  auto partResult = std::make_shared<QvoUploadPartResult>();
  partResult->setEtag(s("etag-3"));
  script->results["uploadPart"] = partResult;
  const char data[] = "12345";
  qvo_object_part_info_t part = qvo_uploadPart(ctx, "vos://bkt/big", uploadId.c_str(), 3, data, 5, nullptr);
  ASSERT_NE(part, nullptr);
  // Number and size repeat the arguments of the call; only the ETag is taken from the reply.
  EXPECT_EQ(qvo_getObjectPartInfoPartNum(part), 3);
  EXPECT_EQ(qvo_getObjectPartInfoPartSize(part), 5);
  EXPECT_STREQ(qvo_getObjectPartInfoETag(part), "etag-3");
  auto sent = script->last<QvoUploadPartOptions>("uploadPart");
  EXPECT_EQ(sent->getPartNumber(), 3);
  EXPECT_EQ(str(sent->getUploadId()), "up-7");
  EXPECT_EQ(sent->getBodyView().data(), data);
  EXPECT_EQ(sent->getBodyView().size(), 5u);

  // Part numbers keep their low 32 bits.
  qvo_object_part_info_t wrapped =
      qvo_uploadPart(ctx, "vos://bkt/big", uploadId.c_str(), int64_t{4294967297}, data, 1, nullptr);
  // 4294967297 is 2^32 + 1, so its low 32 bits are 1. The part info and the record have to agree
  // on the cut value, since the completion sends what the part info holds.
  EXPECT_EQ(qvo_getObjectPartInfoPartNum(wrapped), 1);
  EXPECT_EQ(script->last<QvoUploadPartOptions>("uploadPart")->getPartNumber(), 1);
  qvo_freeObjectPartInfo(wrapped);

  qvo_object_part_info_list_t parts = qvo_createObjectPartInfos();
  qvo_appendObjectPartInfo(parts, part);
  // The list keeps its own reference to the part, so this handle can go at once; the ETag is still
  // found through the list below.
  qvo_freeObjectPartInfo(part);
  auto done = std::make_shared<QvoCompleteMultipartUploadResult>();
  done->setLocation(s("https://bkt.example/big"));
  script->results["completeMultipartUpload"] = done;
  qvo_complete_multipart_upload_result_t completed =
      qvo_completeMultipartUpload(ctx, "vos://bkt/big", uploadId.c_str(), parts, nullptr);
  ASSERT_NE(completed, nullptr);
  EXPECT_STREQ(qvo_getCompleteMultipartUploadResultLocation(completed), "https://bkt.example/big");
  auto complete = script->last<QvoCompleteMultipartUploadOptions>("completeMultipartUpload");
  // The same list object sits in the record, so a host that changes the list during the call would
  // change what is being sent.
  EXPECT_EQ(complete->getParts(), qvocapi::object<QvoObjectPartInfoList>(parts)) << "shared, not copied";
  ASSERT_EQ(complete->getParts()->size(), 1u);
  EXPECT_EQ(str(complete->getParts()->front()->getPartEtag()), "etag-3");
  qvo_freeCompleteMultipartUploadResult(completed);
  qvo_freeObjectPartInfos(parts);

  qvo_list_multipart_uploads_result_t uploads = qvo_listMultipartUpload(ctx, "vos://bkt/", nullptr);
  EXPECT_NE(uploads, nullptr);
  qvo_freeListMultipartUploadsResult(uploads);

  // The record is stored before the failure applies, so the upload id can still be checked at the
  // end.
  script->fail["abortMultipartUpload"] = {QvoStatusCode::NOT_FOUND, "no such upload"};
  EXPECT_FALSE(qvo_abortMultipartUpload(ctx, "vos://bkt/big", "up-7", nullptr));
  EXPECT_EQ(capiStatusOf(ctx).code, QvoStatusCode::NOT_FOUND);
  EXPECT_EQ(capiStatusOf(ctx).message, "no such upload");
  EXPECT_EQ(str(script->last<QvoAbortMultipartUploadOptions>("abortMultipartUpload")->getUploadId()), "up-7");
}

// The export takes first and last byte and passes on offset and length, with length = end - start
// + 1: 0 to 99 gives 100 and 5 to 5 gives 1.
TEST_F(WObjectTest, PartCopyRangeIsInclusiveOfItsEnd) {
  struct Case {
    int64_t start, end, length;
  };
  // 0 to 0 means one byte, not "no range". The reversed pair 20 to 9 gives 9 - 20 + 1 = -10 and is
  // passed on as it is, without an error.
  for (const Case& c : {Case{0, 99, 100}, Case{5, 5, 1}, Case{0, 0, 1}, Case{20, 9, -10}}) {
    qvo_object_part_info_t part = qvo_uploadPartCopy(ctx, "vos://bkt/src", "vos://bkt/dst", "u", 2, c.start, c.end,
                                                     nullptr);
    ASSERT_NE(part, nullptr) << c.start << "-" << c.end;
    EXPECT_EQ(qvo_getObjectPartInfoPartSize(part), c.length) << c.start << "-" << c.end;
    EXPECT_EQ(qvo_getObjectPartInfoPartNum(part), 2);
    qvo_freeObjectPartInfo(part);
    auto sent = script->last<QvoUploadPartCopyOptions>("uploadPartCopy");
    EXPECT_TRUE(sent->hasRange());
    EXPECT_EQ(sent->getRange(), QvoByteRange(c.start, c.length)) << c.start << "-" << c.end;
    EXPECT_EQ(str(sent->getUploadId()), "u");
  }
}

TEST_F(WObjectTest, TagSetsAreSharedWithTheCallAndReadBackAsHandles) {
  // No export builds a tag-set handle; a host linking the library makes one from the map type.
  auto tags = std::make_shared<QvoStringPairMap>();
  (*tags)[s("team")] = s("storage");
  // The handle refers to the same map as tags, which is why the checks below can compare pointers.
  // It serves two exports and is released once.
  auto tagHandle = qvocapi::newHandle<qvo_tag_set_t>(tags);
  EXPECT_TRUE(qvo_putObjectTagging(ctx, "vos://bkt/t", tagHandle, nullptr));
  EXPECT_EQ(script->last<QvoPutObjectTaggingOptions>("putObjectTagging")->getTagSet(), tags);
  EXPECT_TRUE(qvo_putObjectTagging(ctx, "vos://bkt/t", nullptr, nullptr)) << "a null tag set still runs";
  // Null from the host becomes an empty map in the record, so a back end never has to deal with a
  // missing one here.
  auto untouched = script->last<QvoPutObjectTaggingOptions>("putObjectTagging")->getTagSet();
  ASSERT_NE(untouched, nullptr);
  EXPECT_TRUE(untouched->empty());

  EXPECT_TRUE(qvo_putTagging(ctx, "vos://bkt/t", tagHandle, nullptr)) << capiStatusOf(ctx).message;
  // This export works on a path, so its record turns up at the fake meta back end and not in the
  // object script.
  auto performed = meta->performed("putTagging");
  ASSERT_EQ(performed.size(), 1u);
  auto pathTags = std::dynamic_pointer_cast<QvoPutTaggingOptions>(performed[0].options);
  ASSERT_NE(pathTags, nullptr);
  EXPECT_EQ(pathTags->getTagSet(), tags);
  qvo_freeTagSet(tagHandle);

  // A result without a map still gives a handle, one that refers to no map.
  qvo_tag_set_t read = qvo_getObjectTagging(ctx, "vos://bkt/t", nullptr);
  ASSERT_NE(read, nullptr);
  // A non-null handle says only that the call succeeded; the map behind it has to be checked
  // separately.
  EXPECT_EQ(qvocapi::object<QvoStringPairMap>(read), nullptr);
  qvo_freeTagSet(read);
  auto withTags = std::make_shared<QvoGetObjectTaggingResult>();
  withTags->setTagSet(tags);
  script->results["getObjectTagging"] = withTags;
  read = qvo_getObjectTagging(ctx, "vos://bkt/t", nullptr);
  EXPECT_EQ(qvocapi::object<QvoStringPairMap>(read), tags);
  qvo_freeTagSet(read);
  script->fail["getObjectTagging"] = {QvoStatusCode::NOT_FOUND, "no tags"};
  // The scripted tags are still there, but the failure entry is looked up first, so no handle
  // comes back.
  EXPECT_EQ(qvo_getObjectTagging(ctx, "vos://bkt/t", nullptr), nullptr);
  EXPECT_EQ(capiStatusOf(ctx).message, "no tags");
}

TEST_F(WObjectTest, AsyncTwinsHandTheirSlotsTheResultHandles) {
  // One options record carries every slot at once. Each export must pick the slot of its own type,
  // and a mix-up would show as a wrong value or a missing callback.
  qvo_options_t o = qvo_createOptions();
  qvo_setCallbackContext(o, &events);
  qvo_setGetObjectCallback(o, &onInt64);
  qvo_setGetObjectWithMetaCallback(o, &onHandle<qvo_get_object_result_t>);
  qvo_setGetObjectMetaCallback(o, &onHandle<qvo_get_object_meta_result_t>);
  qvo_setListObjectsCallback(o, &onHandle<qvo_list_objects_result_t>);
  qvo_setDeleteObjectCallback(o, &onHandle<qvo_delete_object_result_t>);
  qvo_setCopyObjectCallback(o, &onHandle<qvo_copy_object_result_t>);
  qvo_setInitiateMultipartUploadResultCallback(o, &onHandle<qvo_initiate_multipart_upload_result_t>);
  qvo_setCompleteMultipartUploadCallback(o, &onHandle<qvo_complete_multipart_upload_result_t>);
  qvo_setAbortMultipartUploadCallback(o, &onBool);
  qvo_setUploadPartCallback(o, &onHandle<qvo_object_part_info_t>);

  auto got = std::make_shared<QvoGetObjectResult>();
  got->setSize(3);
  script->results["getObject"] = got;
  script->objectBytes = "abc";
  char buf[3] = {'-', '-', '-'};
  // Building the call only prepares it. The buffer has to stay valid until the callback has come,
  // as the bytes are written when the call is performed.
  qvo_operation_call_t call = qvo_getObjectAsync(ctx, "vos://bkt/g", buf, 3, 0, o);
  EXPECT_EQ(std::string(buf, 3), "---") << "nothing is read before the call is performed";
  runAsync(call);
  // The size from the reply arrives as a number; the variant with metadata below delivers the
  // whole result as a handle instead.
  EXPECT_EQ(events.value, 3);
  EXPECT_EQ(events.context, &events);
  EXPECT_EQ(std::string(buf, 3), "abc");

  runAsync(qvo_getObjectAsyncWithMeta(ctx, "vos://bkt/g", buf, 3, 0, o));
  EXPECT_EQ(qvo_getObjectSize(static_cast<qvo_get_object_result_t>(events.handle)), 3);
  qvo_freeGetObjectResult(static_cast<qvo_get_object_result_t>(events.handle));

  using Free = std::function<void(void*)>;
  // Each entry pairs the creation of a call with the release that fits its handle type. The
  // creation is wrapped in a function so that each call is built only after the previous one has
  // finished and its event has been checked.
  const std::vector<std::pair<std::function<qvo_operation_call_t()>, Free>> handleCalls = {
      {[&] { return qvo_getObjectMetaAsync(ctx, "vos://bkt/g", o); },
       [](void* h) { qvo_freeGetObjectMetaResult(static_cast<qvo_get_object_meta_result_t>(h)); }},
      {[&] { return qvo_listObjectsAsync(ctx, "vos://bkt/", "/", nullptr, 10, o); },
       [](void* h) { qvo_freeListObjectsResult(static_cast<qvo_list_objects_result_t>(h)); }},
      {[&] { return qvo_deleteObjectAsync(ctx, "vos://bkt/g", o); },
       [](void* h) { qvo_freeDeleteObjectResult(static_cast<qvo_delete_object_result_t>(h)); }},
      {[&] { return qvo_copyObjectAsync(ctx, "vos://bkt/g", "vos://bkt/h", o); },
       [](void* h) { qvo_freeCopyObjectResult(static_cast<qvo_copy_object_result_t>(h)); }},
      {[&] { return qvo_initMultipartUploadAsync(ctx, "vos://bkt/g", o); },
       [](void* h) { qvo_freeInitiateMultipartUploadResult(static_cast<qvo_initiate_multipart_upload_result_t>(h)); }},
  };
  for (const auto& [make, release] : handleCalls) {
    runAsync(make());
    EXPECT_EQ(events.code, 0);
    EXPECT_NE(events.handle, nullptr);
    // Must happen before the next round, which overwrites the only stored pointer.
    release(events.handle);
  }
  qvo_object_part_info_list_t parts = qvo_createObjectPartInfos();
  runAsync(qvo_completeMultipartUploadAsync(ctx, "vos://bkt/g", "u", parts, o));
  EXPECT_NE(events.handle, nullptr);
  qvo_freeCompleteMultipartUploadResult(static_cast<qvo_complete_multipart_upload_result_t>(events.handle));
  // An empty list is accepted and sent on, whereas a null list is refused before the call is
  // built.
  EXPECT_TRUE(script->last<QvoCompleteMultipartUploadOptions>("completeMultipartUpload")->getParts()->empty());
  qvo_freeObjectPartInfos(parts);
  runAsync(qvo_abortMultipartUploadAsync(ctx, "vos://bkt/g", "u", o));
  // The abort reports through the bool slot, so success reads as 1.
  EXPECT_EQ(events.value, 1);

  // The part info comes from the export's own arguments and the ETag of the reply.
  auto partResult = std::make_shared<QvoUploadPartResult>();
  partResult->setEtag(s("etag-9"));
  script->results["uploadPart"] = partResult;
  // The string literal lives as long as the program, so the buffer is still valid when the call
  // runs later.
  qvo_operation_call_t upload = qvo_uploadPartAsync(ctx, "vos://bkt/g", "u", 9, "xyz", 3, o);
  qvo_freeOptions(o);  // the call keeps the options record
  runAsync(upload);
  auto* part = static_cast<qvo_object_part_info_t>(events.handle);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(qvo_getObjectPartInfoPartNum(part), 9);
  EXPECT_EQ(qvo_getObjectPartInfoPartSize(part), 3);
  EXPECT_STREQ(qvo_getObjectPartInfoETag(part), "etag-9");
  qvo_freeObjectPartInfo(part);

  // A failed part upload hands the callback no part and the failure status.
  script->fail["uploadPart"] = {QvoStatusCode::NETWORK_ERROR, "reset"};
  // A new options record, because the earlier one has already been released.
  qvo_options_t again = qvo_createOptions();
  qvo_setCallbackContext(again, &events);
  qvo_setUploadPartCallback(again, &onHandle<qvo_object_part_info_t>);
  runAsync(qvo_uploadPartAsync(ctx, "vos://bkt/g", "u", 9, "xyz", 3, again));
  // The scripted ETag is still present, but without a successful upload no part info may be made
  // from it.
  EXPECT_EQ(events.handle, nullptr);
  EXPECT_EQ(events.code, QvoStatusCode::NETWORK_ERROR);
  qvo_freeOptions(again);
}

TEST_F(WObjectTest, PutObjectAsyncTakesTheContextOnlyWhenItsSlotIsSet) {
  // Context set, slot not yet set when the call is built: the call carries no context.
  qvo_options_t o = qvo_createOptions();
  qvo_setCallbackContext(o, &events);
  // The slot is empty at this moment, and the context is taken or left out now, not when the call
  // is performed.
  qvo_operation_call_t call = qvo_putObjectAsync(ctx, "vos://bkt/p", "ab", 2, o);
  ASSERT_NE(call, nullptr);
  // The callback itself is looked up later, so installing it after the build still works; it is
  // then called with a null context and reports through the global sink.
  qvo_setPutObjectCallback(o, &onHandle<qvo_put_object_result_t>);
  runAsync(call);
  EXPECT_EQ(events.context, nullptr);
  qvo_freePutObjectResult(static_cast<qvo_put_object_result_t>(events.handle));

  // Slot set first: the context travels with the call, and the put result reaches the slot.
  auto put = std::make_shared<QvoPutObjectResult>();
  put->setEtag(s("etag-p"));
  script->results["putObject"] = put;
  // The same options record as before; only the order of slot and build has changed.
  runAsync(qvo_putObjectAsync(ctx, "vos://bkt/p", "ab", 2, o));
  EXPECT_EQ(events.context, &events);
  ASSERT_NE(events.handle, nullptr);
  EXPECT_STREQ(qvo_getPutObjectResultETag(static_cast<qvo_put_object_result_t>(events.handle)), "etag-p");
  qvo_freePutObjectResult(static_cast<qvo_put_object_result_t>(events.handle));

  // No callback in the slot: the call still runs.
  qvo_options_t none = qvo_createOptions();
  // runAsync cannot be used here: it waits for a callback, which never comes without a slot, and
  // would fail after its timeout.
  qvo_operation_call_t quiet = qvo_putObjectAsync(ctx, "vos://bkt/q", "a", 1, none);
  qvo_perform(ctx, quiet);
  qvo_wait(ctx, quiet);
  qvo_freeOperationCall(quiet);
  // Counts all three uploads, including the one without a callback, as proof that it did run.
  EXPECT_EQ(script->count("putObject"), 3u);
  qvo_freeOptions(none);
  qvo_freeOptions(o);
}

TEST_F(WObjectTest, ExportsOnAStoreThatWasNotInitialisedReturnTheirFailureValues) {
  // Uses the same options and path as the fixture's store; the missing qvo_init call is the only
  // difference.
  qvo_store_t bare = qvo_createStore(storeOptions, "vos://bkt/");
  qvo_handle_ctx_t c = qvo_createHandleCtx1(bare);
  EXPECT_EQ(qvo_putObject(c, "vos://bkt/x", "a", 1, nullptr), -1);
  EXPECT_NE(capiStatusOf(c).code, 0);
  // A null buffer of length 0 passes the argument check, so this failure comes from the store's
  // state and not from the buffer.
  EXPECT_EQ(qvo_getObject(c, "vos://bkt/x", nullptr, 0, 0, nullptr), -1);
  EXPECT_EQ(qvo_getBucketInfo(c, "vos://bkt/", nullptr), nullptr);
  EXPECT_EQ(qvo_initMultipartUpload(c, "vos://bkt/x", nullptr), nullptr);
  EXPECT_FALSE(qvo_abortMultipartUpload(c, "vos://bkt/x", "u", nullptr));
  EXPECT_FALSE(qvo_putTagging(c, "vos://bkt/x", nullptr, nullptr));
  // The asynchronous forms fail already while building: the host gets null and finds the reason in
  // the context, and no callback is involved.
  EXPECT_EQ(qvo_putObjectAsync(c, "vos://bkt/x", "a", 1, nullptr), nullptr);
  EXPECT_EQ(qvo_uploadPartAsync(c, "vos://bkt/x", "u", 1, "a", 1, nullptr), nullptr);
  EXPECT_NE(capiStatusOf(c).code, 0);
  qvo_freeHandleCtx(c);
  qvo_freeStore(bare);
  std::lock_guard<std::mutex> lock(script->mutex);
  // The fixture's own store is untouched in this test, so any record here would have come through
  // the bare one.
  EXPECT_TRUE(script->seen.empty());
}

}  // namespace
