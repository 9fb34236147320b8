// Errors and helpers of the wide-table SDK, against published vectors (RFC 1321, RFC 2202,
// RFC 4648) and the texts the service and the pipeline rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/kyt/coreimpl/kyt_exception.h"
#include "core/kyt/coreimpl/kyt_helper.h"
#include "core/kyt/coreimpl/kyt_values.h"

using namespace corvane::columba;

namespace {

// Writes two digits per byte, high half first: 0xD4 gives "d4". The loop variable has to be
// unsigned, since with a signed char the shift of a byte above 0x7F would give a negative index
// into the digits.
std::string helperHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
  }
  return out;
}

}  // namespace

TEST(WideTableErrorsTest, ServiceErrorTextCarriesEveryLabel) {
  // The arguments run code, message, request id, trace id, status, and the text keeps that order.
  KYTException withIds("KYTConditionCheckFail", "Condition check failed.", "req-1", "trace-1", 403);
  EXPECT_STREQ(withIds.what(),
               "ErrorCode: KYTConditionCheckFail, Message: Condition check failed., RequestId: req-1, "
               "TraceId: trace-1, HttpStatus: 403");
  EXPECT_EQ(withIds.GetErrorCode(), "KYTConditionCheckFail");
  EXPECT_EQ(withIds.GetHttpStatus(), 403);

  // Empty ids and a status of -1 are still printed after their labels, so the text has the same
  // shape for every service error.
  KYTException noIds("E", "m", "", "", -1);
  EXPECT_STREQ(noIds.what(), "ErrorCode: E, Message: m, RequestId: , TraceId: , HttpStatus: -1");
}

TEST(WideTableErrorsTest, ClientErrorAddsTraceOnlyWhenGiven) {
  EXPECT_STREQ(KYTClientException("Invalid response body.").what(), "Message: Invalid response body.");
  // An empty trace id counts as none: the label is left out, unlike in the service error's text.
  EXPECT_STREQ(KYTClientException("x", "").what(), "Message: x");
  KYTClientException traced("x", "t-1");
  EXPECT_STREQ(traced.what(), "Message: x, TraceId: t-1");
  EXPECT_EQ(traced.GetTraceId(), "t-1");
  // The two types are unrelated: a handler of one does not catch the other.
  EXPECT_EQ(dynamic_cast<const KYTException*>(static_cast<const std::exception*>(&traced)), nullptr);
}

TEST(WideTableHelperTest, DigestsMatchPublishedVectors) {
  // The same string receives every digest in turn, so each call has to replace the contents;
  // appending would break the second comparison.
  std::string out;
  KYTHelper::MD5String("", &out);
  EXPECT_EQ(helperHex(out), "d41d8cd98f00b204e9800998ecf8427e");
  std::string b64;
  // The digest is 16 raw bytes, not hex text. Encoding those bytes gives 24 characters ending in
  // "=="; encoding the 32 hex digits would give a different, longer value.
  ASSERT_TRUE(KYTHelper::Base64Encode(out, &b64));
  EXPECT_EQ(b64, "1B2M2Y8AsgTpgAmY7PhCfg==");
  KYTHelper::MD5String("abc", &out);
  EXPECT_EQ(helperHex(out), "900150983cd24fb0d6963f7d28e17f72");

  // RFC 2202 cases 1, 2 and 6 (a key longer than the block is hashed first).
  KYTHelper::HmacSha1(std::string(20, '\x0b'), "Hi There", &out);
  EXPECT_EQ(helperHex(out), "b617318655057264e28bc0b6fb378c8ef146be00");
  KYTHelper::HmacSha1("Jefe", "what do ya want for nothing?", &out);
  EXPECT_EQ(helperHex(out), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  KYTHelper::HmacSha1(std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First", &out);
  EXPECT_EQ(helperHex(out), "aa4ae5e15272d00e95705637ce8a3b55ed402112");

  // These two calls have no expectation of their own; the test passes by getting past them.
  KYTHelper::MD5String("abc", nullptr);  // null out-pointers are ignored
  KYTHelper::HmacSha1("k", "d", nullptr);
}

TEST(WideTableHelperTest, Base64FollowsRfc4648WithoutLineBreaks) {
  // The lengths 0 to 6 go through every remainder of three: one byte left over ends in "==", two
  // end in "=", none needs padding.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    // Starts with old text to show that encoding replaces the output, also for the empty input.
    std::string out = "old";
    ASSERT_TRUE(KYTHelper::Base64Encode(plain, &out));
    EXPECT_EQ(out, encoded);
    std::string back;
    ASSERT_TRUE(KYTHelper::Base64Decode(encoded, &back));
    EXPECT_EQ(back, plain);
  }
  std::string longText;
  // 200 bytes make 67 groups of four characters, 268 in all, well past the 64 or 76 at which
  // common encoders insert a line break. A break would corrupt a value placed in a header.
  ASSERT_TRUE(KYTHelper::Base64Encode(std::string(200, 'x'), &longText));
  EXPECT_GT(longText.size(), 64u);
  EXPECT_EQ(longText.find('\n'), std::string::npos);
  // A null output makes these two return false, where the digest functions just ignore it.
  EXPECT_FALSE(KYTHelper::Base64Encode("x", nullptr));
  EXPECT_FALSE(KYTHelper::Base64Decode("eA==", nullptr));
}

TEST(WideTableHelperTest, IdentifiersAndTimeTexts) {
  // Checks only the layout and the lower-case digits, not the version or variant digits of the
  // identifier.
  const std::regex uuidForm("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 16; ++i) {
    std::string id = KYTHelper::UUIDString();
    EXPECT_TRUE(std::regex_match(id, uuidForm)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 16u);

  const std::regex isoForm("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{6}Z$");
  std::string now = KYTHelper::ISO8601TimeString();
  // 10 characters of date, the T, 8 of time, the dot, 6 digits of microseconds and the Z make 27.
  EXPECT_EQ(now.size(), 27u);
  EXPECT_TRUE(std::regex_match(now, isoForm)) << now;

  // The result is in seconds since the epoch, so the expected numbers hold whatever time zone the
  // test machine is set to.
  EXPECT_EQ(KYTHelper::UTCString2LocalTime("Thu, 01 Jan 1970 00:00:10 GMT"), 10);
  EXPECT_EQ(KYTHelper::UTCString2LocalTime("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  // A zone other than GMT is refused rather than converted, with the same -1 as text that is no
  // date at all.
  EXPECT_EQ(KYTHelper::UTCString2LocalTime("Sun, 06 Nov 1994 08:49:37 PST"), -1);
  EXPECT_EQ(KYTHelper::UTCString2LocalTime("not a date"), -1);
}

TEST(WideTableHelperTest, StringUtilities) {
  EXPECT_EQ(KYTHelper::StringToLower("AbC-1"), "abc-1");
  // Only blanks, carriage returns and line feeds are trimmed, and trimming stops at the first
  // other character. A tab is such a character, so both tabs stay, although a line feed and a
  // blank follow the second one.
  EXPECT_EQ(KYTHelper::StringTrim(" \r\n\tx y\t\n "), "\tx y\t");
  EXPECT_EQ(KYTHelper::StringTrim(" \r\n \n"), "");

  // Hyphen, underscore and tilde are escaped here, which many URL encoders leave alone, while
  // slash and dot pass through. The escapes use upper-case digits, and a byte above 0x7F becomes
  // one escape.
  EXPECT_EQ(KYTHelper::EncodeURL("a b-_~/.\xe4"), "a%20b%2D%5F%7E/.%E4");
  // Decoding appends: the earlier "pre:" stays in front. Escapes are read in either case, and a
  // plus sign is kept, not turned into a blank.
  std::string decoded = "pre:";
  KYTHelper::DecodeURL("%2f%2F+x", &decoded);
  EXPECT_EQ(decoded, "pre://+x");

  // The valid range is 0 to 15; a number on either side gives the NUL character. Digits are
  // written in upper case but read in lower case too, and -1 marks a character that is no hex
  // digit.
  EXPECT_EQ(KYTHelper::Dec2HexChar(16), '\0');
  EXPECT_EQ(KYTHelper::Dec2HexChar(-1), '\0');
  EXPECT_EQ(KYTHelper::Dec2HexChar(11), 'B');
  EXPECT_EQ(KYTHelper::HexChar2Dec('g'), -1);
  EXPECT_EQ(KYTHelper::HexChar2Dec('f'), 15);

  // Leading blanks are skipped and reading stops at the first non-digit. Text without a number
  // gives 0, which a caller cannot tell from a real zero, and a number too large is held at the
  // maximum.
  EXPECT_EQ(KYTHelper::StringToInt64("  -42abc"), -42);
  EXPECT_EQ(KYTHelper::StringToInt64("abc"), 0);
  EXPECT_EQ(KYTHelper::StringToInt64("99999999999999999999"), INT64_MAX);
  // The smallest value has no positive counterpart in 64 bits, so a conversion that negates first
  // would go wrong here.
  EXPECT_EQ(KYTHelper::Int64ToString(INT64_MIN), "-9223372036854775808");
  EXPECT_TRUE(KYTHelper::StartsWith("x-kyt-date", "x-kyt-"));
  // The comparison respects case, so header names have to be lowered before they are matched
  // against this prefix.
  EXPECT_FALSE(KYTHelper::StartsWith("X-KYT-date", "x-kyt-"));
  EXPECT_FALSE(KYTHelper::StartsWith("x-k", "x-kyt-"));
}

TEST(WideTableHelperTest, StringSplitKeepsInnerEmptyPieces) {
  struct SplitCase {
    std::string text;
    std::string delimiter;
    std::vector<std::string> pieces;
  };
  // An empty piece is kept at the front and in the middle but dropped at the end: ":a" gives two
  // pieces, "a:" only one. Empty text still gives one empty piece, and an empty delimiter leaves
  // the text whole.
  const SplitCase cases[] = {
      {"a::b", ":", {"a", "", "b"}}, {"a:", ":", {"a"}},          {":a", ":", {"", "a"}},
      {"", ":", {""}},               {"a:b", "", {"a:b"}},        {"x://y://z", "://", {"x", "y", "z"}},
  };
  for (const SplitCase& c : cases) {
    // The stale entry shows that the list is replaced, not extended.
    std::vector<std::string> out = {"stale"};
    KYTHelper::StringSplit(c.text, c.delimiter, &out);
    EXPECT_EQ(out, c.pieces) << c.text;
  }
}

TEST(WideTableHelperTest, ParseEndpointTable) {
  struct EndpointCase {
    std::string endpoint;
    std::vector<std::string> parts;
  };
  // The parts are scheme, host and port. Without a scheme http is assumed, and a missing or empty
  // port becomes 80 or 443 after the scheme. The port's text is passed on as it stands, so "abc"
  // comes through, and a path stays with the host. An upper-case or other scheme, a second colon
  // or an empty host gives an empty list.
  const EndpointCase cases[] = {
      {"inst.example", {"http", "inst.example", "80"}},
      {"https://inst.example", {"https", "inst.example", "443"}},
      {"http://inst.example:8080/", {"http", "inst.example", "8080"}},
      {"https://inst.example//", {"https", "inst.example/", "443"}},  // only one trailing slash is dropped
      {"https://inst.example:", {"https", "inst.example", "443"}},
      {"https://inst.example:abc", {"https", "inst.example", "abc"}},
      {"HTTPS://inst.example", {}},
      {"ftp://inst.example", {}},
      {"http://a:1:2", {}},
      {"http://:80", {}},
      {"http://inst.example/path", {"http", "inst.example/path", "80"}},
  };
  for (const EndpointCase& c : cases) {
    // A refused endpoint must clear the list as well, since emptiness is how the caller learns of
    // the refusal.
    std::vector<std::string> out = {"stale"};
    KYTHelper::ParseEndpoint(c.endpoint, &out);
    EXPECT_EQ(out, c.parts) << c.endpoint;
  }
}

TEST(WideTableHelperTest, NamesOfValuesAndUnknownForms) {
  EXPECT_EQ(KYTHelper::PrimaryKeyTypeToString(PKT_BINARY), "PKT_BINARY");
  // The number is printed as unsigned 32-bit, so -1 shows as 4294967295, while the tag names below
  // print -1 as it is.
  EXPECT_EQ(KYTHelper::PrimaryKeyTypeToString(static_cast<PrimaryKeyType>(-1)), "UNKNOWN_TYPE(4294967295)");
  EXPECT_EQ(KYTHelper::ColumnTypeToString(CT_DOUBLE), "CT_DOUBLE");
  EXPECT_EQ(KYTHelper::ColumnTypeToString(static_cast<ColumnType>(5)), "UNKNOWN_TYPE(5)");
  EXPECT_EQ(KYTHelper::TagTypeToString(9), "TAG_ROW_CHECKSUM");
  EXPECT_EQ(KYTHelper::TagTypeToString(0), "UNKNOWN_TAG(0)");
  EXPECT_EQ(KYTHelper::TagTypeToString(-1), "UNKNOWN_TAG(-1)");
  EXPECT_EQ(KYTHelper::VariantTypeToString(9), "VT_INF_MIN");
  // These numbers are gaps between named variant types; the fallback text carries the number, so
  // an unexpected value can still be traced.
  for (int v : {4, 5, 8, 11}) {
    EXPECT_EQ(KYTHelper::VariantTypeToString(v), "UNKNOWN_TYPE(" + std::to_string(v) + ")");
  }
  std::set<std::string> names;
  // A set drops repeats, so six entries mean that no two operators share a text.
  for (int op = 1; op <= 6; ++op) names.insert(KYTHelper::CompareOperatorToString(op));
  EXPECT_EQ(names.size(), 6u);
  EXPECT_EQ(names.count("UNKNOWN_TYPE(0)"), 0u);
  EXPECT_EQ(KYTHelper::CompareOperatorToString(0), "UNKNOWN_TYPE(0)");
  EXPECT_EQ(KYTHelper::LogicOperatorToString(3), "OR");
  EXPECT_EQ(KYTHelper::ColumnConditionTypeToString(2), "COMPOSITE_COLUMN_CONDITION");
  EXPECT_EQ(KYTHelper::DirectionToString(1), "BACKWARD");
  EXPECT_EQ(KYTHelper::DirectionToString(2), "UNKNOWN_TYPE(2)");
}
