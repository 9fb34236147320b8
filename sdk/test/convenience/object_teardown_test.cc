// On the object store (the fake run as a process): object and multipart calls through QvoSystem
// beside their C functions and as the fake recorded them, and teardown while reads are held in
// flight by the fake's delay fault.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "convenience_fixture.h"
#include "qvo_input_stream.h"

namespace {

constexpr const char* kBucket = "conv";

// The fake's journal: one "METHOD TARGET STATUS" line per request served.
std::string fakeJournal(const std::string& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return "";
  }
  std::string request = "GET /_fake/journal HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::send(fd, request.data(), request.size(), 0) < 0) {
    ::close(fd);
    return "";
  }
  std::string reply;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply.append(buf, static_cast<size_t>(n));
  ::close(fd);
  size_t body = reply.find("\r\n\r\n");
  return body == std::string::npos ? "" : reply.substr(body + 4);
}

std::shared_ptr<QvoSystem> objectSystem(const std::string& port) {
  auto system = std::make_shared<QvoSystem>(convObjectStoreOptions("vos", port));
  QvoStatusPtr s = system->init(convStr(std::string("vos://") + kBucket + "/"), std::make_shared<QvoLoginUser>(convStr("tester")));
  EXPECT_EQ(s->getErrCode(), 0) << *s->getErrMsg();
  return system;
}

QvoSharedString key(const std::string& name) { return convStr(std::string("vos://") + kBucket + "/" + name); }

// A store of the C interface on the same fake, with the same options.
struct CObjectStore {
  void* options = qvo_createOptions();
  void* store = nullptr;
  explicit CObjectStore(const std::string& port) {
    std::shared_ptr<QvoOptions> settings = convObjectStoreOptions("vos", port);
    for (const auto& [k, v] : settings->getAll()) qvo_setOption(options, k.c_str(), v.c_str());
    store = qvo_createStore(options, (std::string("vos://") + kBucket + "/").c_str());
    void* ctx = qvo_createHandleCtx1(store);
    qvo_init(ctx, "tester");
    qvo_freeHandleCtx(ctx);
  }
  ~CObjectStore() {
    qvo_freeStore(store);
    qvo_freeOptions(options);
  }
  template <typename Fn>
  ConvOutcome run(Fn&& fn) {
    void* ctx = qvo_createHandleCtx1(store);
    std::string result = fn(ctx);
    ConvOutcome out = convOutcomeOfCtx(ctx, result);
    qvo_freeHandleCtx(ctx);
    return out;
  }
};

size_t countLines(const std::string& journal, const std::string& needle) {
  size_t n = 0;
  for (size_t at = journal.find(needle); at != std::string::npos; at = journal.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(ConvenienceObjects, ObjectMultipartAndTaggingCallsMatchTheCFunctionsAndReachTheFake) {
  auto fake = convStartObjectStore("vos", kBucket);
  const std::string port = fake->value("port");
  ASSERT_FALSE(port.empty()) << fake->firstLine();
  auto system = objectSystem(port);
  CObjectStore c(port);

  // Whole objects.
  int64_t n = 0;
  EXPECT_EQ(CONV_AFTER(system->putObject(key("obj"), "object-body", 11, n, nullptr), std::to_string(n)),
            c.run([&](void* ctx) { return std::to_string(qvo_putObject(ctx, key("obj")->c_str(), "object-body", 11, nullptr)); }));
  char a[32] = {};
  char b[32] = {};
  EXPECT_EQ(CONV_AFTER(system->readObject(key("obj"), a, 4, 7, n, nullptr), std::to_string(n) + std::string(a, 4)),
            c.run([&](void* ctx) { int64_t m = qvo_getObject(ctx, key("obj")->c_str(), b, 4, 7, nullptr); return std::to_string(m) + std::string(b, 4); }));
  EXPECT_EQ(std::string(a, 4), "body");
  // A missing object: the same code and -1 (the messages differ only by the request id).
  ConvOutcome missing = CONV_AFTER(system->readObject(key("missing"), a, 6, 0, n, nullptr), std::to_string(n));
  ConvOutcome cMissing = c.run([&](void* ctx) { return std::to_string(qvo_getObject(ctx, key("missing")->c_str(), b, 6, 0, nullptr)); });
  EXPECT_EQ(missing.code, 3001);
  EXPECT_EQ(missing.code, cMissing.code);
  EXPECT_EQ(missing.result, "-1");
  EXPECT_EQ(missing.result, cMissing.result);

  // Tagging: put through the object operations, read back.
  auto tags = std::make_shared<QvoStringPairMap>();
  (*tags)[convStr("team")] = convStr("storage");
  EXPECT_EQ(CONV_AFTER(system->putObjectTagging(key("obj"), tags, nullptr)),
            c.run([&](void* ctx) { qvo_putObjectTagging(ctx, key("obj")->c_str(), &tags, nullptr); return std::string(); }));
  QvoStringPairMapPtr got;
  auto tagText = [](const QvoStringPairMapPtr& m) {
    if (m == nullptr) return std::string("none");
    auto it = m->find(convStr("team"));
    return it == m->end() ? std::string("no team") : *it->second;
  };
  EXPECT_EQ(CONV_AFTER(system->getObjectTagging(key("obj"), got, nullptr), tagText(got)),
            c.run([&](void* ctx) { return tagText(convTakeHandle<QvoStringPairMap>(qvo_getObjectTagging(ctx, key("obj")->c_str(), nullptr))); }));
  EXPECT_EQ(tagText(got), "storage");

  // Multipart: initiate, a part, a copied part, complete; then a second upload aborted.
  std::string part1(5 * 1024 * 1024, 'p');
  auto runUpload = [&](bool throughClass) {
    std::string out;
    if (throughClass) {
      QvoSharedString uploadId;
      auto s1 = system->initMultipartUpload(key("mp"), uploadId, nullptr);
      std::shared_ptr<QvoObjectPartInfo> p1, p2;
      auto s2 = system->uploadPart(key("mp"), uploadId, 1, part1.data(), static_cast<int64_t>(part1.size()), p1, nullptr);
      auto s3 = system->copyPart(key("obj"), key("mp"), uploadId, 2, 0, 5, p2, nullptr);
      auto parts = std::make_shared<QvoObjectPartInfoList>(QvoObjectPartInfoList{p1, p2});
      std::shared_ptr<QvoCompleteMultipartUploadResult> done;
      auto s4 = system->completeMultipartUpload(key("mp"), uploadId, parts, done, nullptr);
      out = std::to_string(s1->getErrCode()) + std::to_string(s2->getErrCode()) + std::to_string(s3->getErrCode()) +
            std::to_string(s4->getErrCode()) + " part sizes " + std::to_string(p1 ? p1->getPartSize() : -1) + "," +
            std::to_string(p2 ? p2->getPartSize() : -1) + (done ? " completed" : " not completed");
      QvoSharedString second;
      system->initMultipartUpload(key("mp2"), second, nullptr);
      out += " abort " + std::to_string(system->abortMultipartUpload(key("mp2"), second, nullptr)->getErrCode());
    } else {
      int codes[4] = {};
      std::shared_ptr<QvoObjectPartInfo> p1, p2;
      std::shared_ptr<QvoCompleteMultipartUploadResult> done;
      std::string uploadId;
      c.run([&](void* ctx) {
        auto r = convTakeHandle<QvoInitiateMultipartUploadResult>(qvo_initMultipartUpload(ctx, key("mp")->c_str(), nullptr));
        codes[0] = qvo_getHandleCtxErrorCode(ctx);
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
  EXPECT_EQ(viaClass, "0000 part sizes 5242880,6 completed abort 0");
  EXPECT_EQ(viaClass, runUpload(false));
  EXPECT_EQ(CONV_AFTER(system->readObject(key("mp"), a, 6, 5 * 1024 * 1024, n, nullptr), std::string(a, 6)),
            (ConvOutcome{0, "", "object"}));
  EXPECT_EQ(n, 6);

  // The fake recorded each call twice (once per side): initiates, parts, the copied part,
  // completes and aborts, tagging puts and gets.
  std::string journal = fakeJournal(port);
  EXPECT_EQ(countLines(journal, "POST /conv/mp?uploads "), 2u) << journal;
  EXPECT_EQ(countLines(journal, "POST /conv/mp2?uploads "), 2u) << journal;
  EXPECT_EQ(countLines(journal, "PUT /conv/mp?partNumber=1&uploadId="), 2u) << journal;
  EXPECT_EQ(countLines(journal, "PUT /conv/mp?partNumber=2&uploadId="), 2u) << journal;
  EXPECT_EQ(countLines(journal, "POST /conv/mp?uploadId="), 2u) << journal;
  EXPECT_EQ(countLines(journal, "DELETE /conv/mp2?uploadId="), 2u) << journal;
  EXPECT_EQ(countLines(journal, "PUT /conv/obj?tagging "), 2u) << journal;
  EXPECT_EQ(countLines(journal, "GET /conv/obj?tagging "), 2u) << journal;
  system->destroy();
}

// Reads held in flight by the fake: destroy and close wait for them, later calls are refused.
TEST(ConvenienceTeardown, DestroyAndCloseWaitForReadsInFlight) {
  auto fake = convStartObjectStore("vos", kBucket, {"--delay", "GET:/conv/slow:1500:1000"});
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
  int64_t readBytes = -7;
  std::vector<char> buf(64);
  std::thread reader([&] {
    readStatus = in.pread(100, buf.data(), 64, readBytes);
    readDone.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  QvoStatusPtr closed = in.close();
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
  EXPECT_EQ(CONV_AFTER(late.open(system, key("slow"), nullptr, false)),
            (ConvOutcome{1002, "QvoFileSystem is already closed!", ""}));
}

// With the wait cut short, a read still running keeps its store and finishes normally.
TEST(ConvenienceTeardown, ACallOutlivingTheWaitKeepsItsStore) {
  auto fake = convStartObjectStore("vos", kBucket, {"--delay", "GET:/conv/slow:1500:1000"});
  const std::string port = fake->value("port");
  ASSERT_FALSE(port.empty()) << fake->firstLine();
  auto system = objectSystem(port);
  const std::string body(1024, 'k');
  int64_t n = 0;
  ASSERT_EQ(system->putObject(key("slow"), body.data(), static_cast<int64_t>(body.size()), n, nullptr)->getErrCode(), 0);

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
  EXPECT_FALSE(done.load()) << "the read was expected to outlive the shortened wait";
  EXPECT_FALSE(system->isInited());
  EXPECT_EQ(CONV_AFTER(system->readObject(key("slow"), buf.data(), 1, 0, n, nullptr)),
            (ConvOutcome{1002, "QvoFileSystem is already closed!", ""}));
  reader.join();
  EXPECT_EQ(CONV_AFTER(status, std::to_string(bytes) + std::string(buf.data(), 4)), (ConvOutcome{0, "", "16kkkk"}));
}
