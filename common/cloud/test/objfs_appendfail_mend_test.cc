// An append stream of the vendor store whose append failed (refused by the store, a refused
// conversion of a normal object, a reply with a wrong CRC-64) fails every later write, flush and
// close with 4115, through the C interface; tell after that close answers -1.
#include <gtest/gtest.h>

#include <string>

#include "helpers/objfs_test_support.h"

namespace {

using objfs_test::ObjfsTest;
using qvo::testing::FakeObjectStore;

class MendObjfsAppendFailureTest : public ObjfsTest {};

TEST_P(MendObjfsAppendFailureTest, AFailedAppendFailsEveryLaterCallOfTheStream) {
  enum class Fault { kRefused, kConversionRefused, kWrongCrc64 };
  const struct {
    const char* name;
    Fault fault;
    bool closeAsync;
  } cases[] = {
      {"append refused", Fault::kRefused, false},
      {"append refused, closed asynchronously", Fault::kRefused, true},
      {"conversion of a normal object refused", Fault::kConversionRefused, false},
      {"reply with a wrong CRC-64", Fault::kWrongCrc64, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = "log" + std::to_string(n++);
    if (c.fault == Fault::kConversionRefused) put(key, "old");
    auto s = open(key, QVO_OPEN_CREATE | QVO_OPEN_APPEND);
    ASSERT_TRUE(*s) << status().message;
    std::string stored = c.fault == Fault::kConversionRefused ? "old" : "";
    if (c.fault != Fault::kConversionRefused) {
      ASSERT_EQ(qvo_write(s->ctx(), "abc", 3, nullptr), 3) << s->status().message;
      stored = "abc";
    }
    if (c.fault == Fault::kWrongCrc64) {
      fake().rewriteResponses("POST", "/" + key, FakeObjectStore::wrongCrc64());
    } else {
      fake().server().addFaults("POST", "/" + key, {fake().errorFault(500, "InternalError", "down")});
    }
    EXPECT_EQ(qvo_write(s->ctx(), "def", 3, nullptr), -1);
    const int32_t failure = s->status().code;
    EXPECT_NE(failure, 0);
    fake().server().clearFaults();
    // A reply with a wrong CRC-64 comes after the store took the bytes.
    if (c.fault == Fault::kWrongCrc64) stored += "def";

    // The store would take the next append now: the stream takes none.
    EXPECT_EQ(qvo_write(s->ctx(), "ghi", 3, nullptr), -1);
    EXPECT_EQ(s->status().code, 4115) << s->status().message;
    EXPECT_EQ(s->status().message, "Writer has already failed");
    EXPECT_FALSE(qvo_flush(s->ctx(), nullptr));
    EXPECT_EQ(s->status().code, 4115) << s->status().message;
    const objfs_test::Closed closed = objfs_test::closeStream(s->ctx(), c.closeAsync);
    EXPECT_FALSE(closed.result);
    EXPECT_EQ(closed.code, 4115);
    EXPECT_EQ(qvo_tell(s->ctx(), nullptr), -1);
    EXPECT_EQ(s->status().code, 4115) << s->status().message;
    // Nothing after the failure reached the object.
    EXPECT_EQ(fake().objectData("alpha", key), stored);
  }
}

// A stream whose appends all succeed closes as before and tells the bytes appended.
TEST_P(MendObjfsAppendFailureTest, AStreamWithoutAFailureClosesAndTellsItsLength) {
  put("kept", "12");
  auto s = open("kept", QVO_OPEN_CREATE | QVO_OPEN_APPEND);
  ASSERT_TRUE(*s) << status().message;
  ASSERT_EQ(qvo_write(s->ctx(), "345", 3, nullptr), 3) << s->status().message;
  EXPECT_TRUE(qvo_flush(s->ctx(), nullptr)) << s->status().message;
  EXPECT_TRUE(qvo_close(s->ctx(), nullptr)) << s->status().message;
  EXPECT_EQ(qvo_tell(s->ctx(), nullptr), 5) << s->status().message;
  EXPECT_EQ(fake().objectData("alpha", "kept"), "12345");
}

// Appendable objects exist on the vendor store only.
INSTANTIATE_TEST_SUITE_P(Schemes, MendObjfsAppendFailureTest,
                         ::testing::Values(objfs_test::Scheme{"vos", qvo::testing::ObjectDialect::kVos}),
                         objfs_test::schemeName);

}  // namespace
