// Reply parsing and the typed getters: one table of texts against every getter, required against
// optional elements, out values left unchanged on failure, entities and parse refusals.
#include <gtest/gtest.h>

#include <rapidxml/rapidxml.hpp>

#include <optional>

#include "core/xml/qvfs_response_xml.h"

namespace {

using Str = std::shared_ptr<std::string>;

Str gStr(const std::string& s) { return std::make_shared<std::string>(s); }

// The enumerator names are pasted into getter names by G_CASE, so Short becomes getNodeShort and
// Uint64 becomes getNodeUint64. A renamed or added numeric enumerator must match the getter's
// suffix exactly. Bool has a hand-written case because its start value and default are booleans.
enum class GKind { Bool, Short, Int, Long, Uint32, Uint64 };

// One text against one getter. The same text appears in several rows because the getters disagree
// on it: "4294967296" is refused as Int, read whole as Long and read as 0 as Uint32.
struct GetterCase {
  const char* text;
  GKind kind;
  // The value read as a decimal text, or nullopt for a failure.
  std::optional<const char*> value;
};

// Reads <v>text</v> with the getter of `kind`; the out value starts at 77 (true for bools) and the
// default is 5 (false). Returns the value as text, or nullopt with the status message in `error`.
std::optional<std::string> gRead(const std::string& text, GKind kind, std::string& error) {
  // The text is pasted into the reply unescaped, so a caller can pass character references such as
  // &#10; and have the parser decode them, but a bare < would turn into markup and break the
  // parse.
  QvfsResponseXml xml;
  auto st = xml.parseResponse(gStr("<response><v>" + text + "</v></response>"));
  if (!st->isOk()) {
    error = "parse: " + st->toString();
    return std::nullopt;
  }
  auto* node = xml.getResponseNode();
  QvfsStatusPtr result;
  std::string value;
  bool unchanged = false;
  switch (kind) {
    // The start value true differs from the default false, so an empty element that takes the
    // default shows as "false", while a failure must leave true behind. That is why `out` itself
    // serves as the unchanged flag.
    case GKind::Bool: {
      bool out = true;
      result = xml.getNodeBool(node, "v", out, false, true);
      value = out ? "true" : "false";
      unchanged = out;
      break;
    }
// The start value 77 and the default 5 differ so that the outcomes can be told apart: 5 from an
// empty element, 77 from a getter that did not write. to_string promotes int16_t to int, so a
// Short is printed as a number and not as a character.
#define G_CASE(K, T)                                      \
  case GKind::K: {                                        \
    T out = 77;                                           \
    result = xml.getNode##K(node, "v", out, 5, true);     \
    value = std::to_string(out);                          \
    unchanged = out == 77;                                \
    break;                                                \
  }
      G_CASE(Short, int16_t)
      G_CASE(Int, int32_t)
      G_CASE(Long, int64_t)
      G_CASE(Uint32, uint32_t)
      G_CASE(Uint64, uint64_t)
#undef G_CASE
  }
  // A success returns before the unchanged check, since a getter that worked is expected to write
  // its out value.
  if (result->isOk()) return value;
  error = result->text();
  // These are EXPECT checks because the ASSERT forms of the test library return without a value
  // and do not compile in a function that returns one.
  EXPECT_EQ(result->code(), QVFS_CORRUPTION);
  EXPECT_TRUE(unchanged) << "out value changed on failure";
  return std::nullopt;
}

TEST(XmlGetters, ConversionTable) {
  // The numeric rows follow C-style conversion: leading blanks and a plus sign are accepted and
  // trailing letters are ignored. Unsigned kinds wrap, so "-1" as Uint32 gives 4294967295. Short
  // takes the low 16 bits of a value that fits an int, so 70000 - 65536 = 4464, but 4294967296
  // does not fit an int and fails. Bool is stricter: the whole text must be true or false in
  // either case, so "true " and "1" fail.
  const GetterCase cases[] = {
      {"", GKind::Bool, "false"},          {"", GKind::Short, "5"},
      {"", GKind::Int, "5"},               {"", GKind::Long, "5"},
      {"", GKind::Uint32, "5"},            {"", GKind::Uint64, "5"},
      {" 12", GKind::Short, "12"},         {" 12", GKind::Int, "12"},
      {" 12", GKind::Long, "12"},          {" 12", GKind::Uint32, "12"},
      {" 12", GKind::Uint64, "12"},        {"12abc", GKind::Int, "12"},
      {"12abc", GKind::Long, "12"},        {"12abc", GKind::Uint64, "12"},
      {"abc", GKind::Short, std::nullopt}, {"abc", GKind::Int, std::nullopt},
      {"abc", GKind::Long, std::nullopt},  {"abc", GKind::Uint32, std::nullopt},
      {"abc", GKind::Uint64, std::nullopt}, {"+5", GKind::Int, "5"},
      {"+5", GKind::Uint32, "5"},          {"+5", GKind::Uint64, "5"},
      {"-1", GKind::Uint32, "4294967295"}, {"-1", GKind::Uint64, "18446744073709551615"},
      {"-1", GKind::Int, "-1"},            {"-1", GKind::Short, "-1"},
      {"4294967296", GKind::Int, std::nullopt}, {"4294967296", GKind::Short, std::nullopt},
      {"4294967296", GKind::Long, "4294967296"}, {"4294967296", GKind::Uint32, "0"},
      {"-2147483648", GKind::Int, "-2147483648"}, {"2147483648", GKind::Int, std::nullopt},
      {"70000", GKind::Short, "4464"},     {"70000", GKind::Int, "70000"},
      {"99999999999999999999", GKind::Long, std::nullopt}, {"99999999999999999999", GKind::Uint64, std::nullopt},
      {"-9223372036854775808", GKind::Long, "-9223372036854775808"},
      {"TRUE", GKind::Bool, "true"},       {"False", GKind::Bool, "false"},
      {"true ", GKind::Bool, std::nullopt}, {" true", GKind::Bool, std::nullopt},
      {"1", GKind::Bool, std::nullopt},    {"-", GKind::Int, std::nullopt},
  };
  for (const auto& c : cases) {
    // The kind is printed as its enumerator index, from 0 for Bool to 5 for Uint64.
    SCOPED_TRACE(std::string("text \"") + c.text + "\" kind " + std::to_string(static_cast<int>(c.kind)));
    std::string error;
    auto got = gRead(c.text, c.kind, error);
    if (c.value) {
      // Comparing optionals lets an unexpected failure show up as a mismatch together with its
      // error text, where dereferencing `got` would be undefined.
      EXPECT_EQ(got, std::optional<std::string>(*c.value)) << error;
    } else {
      EXPECT_FALSE(got) << "read " << got.value_or("");
    }
  }
}

TEST(XmlGetters, FailureTextsNameTheKindAndQuoteTheValue) {
  std::string error;
  gRead("abc", GKind::Int, error);
  // The two adjacent literals join into " Invalid int valueabc": the message starts with a blank
  // and has no separator before the quoted value.
  EXPECT_EQ(error, " Invalid int value" "abc");
  gRead("true ", GKind::Bool, error);
  EXPECT_EQ(error, " Invalid bool value" "true ");
  // The parser turns the references into a raw newline and a bell byte. The message must show them
  // escaped as \x0A and \x07, so a reply cannot put control bytes into an error text.
  gRead("x&#10;y&#7;", GKind::Uint64, error);
  EXPECT_EQ(error, " Invalid uint64 value" "x\\x0Ay\\x07");
}

TEST(XmlGetters, RequiredAgainstOptional) {
  QvfsResponseXml xml;
  ASSERT_TRUE(xml.parseResponse(gStr("<response><empty/><t>a&amp;b&lt;&#65;&#x42;</t><t>second</t></response>"))->isOk());
  auto* r = xml.getResponseNode();
  Str out = gStr("keep");
  // The steps from here share `out`, and each check relies on what the previous one left. This
  // failure must keep "keep", which shows that a missing required value does not even store the
  // null default.
  auto st = xml.getNodeString(r, "missing", out, nullptr, true);
  EXPECT_EQ(st->code(), QVFS_CORRUPTION);
  EXPECT_EQ(st->text(), "Not Found required value : missing");
  EXPECT_EQ(*out, "keep");
  const Str def = gStr("default");
  ASSERT_TRUE(xml.getNodeString(r, "missing", out, def, false)->isOk());
  EXPECT_EQ(out, def);  // the same shared default
  ASSERT_TRUE(xml.getNodeString(r, "missing", out, nullptr, false)->isOk());
  EXPECT_FALSE(out);
  // A non-null default is passed on purpose: an element that is present but empty must give an
  // empty string and not fall back to "default".
  ASSERT_TRUE(xml.getNodeString(r, "empty", out, def, true)->isOk());
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "");  // present and empty, never absent
  ASSERT_TRUE(xml.getNodeString(r, "t", out, nullptr, true)->isOk());
  EXPECT_EQ(*out, "a&b<AB");  // first occurrence, entities and character references decoded
  EXPECT_FALSE(xml.getNodeString(r, "T", out, nullptr, true)->isOk());  // names are case-sensitive

  int64_t n = 9;
  EXPECT_EQ(xml.getNodeLong(r, "missing", n, 3, true)->text(), "Not Found required value : missing");
  EXPECT_EQ(n, 9);
  ASSERT_TRUE(xml.getNodeLong(r, "missing", n, 3, false)->isOk());
  EXPECT_EQ(n, 3);
  // Numbers differ from strings here: a present but empty element reads as the default, 4, even
  // when the value is required.
  ASSERT_TRUE(xml.getNodeLong(r, "empty", n, 4, true)->isOk());
  EXPECT_EQ(n, 4);
}

TEST(XmlGetters, ParseRefusals) {
  struct ParseCase {
    const char* body;
    const char* text;
  };
  // The response element has to be at the top level, so one nested inside <other> does not count.
  // A declaration and a comment before the root are passed over, which makes the last row a
  // missing key and not a malformed reply.
  const ParseCase cases[] = {
      {"", "Bad Rest Response"},
      {"not xml <", "Bad Rest Response"},
      {"<response><a></response", "Bad Rest Response"},
      {"<other><response/></other>", "Missing response key"},
      {"<?xml version=\"1.0\"?><!-- c --><other/>", "Missing response key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    QvfsResponseXml xml;
    auto st = xml.parseResponse(gStr(c.body));
    EXPECT_EQ(st->code(), QVFS_CORRUPTION);
    EXPECT_EQ(st->text(), c.text);
    EXPECT_EQ(xml.getResponseNode(), nullptr);
  }
  QvfsResponseXml absent;
  EXPECT_EQ(absent.parseResponse(nullptr)->text(), "Bad Rest Response");
  // Before a parse, and with a null element, every getter refuses.
  QvfsResponseXml fresh;
  Str s;
  bool b = false;
  // The value is optional, yet the call still fails: a null element is an error of its own and
  // does not yield the default.
  EXPECT_EQ(fresh.getNodeString(nullptr, "x", s, nullptr, false)->text(), "Bad Rest Response");
  EXPECT_EQ(fresh.getNodeBool(nullptr, "x", b, false, false)->text(), "Bad Rest Response");
  QvfsResponseXml parsed;
  ASSERT_TRUE(parsed.parseResponse(gStr("<?xml version=\"1.0\"?><response><x>1</x></response>"))->isOk());
  // A successful parse changes nothing for a null element. These getters do not fall back to the
  // response element.
  EXPECT_EQ(parsed.getNodeString(nullptr, "x", s, nullptr, false)->text(), "Bad Rest Response");
}

// rapidxml parses in place, overwriting the buffer as it decodes entities and ends strings, so
// parseResponse must work on its own copy. The &amp; in the text gives the parser something to
// rewrite.
TEST(XmlGetters, CallersBodyIsLeftIntact) {
  const std::string text = "<response><a>x&amp;y</a></response>";
  auto body = gStr(text);
  QvfsResponseXml xml;
  ASSERT_TRUE(xml.parseResponse(body)->isOk());
  EXPECT_EQ(*body, text);
}

}  // namespace
