// Byte ranges of the object reads against the object's end, in both dialects: a range reaching
// past the end delivers the bytes there are, a range starting at or past the end keeps the store's
// refusal, and a short reply whose Content-Range does not end the object is an error.
#include <cstring>
#include <string>
#include <vector>

#include "objectops_fixture.h"

namespace {

class MendObjectRange : public ObjectOpsTest {
 public:
  // "<count>:<bytes>" of a synchronous read, with the call's code.
  std::pair<int32_t, std::string> readSync(const std::string& key, int64_t offset, int64_t length) {
    std::vector<char> buf(static_cast<size_t>(length), '\0');
    int64_t n = qvo_getObject(ctx_, path(key).c_str(), buf.data(), length, offset, nullptr);
    return {status().code, std::to_string(n) + ":" + std::string(buf.data(), n > 0 ? static_cast<size_t>(n) : 0)};
  }
  // The same through the asynchronous export.
  std::pair<int32_t, std::string> readAsync(const std::string& key, int64_t offset, int64_t length) {
    std::vector<char> buf(static_cast<size_t>(length), '\0');
    ObjectOpsCallback cb;
    qvo_options_t o = callbackOptions(qvo_setGetObjectCallback, &ObjectOpsCallback::onNumber, cb);
    finishAsync(qvo_getObjectAsync(ctx_, path(key).c_str(), buf.data(), length, offset, o), o, cb);
    const int64_t n = cb.number;
    return {cb.status.code,
            std::to_string(n) + ":" + std::string(buf.data(), n > 0 ? static_cast<size_t>(n) : 0)};
  }
  // The record's size and body through the export that returns the record.
  std::pair<int32_t, std::string> readWithMeta(const std::string& key, int64_t offset, int64_t length) {
    std::vector<char> buf(static_cast<size_t>(length), '\0');
    qvo_get_object_result_t r = qvo_getObjectWithMeta(ctx_, path(key).c_str(), buf.data(), length, offset, nullptr);
    const int32_t code = status().code;
    if (r == nullptr) return {code, "-1:"};
    const int64_t n = qvo_getObjectSize(r);
    qvo_freeGetObjectResult(r);
    return {code, std::to_string(n) + ":" + std::string(buf.data(), n > 0 ? static_cast<size_t>(n) : 0)};
  }
};

struct ObjectRangeCase {
  int64_t offset;
  int64_t length;
  bool refused;      // the store's refusal (416), no bytes
  std::string got;  // "<count>:<bytes>" when not refused
};

}  // namespace

TEST_P(MendObjectRange, ARangePastTheEndGetsTheBytesThereAre) {
  fake_->putObject("alpha", "ten", "0123456789");
  const std::vector<ObjectRangeCase> cases = {
      {2, 3, false, "3:234"},            // inside the object
      {4, 10, false, "6:456789"},        // reaching past the end
      {0, 64, false, "10:0123456789"},   // the whole object, with room to spare
      {9, 5, false, "1:9"},              // the last byte only
      {0, 10, false, "10:0123456789"},   // exactly the object
      {10, 5, true, ""},                 // starting at the end
      {20, 5, true, ""},                 // starting past the end
  };
  using Read = std::pair<int32_t, std::string> (MendObjectRange::*)(const std::string&, int64_t, int64_t);
  for (Read read : {&MendObjectRange::readSync, &MendObjectRange::readAsync, &MendObjectRange::readWithMeta}) {
    for (const ObjectRangeCase& c : cases) {
      SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
      auto [code, got] = (this->*read)("ten", c.offset, c.length);
      if (c.refused) {
        EXPECT_EQ(code, 6416);
        EXPECT_EQ(got, "-1:");
      } else {
        EXPECT_EQ(code, 0);
        EXPECT_EQ(got, c.got);
      }
    }
  }
}

TEST_P(MendObjectRange, AShortReplyThatDoesNotEndTheObjectIsAnError) {
  fake_->putObject("alpha", "long", std::string(64, 'x'));
  struct Lie {
    const char* contentRange;
    const char* body;
  };
  // Four bytes for a range of eight from 2: only a range that ends the object there may be short.
  for (const Lie& lie : {Lie{"bytes 2-5/64", "xxxx"}, Lie{"bytes 3-6/7", "xxxx"}, Lie{"bytes 2-6/7", "xxxx"},
                         Lie{"", "xxxx"}}) {
    SCOPED_TRACE(lie.contentRange);
    qvo::testing::FakeHttpHeaders headers;
    if (*lie.contentRange != '\0') headers.add("Content-Range", lie.contentRange);
    fake_->server().addFaults("GET", "/", {qvo::testing::FakeFault::withStatus(206, lie.body, headers)});
    auto [code, got] = readSync("long", 2, 8);
    EXPECT_EQ(code, 3009);
    EXPECT_EQ(got, "-1:");
  }
  // The same reply that does end the object there is the short count.
  qvo::testing::FakeHttpHeaders ends;
  ends.add("Content-Range", "bytes 2-5/6");
  fake_->server().addFaults("GET", "/", {qvo::testing::FakeFault::withStatus(206, "xxxx", ends)});
  EXPECT_EQ(readSync("long", 2, 8), (std::pair<int32_t, std::string>{0, "4:xxxx"}));
}

INSTANTIATE_TEST_SUITE_P(MendSchemes, MendObjectRange, OBJECT_OPS_SCHEMES);
