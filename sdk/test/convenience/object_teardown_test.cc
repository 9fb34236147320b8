// On the object store (the fake run as a process, in both dialects): object and multipart calls
// through QvoSystem beside their C functions and as the fake recorded them, and teardown while
// reads are held in flight by the fake's delay fault.
#include <atomic>
#include <thread>

#include "object_fixture.h"
#include "qvo_input_stream.h"
#include "qvo_output_stream.h"
#include "stream_steps.h"

namespace {

// Performs object, multipart, tagging and stream operations through the C++ classes and through
// the C functions against a fake object store in its own process, and compares codes, messages and
// results. The multipart test also counts requests in the fake's journal, which shows whether a
// call really left the client. The teardown tests have the fake delay a GET, so that a read in a
// second thread is still running when close or destroy is called. There a fixed pause puts the
// read before the teardown, and an atomic flag tells whether the read had finished by the time the
// teardown returned.
std::shared_ptr<QvoSystem> objectSystem(const std::string& port) { return convObjectSystem("vos", port); }

QvoSharedString key(const std::string& name) { return convStr(convObjectUri("vos", name)); }

// The parameter serves both as the URI scheme and as the dialect the fake is started with, so
// client and server agree in each run.
class ConvenienceObjects : public ::testing::TestWithParam<const char*> {
 protected:
  std::string scheme() const { return GetParam(); }
  // Hides the free function of the same name, so keys here follow the scheme under test. The
  // teardown tests are outside this class and get the free one, which is fixed to vos.
  QvoSharedString key(const std::string& name) const { return convStr(convObjectUri(scheme(), name)); }
};

}  // namespace

// Tagging is the vendor's alone: on s3:// both sides refuse it alike and send nothing.
TEST_P(ConvenienceObjects, ObjectMultipartAndTaggingCallsMatchTheCFunctionsAndReachTheFake) {
  const bool vendor = scheme() == "vos";
  auto fake = convStartObjectStore(scheme(), kConvBucket);
  const std::string port = fake->value("port");
  // An empty port means the fake did not start or did not announce one. Stopping here also keeps
  // the empty text from the number conversion in convFakeJournal.
  ASSERT_FALSE(port.empty()) << fake->firstLine();
  auto system = convObjectSystem(scheme(), port);
  CObjectStore c(scheme(), port);

  // Whole objects.
  int64_t n = 0;
  // Both sides put the same bytes under the same key, so it does not matter which argument of the
  // comparison is evaluated first.
  EXPECT_EQ(CONV_AFTER(system->putObject(key("obj"), "object-body", 11, n, nullptr), std::to_string(n)),
            c.run([&](void* ctx) { return std::to_string(qvo_putObject(ctx, key("obj")->c_str(), "object-body", 11, nullptr)); }));
  char a[32] = {};
  char b[32] = {};
  // Offset 7 skips "object-", so four bytes give "body". Each side has its own buffer, so bytes
  // read by one cannot pass for the other's.
  EXPECT_EQ(CONV_AFTER(system->readObject(key("obj"), a, 4, 7, n, nullptr), std::to_string(n) + std::string(a, 4)),
            c.run([&](void* ctx) { int64_t m = qvo_getObject(ctx, key("obj")->c_str(), b, 4, 7, nullptr); return std::to_string(m) + std::string(b, 4); }));
  EXPECT_EQ(std::string(a, 4), "body");
  // A missing object: the same code and -1 (the messages differ only by the request id).
  ConvOutcome missing = CONV_AFTER(system->readObject(key("missing"), a, 6, 0, n, nullptr), std::to_string(n));
  ConvOutcome cMissing = c.run([&](void* ctx) { return std::to_string(qvo_getObject(ctx, key("missing")->c_str(), b, 6, 0, nullptr)); });
  EXPECT_EQ(missing.code, 3001);
  EXPECT_EQ(missing.code, cMissing.code);
  // The read before left 4 in `n`, so "-1" shows that the failing call set it.
  EXPECT_EQ(missing.result, "-1");
  EXPECT_EQ(missing.result, cMissing.result);

  // Tagging: put through the object operations, read back.
  auto tags = std::make_shared<QvoStringPairMap>();
  (*tags)[convStr("team")] = convStr("storage");
  ConvOutcome putTags = CONV_AFTER(system->putObjectTagging(key("obj"), tags, nullptr));
  // A handle is a pointer to a shared pointer, so the address of the local `tags` serves as one.
  // The test keeps ownership and there is nothing to free.
  EXPECT_EQ(putTags, c.run([&](void* ctx) { qvo_putObjectTagging(ctx, key("obj")->c_str(), &tags, nullptr); return std::string(); }));
  EXPECT_EQ(putTags, (vendor ? ConvOutcome{0, "", ""}
                             : ConvOutcome{4001, "The path scheme should be vos, only vos support PutObjectTagging.", ""}));
  QvoStringPairMapPtr got;
  // Tells a missing map ("none") from a map lacking the tag ("no team"). The lookup uses a newly
  // made key, so it finds the entry only if the map compares key texts and not pointers.
  auto tagText = [](const QvoStringPairMapPtr& m) {
    if (m == nullptr) return std::string("none");
    auto it = m->find(convStr("team"));
    return it == m->end() ? std::string("no team") : *it->second;
  };
  ConvOutcome getTags = CONV_AFTER(system->getObjectTagging(key("obj"), got, nullptr), tagText(got));
  EXPECT_EQ(getTags, c.run([&](void* ctx) { return tagText(convTakeHandle<QvoStringPairMap>(qvo_getObjectTagging(ctx, key("obj")->c_str(), nullptr))); }));
  EXPECT_EQ(getTags, (vendor ? ConvOutcome{0, "", "storage"}
                             : ConvOutcome{4001, "The path scheme should be vos, only vos support GetObjectTagging.", "none"}));

  // Multipart: initiate, a part, a copied part, complete; then a second upload aborted.
  std::string part1(5 * 1024 * 1024, 'p');
  // Runs the whole upload on one side and sums it up as text, so that two runs can be compared as
  // strings. Both sides use the same keys, and the second run replaces the finished object with
  // the same content.
  auto runUpload = [&](bool throughClass) {
    std::string out;
    if (throughClass) {
      QvoSharedString uploadId;
      auto s1 = system->initMultipartUpload(key("mp"), uploadId, nullptr);
      std::shared_ptr<QvoObjectPartInfo> p1, p2;
      auto s2 = system->uploadPart(key("mp"), uploadId, 1, part1.data(), static_cast<int64_t>(part1.size()), p1, nullptr);
      // The range 0 to 5 includes both ends, so the copied part is the six bytes "object".
      auto s3 = system->copyPart(key("obj"), key("mp"), uploadId, 2, 0, 5, p2, nullptr);
      auto parts = std::make_shared<QvoObjectPartInfoList>(QvoObjectPartInfoList{p1, p2});
      std::shared_ptr<QvoCompleteMultipartUploadResult> done;
      auto s4 = system->completeMultipartUpload(key("mp"), uploadId, parts, done, nullptr);
      // A part that was not delivered shows up as size -1, which gives a readable mismatch instead
      // of a null dereference.
      out = std::to_string(s1->getErrCode()) + std::to_string(s2->getErrCode()) + std::to_string(s3->getErrCode()) +
            std::to_string(s4->getErrCode()) + " part sizes " + std::to_string(p1 ? p1->getPartSize() : -1) + "," +
            std::to_string(p2 ? p2->getPartSize() : -1) + (done ? " completed" : " not completed");
      QvoSharedString second;
      system->initMultipartUpload(key("mp2"), second, nullptr);
      out += " abort " + std::to_string(system->abortMultipartUpload(key("mp2"), second, nullptr)->getErrCode());
    } else {
      // The C side reads each code inside the callback, because run() frees the context before it
      // returns and its outcome is dropped here.
      int codes[4] = {};
      std::shared_ptr<QvoObjectPartInfo> p1, p2;
      std::shared_ptr<QvoCompleteMultipartUploadResult> done;
      std::string uploadId;
      c.run([&](void* ctx) {
        auto r = convTakeHandle<QvoInitiateMultipartUploadResult>(qvo_initMultipartUpload(ctx, key("mp")->c_str(), nullptr));
        codes[0] = qvo_getHandleCtxErrorCode(ctx);
        // The id is copied out because the record that holds it is released when this callback
        // ends.
        if (r && r->getUploadId()) uploadId = *r->getUploadId();
        return std::string();
      });
      c.run([&](void* ctx) {
        p1 = convTakeHandle<QvoObjectPartInfo>(qvo_uploadPart(ctx, key("mp")->c_str(), uploadId.c_str(), 1, part1.data(), static_cast<int64_t>(part1.size()), nullptr));
        codes[1] = qvo_getHandleCtxErrorCode(ctx);
        return std::string();
      });
      c.run([&](void* ctx) {
        p2 = convTakeHandle<QvoObjectPartInfo>(qvo_uploadPartCopy(ctx, key("obj")->c_str(), key("mp")->c_str(), uploadId.c_str(), 2, 0, 5, nullptr));
        codes[2] = qvo_getHandleCtxErrorCode(ctx);
        return std::string();
      });
      c.run([&](void* ctx) {
        auto parts = std::make_shared<QvoObjectPartInfoList>(QvoObjectPartInfoList{p1, p2});
        done = convTakeHandle<QvoCompleteMultipartUploadResult>(qvo_completeMultipartUpload(ctx, key("mp")->c_str(), uploadId.c_str(), &parts, nullptr));
        codes[3] = qvo_getHandleCtxErrorCode(ctx);
        return std::string();
      });
      out = std::to_string(codes[0]) + std::to_string(codes[1]) + std::to_string(codes[2]) + std::to_string(codes[3]) +
            " part sizes " + std::to_string(p1 ? p1->getPartSize() : -1) + "," + std::to_string(p2 ? p2->getPartSize() : -1) +
            (done ? " completed" : " not completed");
      std::string second;
      c.run([&](void* ctx) {
        auto r = convTakeHandle<QvoInitiateMultipartUploadResult>(qvo_initMultipartUpload(ctx, key("mp2")->c_str(), nullptr));
        if (r && r->getUploadId()) second = *r->getUploadId();
        return std::string();
      });
      ConvOutcome aborted = c.run([&](void* ctx) { qvo_abortMultipartUpload(ctx, key("mp2")->c_str(), second.c_str(), nullptr); return std::string(); });
      out += " abort " + std::to_string(aborted.code);
    }
    return out;
  };
  std::string viaClass = runUpload(true);
  // The expected text is spelled out, since comparing only the two sides would also pass if both
  // failed alike.
  EXPECT_EQ(viaClass, "0000 part sizes 5242880,6 completed abort 0");
  EXPECT_EQ(viaClass, runUpload(false));
  // Offset 5 MiB is the first byte of the second part, so reading "object" there shows that the
  // parts were joined in order.
  EXPECT_EQ(CONV_AFTER(system->readObject(key("mp"), a, 6, 5 * 1024 * 1024, n, nullptr), std::string(a, 6)),
            (ConvOutcome{0, "", "object"}));
  EXPECT_EQ(n, 6);

  // The fake recorded each call twice (once per side): initiates, parts, the copied part,
  // completes and aborts, tagging puts and gets.
  std::string journal = convFakeJournal(port);
  // The space at the end closes the request target, as a journal line holds method, target and
  // status. This keeps the initiating "?uploads" apart from the completing "?uploadId=" counted
  // below.
  EXPECT_EQ(convCountLines(journal, "POST /conv/mp?uploads "), 2u) << journal;
  EXPECT_EQ(convCountLines(journal, "POST /conv/mp2?uploads "), 2u) << journal;
  EXPECT_EQ(convCountLines(journal, "PUT /conv/mp?partNumber=1&uploadId="), 2u) << journal;
  EXPECT_EQ(convCountLines(journal, "PUT /conv/mp?partNumber=2&uploadId="), 2u) << journal;
  EXPECT_EQ(convCountLines(journal, "POST /conv/mp?uploadId="), 2u) << journal;
  EXPECT_EQ(convCountLines(journal, "DELETE /conv/mp2?uploadId="), 2u) << journal;
  // Zero on s3 shows that the refusal came before any request was sent.
  EXPECT_EQ(convCountLines(journal, "PUT /conv/obj?tagging "), vendor ? 2u : 0u) << journal;
  EXPECT_EQ(convCountLines(journal, "GET /conv/obj?tagging "), vendor ? 2u : 0u) << journal;
  system->destroy();
}

// The stream test further down belongs to the same suite and is run for both schemes too, as
// GoogleTest does not require it to be defined before this point.
INSTANTIATE_TEST_SUITE_P(Dialects, ConvenienceObjects, ::testing::Values("vos", "s3"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Streams on the object store: each step of a write and of the reads back through the classes
// (on one key) and through the C functions (on another), with the same outcomes.
TEST_P(ConvenienceObjects, StreamsMatchTheCFunctions) {
  auto fake = convStartObjectStore(scheme(), kConvBucket);
  const std::string port = fake->value("port");
  ASSERT_FALSE(port.empty()) << fake->firstLine();
  auto system = convObjectSystem(scheme(), port);
  CObjectStore c(scheme(), port);
  constexpr int32_t kWriteCreate = QVO_OPEN_CREATE | QVO_OPEN_OVERWRITE | QVO_OPEN_WRITE_ONLY;

  // The C side's stream: opened by a store context, then driven by contexts holding it.
  void* io = nullptr;
  // Captures `io` by reference and builds a context at each call, so the same lambda drives the
  // writing stream now and the reading stream later.
  auto onStream = [&](auto&& fn) {
    void* ctx = qvo_createHandleCtx2(c.store, io);
    std::string result = fn(ctx);
    ConvOutcome out = convOutcomeOfCtx(ctx, result);
    qvo_freeHandleCtx(ctx);
    return out;
  };

  QvoOutputStream out;
  ASSERT_EQ(CONV_AFTER(out.open(system, key("sm"), kWriteCreate, 0644, false, nullptr, false)),
            c.run([&](void* ctx) {
              io = qvo_open(ctx, key("sc")->c_str(), kWriteCreate, 0644, nullptr);
              return std::string();
            }));
  // Two opens that failed alike would have passed the comparison above, so the C stream is checked
  // by itself.
  ASSERT_NE(io, nullptr);
  convExpectHelloWorldWrites(out, onStream, false);
  qvo_freeIOContext(io);
  io = nullptr;
  QvoStatusPtr again = out.close();
  EXPECT_EQ(again->getErrCode(), 0);
  // A successful close carries no message object at all, not an empty one.
  EXPECT_EQ(again->getErrMsg(), nullptr);

  // Both objects hold what was written.
  char a[32] = {};
  int64_t n = 0;
  EXPECT_EQ(CONV_AFTER(system->readObject(key("sm"), a, 11, 0, n, nullptr), std::string(a, 11)), (ConvOutcome{0, "", "hello world"}));
  EXPECT_EQ(CONV_AFTER(system->readObject(key("sc"), a, 11, 0, n, nullptr), std::string(a, 11)), (ConvOutcome{0, "", "hello world"}));

  QvoInputStream in;
  ASSERT_EQ(CONV_AFTER(in.open(system, key("sm"), nullptr, false)), c.run([&](void* ctx) {
              io = qvo_open(ctx, key("sc")->c_str(), QVO_OPEN_READ_ONLY, 0777, nullptr);
              return std::string();
            }));
  ASSERT_NE(io, nullptr);
  convExpectHelloWorldReads(in, onStream);
  qvo_freeIOContext(io);
  system->destroy();
}

// Reads held in flight by the fake: destroy and close wait for them, later calls are refused.
TEST(ConvenienceTeardown, DestroyAndCloseWaitForReadsInFlight) {
  // The delay rule names GET on this one key, so the put that creates the object is not covered by
  // it.
  auto fake = convStartObjectStore("vos", kConvBucket, {"--delay", "GET:/conv/slow:1500:1000"});
  const std::string port = fake->value("port");
  ASSERT_FALSE(port.empty()) << fake->firstLine();
  auto system = objectSystem(port);
  const std::string body(4096, 's');
  int64_t n = 0;
  ASSERT_EQ(system->putObject(key("slow"), body.data(), static_cast<int64_t>(body.size()), n, nullptr)->getErrCode(), 0);

  // A stream's close while a positional read is held.
  QvoInputStream in;
  ASSERT_EQ(CONV_AFTER(in.open(system, key("slow"), nullptr, false)), (ConvOutcome{0, "", ""}));
  std::atomic<bool> readDone{false};
  QvoStatusPtr readStatus;
  // A value no read would report, so a count left unwritten stands out.
  int64_t readBytes = -7;
  std::vector<char> buf(64);
  std::thread reader([&] {
    readStatus = in.pread(100, buf.data(), 64, readBytes);
    // Set after the status and the count are stored, so a true flag means the call has returned.
    readDone.store(true);
  });
  // Gives the reader time to get its request to the fake. The pause has to end while the fake
  // still holds the reply, or close would have nothing to wait for.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  QvoStatusPtr closed = in.close();
  // Has to come before the join, after which the flag would be true whatever close did.
  EXPECT_TRUE(readDone.load()) << "close returned before the read in flight";
  reader.join();
  EXPECT_EQ(CONV_AFTER(readStatus, std::to_string(readBytes)), (ConvOutcome{0, "", "64"}));
  EXPECT_EQ(CONV_AFTER(closed), (ConvOutcome{0, "", ""}));
  EXPECT_EQ(CONV_AFTER(in.pread(0, buf.data(), 1, readBytes)), (ConvOutcome{1002, "InputStream is closed!", ""}));

  // The system's destroy while an object read is held.
  std::atomic<bool> objectDone{false};
  QvoStatusPtr objectStatus;
  int64_t objectBytes = -7;
  std::thread objectReader([&] {
    // The first reader has been joined, so `buf` is free to be used again.
    objectStatus = system->readObject(key("slow"), buf.data(), 32, 0, objectBytes, nullptr);
    objectDone.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  system->destroy();
  EXPECT_TRUE(objectDone.load()) << "destroy returned before the read in flight";
  objectReader.join();
  EXPECT_EQ(CONV_AFTER(objectStatus, std::to_string(objectBytes)), (ConvOutcome{0, "", "32"}));
  EXPECT_EQ(CONV_AFTER(system->readObject(key("slow"), buf.data(), 1, 0, n, nullptr)),
            (ConvOutcome{1002, "QvoFileSystem is already closed!", ""}));
  QvoInputStream late;
  // The stream itself is new, so the refusal it reports is that of the destroyed system, with the
  // system's message.
  EXPECT_EQ(CONV_AFTER(late.open(system, key("slow"), nullptr, false)),
            (ConvOutcome{1002, "QvoFileSystem is already closed!", ""}));
}

// With the wait cut short, a read still running keeps its store and finishes normally.
TEST(ConvenienceTeardown, ACallOutlivingTheWaitKeepsItsStore) {
  auto fake = convStartObjectStore("vos", kConvBucket, {"--delay", "GET:/conv/slow:1500:1000"});
  const std::string port = fake->value("port");
  ASSERT_FALSE(port.empty()) << fake->firstLine();
  auto system = objectSystem(port);
  const std::string body(1024, 'k');
  int64_t n = 0;
  ASSERT_EQ(system->putObject(key("slow"), body.data(), static_cast<int64_t>(body.size()), n, nullptr)->getErrCode(), 0);

  // Has to be set before destroy, which then gives up waiting while the read is still held.
  system->setDrainRounds(1);
  std::atomic<bool> done{false};
  QvoStatusPtr status;
  int64_t bytes = -7;
  std::vector<char> buf(16);
  std::thread reader([&] {
    status = system->readObject(key("slow"), buf.data(), 16, 0, bytes, nullptr);
    done.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  system->destroy();
  // The reverse of the test above: the flag must still be false when destroy returns.
  EXPECT_FALSE(done.load()) << "the read was expected to outlive the shortened wait";
  EXPECT_FALSE(system->isInited());
  // New calls are refused at once, even though an older one is still running.
  EXPECT_EQ(CONV_AFTER(system->readObject(key("slow"), buf.data(), 1, 0, n, nullptr)),
            (ConvOutcome{1002, "QvoFileSystem is already closed!", ""}));
  // The thread writes to locals of this test by reference, so it must be joined before they are
  // read or go out of scope.
  reader.join();
  // The read that outlived destroy still delivers all 16 bytes, of which the first four are
  // compared.
  EXPECT_EQ(CONV_AFTER(status, std::to_string(bytes) + std::string(buf.data(), 4)), (ConvOutcome{0, "", "16kkkk"}));
}
