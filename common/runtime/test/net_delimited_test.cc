// Delimited protobuf messages (varint length prefix, then the message) and the custom protocol
// registry.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net_echo.pb.h"
#include "runtime/net/controller.h"
#include "runtime/net/iobuf.h"
#include "runtime/net/pb_delimited.h"
#include "runtime/net/protocol.h"
#include "rpc_meta.pb.h"
#include "net/baidu_std_protocol.h"

namespace qvrt::net {
namespace {

// Checks the length-prefixed protobuf encoding and the protocol table against exact byte counts
// and return values. The delimited tests write through a buffer or a stream and read back with the
// matching parser, which returns the bytes used, prefix included, or -1; the stream parser's eof
// flag tells a finished input from a broken one. The registry tests add custom entries, run
// GlobalInitialize and look the entries up with FindProtocol, in that order. The last test takes
// the built-in protocol through its callbacks: serialize, pack, parse, then apply a reply to a
// Controller.
example::EchoRequest messageOfSize(std::size_t serialized) {
  // Field 1 (tag 1 byte) with a length prefix of 2 bytes for payloads of 128..16383 bytes.
  example::EchoRequest m;
  // For 300 this stores 297 characters, and 1 tag byte plus 2 length bytes bring it back to 300.
  // The sum holds for requested sizes of 131 to 16386; outside them the length prefix is not 2
  // bytes.
  m.set_message(std::string(serialized - 3, 'x'));
  return m;
}

// A varint byte carries 7 bits of the value, so the size grows at 2^7, 2^14, 2^21 and 2^28. The
// cases take both sides of each step, and a full 32-bit value needs 5 bytes.
TEST(NetDelimited, VarintSizes) {
  const struct {
    std::uint32_t value;
    int size;
  } cases[] = {{0, 1}, {127, 1}, {128, 2}, {16383, 2}, {16384, 3}, {(1U << 21) - 1, 3}, {1U << 21, 4},
               {(1U << 28) - 1, 4}, {1U << 28, 5}, {0xFFFFFFFFU, 5}};
  for (const auto& c : cases) EXPECT_EQ(computeRawVarint32Size(c.value), c.size) << c.value;
}

TEST(NetDelimited, EmptyMessageIsOneZeroByte) {
  example::EchoRequest empty;
  IOBuf buf;
  ASSERT_TRUE(WritePbDelimitedToIOBuf(empty, &buf));
  EXPECT_EQ(buf.to_string(), std::string(1, '\0'));
  example::EchoRequest back;
  // The result counts the prefix too, so even a message without fields gives 1 and cannot be
  // mistaken for a failure.
  EXPECT_EQ(ParsePbDelimitedFromIOBuf(&back, buf), 1);
}

TEST(NetDelimited, ThreeHundredBytesGetTwoBytePrefix) {
  const auto m = messageOfSize(300);
  ASSERT_EQ(m.ByteSizeLong(), 300U);
  IOBuf buf;
  // Passes a pointer, where the test above passes a reference, so both forms of the call are
  // exercised.
  ASSERT_TRUE(WritePbDelimitedToIOBuf(&m, &buf));
  ASSERT_EQ(buf.size(), 302U);
  // 300 is 2 * 128 + 44. The low 7 bits come first with the continuation bit set, 44 + 0x80 =
  // 0xAC, and the remaining 2 follows as the last byte.
  EXPECT_EQ(static_cast<unsigned char>(buf.view()[0]), 0xAC);
  EXPECT_EQ(static_cast<unsigned char>(buf.view()[1]), 0x02);
  EXPECT_EQ(buf.view().substr(2), m.SerializeAsString());

  example::EchoRequest back;
  EXPECT_EQ(ParsePbDelimitedFromIOBuf(&back, buf), 302);
  EXPECT_EQ(back.message(), m.message());
  EXPECT_EQ(buf.size(), 302U) << "the buffer is left unchanged";
}

TEST(NetDelimited, StreamOfMessagesReadsBackInOrderThenCleanEnd) {
  std::string wire;
  {
    google::protobuf::io::StringOutputStream out(&wire);
    for (int i = 0; i < 3; ++i) {
      example::EchoRequest m;
      m.set_message("message " + std::to_string(i));
      m.set_sleep_ms(i);
      ASSERT_TRUE(writeDelimitedTo(m, &out));
    }
    // A big one that does not fit the stream's current block.
    ASSERT_TRUE(writeDelimitedTo(messageOfSize(10000), &out));
  }
  // Blocks of 7 bytes make messages straddle block borders: each small one has at least 11 bytes,
  // 2 for tag and length and 9 of text.
  google::protobuf::io::ArrayInputStream raw(wire.data(), static_cast<int>(wire.size()), 7);
  google::protobuf::io::CodedInputStream in(&raw);
  for (int i = 0; i < 3; ++i) {
    example::EchoRequest m;
    // Starts as true so that the check below proves a successful parse clears the flag, not merely
    // that it left it alone.
    bool eof = true;
    ASSERT_GT(ParseDelimitedFromCodedStream(&m, &in, &eof), 0);
    EXPECT_FALSE(eof);
    EXPECT_EQ(m.message(), "message " + std::to_string(i));
    EXPECT_EQ(m.sleep_ms(), i);
  }
  example::EchoRequest big;
  // 10002 is the 2-byte prefix plus the 10000-byte body. The null argument shows that a caller may
  // do without the end flag.
  EXPECT_EQ(ParseDelimitedFromCodedStream(&big, &in, nullptr), 10002);
  EXPECT_EQ(big.message().size(), 9997U);
  example::EchoRequest none;
  bool eof = false;
  // -1 is also the answer for broken input, so a reading loop has to look at eof to know whether
  // the stream simply ran out.
  EXPECT_EQ(ParseDelimitedFromCodedStream(&none, &in, &eof), -1);
  EXPECT_TRUE(eof) << "the input ended before a new message";
}

std::string delimited(const example::EchoRequest& m) {
  IOBuf buf;
  // EXPECT rather than ASSERT, because ASSERT returns from the function without a value and so
  // compiles only in void functions.
  EXPECT_TRUE(WritePbDelimitedToIOBuf(m, &buf));
  return buf.to_string();
}

TEST(NetDelimited, BrokenInputIsRefusedNotTakenForTheEnd) {
  example::EchoRequest two_fields;
  two_fields.set_message("hello");
  two_fields.set_sleep_ms(5);
  const std::string good = delimited(two_fields);  // 0x09 | 0a 05 "hello" | 10 05
  const std::string big = delimited(messageOfSize(300));
  // Each entry breaks a different rule. The cut at a field boundary is the subtle one: the prefix
  // says 9 but 7 bytes follow, and those 7 are a valid message by themselves, so only comparing
  // the lengths reveals the loss. The two 0xff bytes have the right length but form a tag varint
  // that never ends.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"prefix cut inside the varint", big.substr(0, 1)},
      {"body cut at a field boundary", good.substr(0, good.size() - 2)},
      {"body cut inside a field", good.substr(0, 4)},
      {"prefix larger than what follows", std::string("\x7f", 1) + good.substr(1)},
      {"body that is not a message", std::string("\x02\xff\xff", 3)},
      {"prefix of more than five bytes", std::string("\xff\xff\xff\xff\xff\xff", 6)},
  };
  for (const auto& c : cases) {
    example::EchoRequest m;
    EXPECT_EQ(ParsePbDelimitedFromIOBuf(&m, IOBuf(c.bytes)), -1) << c.what;
    google::protobuf::io::ArrayInputStream raw(c.bytes.data(), static_cast<int>(c.bytes.size()));
    google::protobuf::io::CodedInputStream in(&raw);
    // Starts as true, so a parser that returned -1 without clearing the flag would fail here and
    // make a damaged stream look finished.
    bool eof = true;
    EXPECT_EQ(ParseDelimitedFromCodedStream(&m, &in, &eof), -1) << c.what;
    EXPECT_FALSE(eof) << c.what;
  }
}

TEST(NetDelimited, MessageBeyondSixtyFourMebibytesIsRefused) {
  example::EchoRequest huge;
  // The text alone exceeds 64 MiB by 16 bytes. Writing it still succeeds; the limit shows up when
  // parsing.
  huge.set_message(std::string((64U << 20) + 16, 'h'));
  IOBuf buf;
  ASSERT_TRUE(WritePbDelimitedToIOBuf(huge, &buf));
  example::EchoRequest back;
  EXPECT_EQ(ParsePbDelimitedFromIOBuf(&back, buf), -1);

  example::EchoRequest under;
  // The 64 bytes held back leave room for the overhead: 1 tag byte, 4 length bytes and a 4-byte
  // prefix give 67108809 in all, below 67108864.
  under.set_message(std::string((64U << 20) - 64, 'u'));
  IOBuf ok;
  ASSERT_TRUE(WritePbDelimitedToIOBuf(under, &ok));
  EXPECT_EQ(ParsePbDelimitedFromIOBuf(&back, ok), static_cast<int>(ok.size()));
}

// Fills in just the client callbacks, as stubs, which is enough for an entry to be accepted. The
// name is kept as a pointer, so it must outlive the entry; callers pass string literals.
Protocol clientProtocol(const char* name) {
  Protocol p;
  p.serialize_request = [](IOBuf*, Controller*, const google::protobuf::Message*) { return true; };
  p.pack_request = [](IOBuf*, std::int64_t, const google::protobuf::MethodDescriptor*, Controller*, const IOBuf&) {
    return true;
  };
  p.process_response = [](IOBuf*, Controller*, google::protobuf::Message*) -> std::int64_t { return 0; };
  p.name = name;
  return p;
}

// Each case runs in a fresh child process: the global initialisation happens once per process.
TEST(NetProtocolRegistryDeathTest, FirstEntryOfATypeStaysAndReachesTheTable) {
  // This style starts the test binary anew instead of only forking, so the child does not inherit
  // an initialisation that an earlier test already ran.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code names the check that failed: 2 for a duplicate that was kept, 3 for a failed
  // initialisation, 4 for the wrong entry under type 60, 6 for a late entry that got in.
  EXPECT_EXIT(
      {
        addCustomProtocolImplToRegistration(static_cast<ProtocolType>(60), clientProtocol("first"));
        addCustomProtocolImplToRegistration(static_cast<ProtocolType>(60), clientProtocol("second"));
        if (customProtocolImplToRegistration().size() != 1) std::_Exit(2);
        if (GlobalInitialize() != 0) std::_Exit(3);
        const Protocol* p = FindProtocol(static_cast<ProtocolType>(60));
        if (p == nullptr || std::string(p->name) != "first") std::_Exit(4);
        if (FindProtocol("baidu_std") != FindProtocol(PROTOCOL_BAIDU_STD) || FindProtocol("baidu_std") == nullptr) {
          // Lookup by name and by type disagree, or both found nothing.
          std::_Exit(5);
        }
        // Too late: the initialisation has run.
        addCustomProtocolImplToRegistration(static_cast<ProtocolType>(61), clientProtocol("late"));
        std::_Exit(FindProtocol(static_cast<ProtocolType>(61)) == nullptr ? 0 : 6);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(NetProtocolRegistryDeathTest, BadCustomEntryFailsTheInitialisationWithoutEndingTheProcess) {
  const struct {
    const char* what;
    int type;
    bool functions;
  } cases[] = {
      {"type of a built-in protocol", PROTOCOL_BAIDU_STD, true},
      {"type out of range", kMaxProtocolType, true},
      {"neither client nor server", 70, false},
  };
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const auto& c : cases) {
    // The child calls GlobalInitialize twice and exits with 0 only if both calls give -1: a failed
    // initialisation stays failed and is reported to the caller.
    EXPECT_EXIT(
        {
          Protocol p = c.functions ? clientProtocol("custom") : Protocol{};
          addCustomProtocolImplToRegistration(static_cast<ProtocolType>(c.type), p);
          const int first = GlobalInitialize();
          std::_Exit(first == -1 && GlobalInitialize() == -1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.what;
  }
}

TEST(NetProtocolTable, BuiltInBaiduStdPacksParsesAndAppliesReplies) {
  const Protocol* p = FindProtocol(PROTOCOL_BAIDU_STD);
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p->name, "baidu_std");
  EXPECT_TRUE(p->support_client());
  EXPECT_EQ(FindProtocol(static_cast<ProtocolType>(99)), nullptr);

  example::EchoRequest req;
  req.set_message("hello");
  Controller cntl;
  cntl.request_attachment().append("ATT");
  IOBuf body, frame;
  ASSERT_TRUE(p->serialize_request(&body, &cntl, &req));
  // The body holds the serialized request alone; packing adds the header, the meta with id 77 and
  // the controller's attachment.
  ASSERT_TRUE(p->pack_request(&frame, 77, example::EchoService::descriptor()->FindMethodByName("Echo"), &cntl, body));

  // Bytes lent in front of the attachment pack into the same frame as an attachment holding them.
  Controller lending;
  auto lent = std::make_shared<std::string>("LENT");
  // The shared pointer goes along with the view of its bytes. The view covers 3 of the 4
  // characters, so "LEN" and "ATT" must pack like "LENATT".
  lending.lend_request_attachment_front(lent, std::string_view(*lent).substr(0, 3));
  lending.request_attachment().append("ATT");
  Controller holding;
  holding.request_attachment().append("LENATT");
  IOBuf lentFrame, heldFrame;
  const auto* echo = example::EchoService::descriptor()->FindMethodByName("Echo");
  // Both frames use id 78 and the same body, so a difference could come only from the attachments.
  ASSERT_TRUE(p->pack_request(&lentFrame, 78, echo, &lending, body));
  ASSERT_TRUE(p->pack_request(&heldFrame, 78, echo, &holding, body));
  EXPECT_EQ(lentFrame.to_string(), heldFrame.to_string());

  // Two frames back to back, the second cut short: one whole message, then "need more".
  IOBuf wire(frame.to_string() + frame.to_string().substr(0, 20));
  IOBuf one;
  ASSERT_EQ(p->parse(&wire, &one), ParseStatus::kOk);
  EXPECT_EQ(one.to_string(), frame.to_string());
  IOBuf rest;
  // The 20 bytes left hold the 12-byte header and the first 8 bytes of the meta: the sizes are
  // known, but the body is incomplete.
  EXPECT_EQ(p->parse(&wire, &rest), ParseStatus::kNeedMore);
  IOBuf junk(std::string("HTTP/1.1 200 OK\r\n\r\n"));
  EXPECT_EQ(p->parse(&junk, &rest), ParseStatus::kBadFormat);

  // A reply: the response and its attachment, or the server's error.
  proto::RpcMeta meta;
  meta.set_correlation_id(77);
  // Creates an empty response part, which marks the meta as a reply; with no error code set it
  // counts as success.
  meta.mutable_response();
  example::EchoResponse out;
  out.set_message("world");
  IOBuf reply;
  ASSERT_TRUE(detail::writeFrame(&meta, IOBuf(out.SerializeAsString()), IOBuf(std::string("RA")), &reply));
  Controller done;
  example::EchoResponse got;
  EXPECT_EQ(p->process_response(&reply, &done, &got), 77);
  EXPECT_FALSE(done.Failed());
  EXPECT_EQ(got.message(), "world");
  EXPECT_EQ(done.response_attachment().to_string(), "RA");

  proto::RpcMeta err;
  err.set_correlation_id(78);
  err.mutable_response()->set_error_code(5005);
  err.mutable_response()->set_error_text("nope");
  IOBuf failed;
  ASSERT_TRUE(detail::writeFrame(&err, IOBuf(), IOBuf(), &failed));
  Controller refused;
  // A server error still returns the correlation id, so the caller can match it to its call; the
  // failure itself is put into the controller.
  EXPECT_EQ(p->process_response(&failed, &refused, &got), 78);
  EXPECT_EQ(refused.ErrorCode(), 5005);
  EXPECT_NE(refused.ErrorText().find("nope"), std::string::npos);
  // A request is not a reply.
  EXPECT_EQ(p->process_response(&one, &refused, &got), -1);
}

}  // namespace
}  // namespace qvrt::net
