// The reading contract of listing bodies: what is accepted, what is refused with which message,
// and the page state the reader leaves in either case.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/object/response/qvdc_listing_reader.h"
#include "helpers/listing_golden.h"
#include "helpers/listing_test_support.h"

namespace {

using listing_test::describeRead;
using listing_test::readRaw;

// Builds small bodies, reads them with readRaw and compares the reader's message and the state of
// the page with a table row. The raw reader is tested without the page's normalisation, so etags
// keep their quotes and times stay texts. describeRead renders just the members that were read,
// which lets a failing row show how far the reader came. The root is called L because any root
// name is accepted.
std::string page(const std::string& children) { return "<L>" + children + "</L>"; }
// Wraps the children in a single object entry, which describeRead shows as one pair of braces
// inside Contents=[...].
std::string entry(const std::string& children) { return page("<Contents>" + children + "</Contents>"); }

// One body with its full outcome. The page is compared for failing bodies too, since the reader
// fills it as it goes and does not roll back.
struct Case {
  const char* what;
  std::string body;
  std::string error;     // empty: the read succeeds
  std::string expected;  // describeRead of the page afterwards
};

// Uses EXPECT so that every row runs. The body is printed through show, which makes line breaks
// and bytes outside ASCII visible.
void runTable(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The error is the reader's bare reason, without the method name that parseXml puts in front
    // of it.
    const auto r = readRaw(c.body);
    EXPECT_EQ(r.error, c.error) << c.what << "\n  body: " << listing_test::show(c.body);
    EXPECT_EQ(describeRead(*r.page), c.expected) << c.what << "\n  body: " << listing_test::show(c.body);
  }
}

// Before the root, processing instructions, comments and declarations are passed over. A comment
// ends only at "-->", so "-- >" inside it does no harm. Other markup ends at its first '>', which
// is why the CDATA row leaves "b]]>" standing where a '<' is expected.
TEST(ListingReader, Document) {
  // A self-closing root is passed over without being taken as the root, so the input runs out.
  // Reading stops at the root's end tag, and garbage behind it is never looked at. When that end
  // tag is missing, the members read so far remain on the page.
  runTable({
      {"empty body", "", "Expected > or space", ""},
      {"blanks only", " \r\n\t", "Unexpected end of buffer. Expected:", ""},
      {"text before the root", "x<L></L>", "Expected these: <", ""},
      {"prolog passed over", "<?xml version=\"1.0\"?>\n<!-- c -- > -->\n<!DOCTYPE L>\n<L><Name>b</Name></L>", "",
       "Name='b'"},
      {"declaration before the root ends at its first '>'", "<![CDATA[a>b]]><L></L>", "Expected these: <", ""},
      {"root attributes ignored", "<L xmlns=\"urn:x\" a='1'><Name>b</Name></L>", "", "Name='b'"},
      {"any root name", "<Error><Code>NoSuchBucket</Code><Name>b</Name></Error>", "", "Name='b'"},
      {"empty root", "<L></L>", "", ""},
      {"self-closing root", "<L/>", "Unexpected end of buffer. Expected:", ""},
      {"root name ends in a line break", "<L\n><Name>b</Name></L>", "unclosed tag: L\n", "Name='b'"},
      {"after the root nothing is read", "<L><Name>b</Name></L>garbage<x", "", "Name='b'"},
      {"root end tag missing", "<L><Name>b</Name>", "Unexpected end of buffer. Expected:", "Name='b'"},
      {"root end tag cut off", "<L><Name>b</Name></L", "unclosed tag: L", "Name='b'"},
      {"lone '<'", "<", "Expected > or space", ""},
      {"unclosed processing instruction", "<?pi", "Expected: >", ""},
      {"unclosed comment", "<!-- x", "Expected: >", ""},
  });
}

// A start tag's name runs to the first '>' or space, so a line break becomes part of it. An end
// tag must repeat the name byte for byte and then close at once: </Keys> matches Key and fails on
// the s, while </key> does not match at all. The value is stored before its end tag is checked, so
// it stays on the page when the check fails.
TEST(ListingReader, NamesTagsAndMarkupBetweenChildren) {
  // <Prefix/> has the name "Prefix/", which no member has, so it is skipped. <Prefix /> has the
  // name Prefix, and the rest up to '>' is ignored like attributes, so it is read as open and
  // needs an end tag. A foreign element ends at the first end tag of its own name. With a nested X
  // inside X, the outer </X> is left over and is taken for the end of the record.
  runTable({
      {"end tag with a blank", entry("<Key>k</Key >"), "Expected these: >", "Contents=[{Key='k'}]"},
      {"end tag in other case", entry("<Key>k</key>"), "unclosed tag: Key", "Contents=[{Key='k'}]"},
      {"end tag one byte longer", entry("<Key>k</Keys>"), "Expected these: >", "Contents=[{Key='k'}]"},
      {"names are case-sensitive", entry("<key>k</key><Key>K</Key>"), "", "Contents=[{Key='K'}]"},
      {"self-closing member, no blank: skipped", page("<Prefix/><Name>b</Name>"), "", "Name='b'"},
      {"self-closing member, blank: read as open", page("<Prefix />"), "unclosed tag: Prefix", "Prefix=''"},
      {"self-closing integer", page("<MaxKeys />"), "Failed to parse number", ""},
      {"self-closing boolean", page("<IsTruncated />"), "Expected true or false", ""},
      {"name ends at a line break", page("<Name\n>b</Name>"), "unclosed tag: Name\n", ""},
      {"CDATA between children dropped", entry("<Key>k</Key><![CDATA[x]]><Size>1</Size>"), "",
       "Contents=[{Key='k' Size=1}]"},
      {"CDATA holding ']'", entry("<Key>k</Key><![CDATA[a]b]]>"), "Expected these: ]>", "Contents=[{Key='k'}]"},
      {"CDATA cut off", "<L><Contents><![CDATA[a]", "Unexpected end of buffer. Expected:", "Contents=[{}]"},
      {"CDATA inside a value", entry("<Key><![CDATA[k]]></Key>"), "unclosed tag: Key", "Contents=[{Key=''}]"},
      {"comment inside a value", entry("<Key>k<!-- c --></Key>"), "unclosed tag: Key", "Contents=[{Key='k'}]"},
      {"comment closed by its opening dashes", entry("<!--><Key>k</Key>"), "", "Contents=[{Key='k'}]"},
      {"processing instruction between children", entry("<Key>k</Key><?pi > ? ><?><Size>2</Size>"), "",
       "Contents=[{Key='k' Size=2}]"},
      {"text inside a record", entry("x<Key>k</Key>"), "Expected these: <", "Contents=[{}]"},
      {"'>' in a quoted attribute ends the start tag",
       page("<Contents a=\"x>y\"><Key>k</Key></Contents>"), "Expected these: <", "Contents=[{}]"},
      {"foreign child with nested same name", entry("<X><X>1</X></X><Key>k</Key>"), "unclosed tag: Contents",
       "Contents=[{}]"},
      {"foreign child whose end tag has a blank", entry("<X>1</X >"), "unclosed tag: X", "Contents=[{}]"},
      {"foreign child cut off after its start tag", "<L><X>", "unclosed tag: X", ""},
      {"foreign child cut off after blanks", "<L><X> ", "Expected: >", ""},
      {"foreign self-closing child with attributes", entry("<X a=\"1\"/><Key>k</Key>"), "",
       "Contents=[{Key='k'}]"},
      {"foreign child with markup inside", entry("<X><![CDATA[<]]><!-- > --><Y/>t&amp;</X><Key>k</Key>"), "",
       "Contents=[{Key='k'}]"},
  });
}

// Blanks are treated differently at the two ends. Spaces, tabs and line breaks are dropped in
// front, but only spaces behind, so "name" followed by a line break keeps it. A member that is
// present but blank reads as empty text, which differs from an absent one.
TEST(ListingReader, Values) {
  // RestoreInfo and LastModified are views into the body, so references in them stay undecoded. A
  // value runs to the next '<', hence "x>y" is one value. If that '<' never comes, nothing is
  // stored and the entry shows no member.
  runTable({
      {"leading blanks and trailing spaces dropped", entry("<Key> \t\n name  </Key>"), "",
       "Contents=[{Key='name'}]"},
      {"trailing line break kept", entry("<Key>name\n</Key>"), "", "Contents=[{Key='name\\x0A'}]"},
      {"inner spaces kept", entry("<Key> a  b </Key>"), "", "Contents=[{Key='a  b'}]"},
      {"blank text is empty, not null", entry("<Key>   </Key><ETag></ETag>"), "", "Contents=[{Key='' ETag=''}]"},
      {"blank views are empty", entry("<RestoreInfo>  </RestoreInfo><LastModified> \n</LastModified>"), "",
       "Contents=[{RestoreInfo='' LastModified=''}]"},
      {"attributes on a member ignored", entry("<Key a=\"1\">k</Key>"), "", "Contents=[{Key='k'}]"},
      {"views are raw", entry("<RestoreInfo>a&amp;b</RestoreInfo><LastModified>x>y</LastModified>"), "",
       "Contents=[{RestoreInfo='a&amp;b' LastModified='x>y'}]"},
      {"UTF-8 is content", entry("<LastModified>\xC3\xA9t\xC3\xA9</LastModified>"), "",
       "Contents=[{LastModified='\\xC3\\xA9t\\xC3\\xA9'}]"},
      {"value cut off", "<L><Contents><LastModified>abc", "Expected: <", "Contents=[{}]"},
      {"start tag cut off", "<L><Contents><Size", "Expected > or space", "Contents=[{}]"},
      {"start tag cut off after its name", "<L><Contents><Size a", "Expected: >", "Contents=[{}]"},
  });
}

// The number is stored as soon as its digits are read, before the text behind it is checked. "4 2"
// therefore fails but leaves 4, and "42" with a line break leaves 42. The whole signed 64-bit
// range is accepted. One past the largest value fails without storing anything, so there is no
// wrapping or clamping.
TEST(ListingReader, IntegersAndFlags) {
  // Spaces may follow a number but a line break may not, the same rule as for texts. References
  // are not decoded here, so &#52; is no digit. Flags accept only lower-case true and false, and a
  // refused flag leaves the member unset.
  runTable({
      {"integer between blanks", entry("<Size> 42  </Size>"), "", "Contents=[{Size=42}]"},
      {"leading zeros and sign", entry("<Size>-0042</Size>"), "", "Contents=[{Size=-42}]"},
      {"largest", entry("<Size>9223372036854775807</Size>"), "", "Contents=[{Size=9223372036854775807}]"},
      {"smallest", entry("<Size>-9223372036854775808</Size>"), "", "Contents=[{Size=-9223372036854775808}]"},
      {"one past the largest", entry("<Size>9223372036854775808</Size>"), "Failed to parse number", "Contents=[{}]"},
      {"trailing line break", entry("<Size>42\n</Size>"), "Failed to parse number", "Contents=[{Size=42}]"},
      {"plus sign", entry("<Size>+42</Size>"), "Failed to parse number", "Contents=[{}]"},
      {"inner blank", entry("<Size>4 2</Size>"), "Failed to parse number", "Contents=[{Size=4}]"},
      {"empty", entry("<Size></Size>"), "Failed to parse number", "Contents=[{}]"},
      {"lone minus", entry("<Size>-</Size>"), "Failed to parse number", "Contents=[{}]"},
      {"reference for a digit", entry("<Size>&#52;</Size>"), "Failed to parse number", "Contents=[{}]"},
      {"end tag checked after the value", entry("<Size>12</Sizes>"), "Expected these: >", "Contents=[{Size=12}]"},
      {"page integer", page("<MaxKeys>1000</MaxKeys>"), "", "MaxKeys=1000"},
      {"flag false", entry("<IsLatest> false </IsLatest>"), "", "Contents=[{IsLatest=false}]"},
      {"flag true", page("<IsTruncated>true</IsTruncated>"), "", "IsTruncated=true"},
      {"flag in other case", entry("<IsLatest>True</IsLatest>"), "Expected true or false", "Contents=[{}]"},
      {"flag as digit", page("<IsTruncated>1</IsTruncated>"), "Expected true or false", ""},
      {"empty flag", entry("<IsLatest></IsLatest>"), "Expected true or false", "Contents=[{}]"},
  });
}

// Unknown or unfinished names are harmless and stay as written, but a numeric reference must end
// with ';' or the read fails. The character is appended before that check, so &#65 without its
// semicolon leaves 'A' behind.
TEST(ListingReader, References) {
  // A numeric reference without digits gives a zero byte. Upper-case X is not taken as the
  // hexadecimal mark, so &#X41; counts as having no digits: the zero byte is appended and the X
  // fails the check for ';'. The last row shows that a common prefix is only viewed, so the broken
  // reference which fails a key passes through there.
  runTable({
      {"named and numeric", entry("<Key>&amp;&lt;&gt;&apos;&quot;&#65;&#x41;&#x20AC;&#x1F600;</Key>"), "",
       "Contents=[{Key='&<>\\x27\"AA\\xE2\\x82\\xAC\\xF0\\x9F\\x98\\x80'}]"},
      {"unknown, lone and cut-off kept", entry("<Key>&nbsp;&x;a&b&am</Key>"), "",
       "Contents=[{Key='&nbsp;&x;a&b&am'}]"},
      {"reference without digits", entry("<Key>a&#;b</Key>"), "", "Contents=[{Key='a\\x00b'}]"},
      {"character reference cut off", entry("<Key>&#65</Key>"), "Unexpected end of buffer. Expected:",
       "Contents=[{Key='A'}]"},
      {"character reference not closed", entry("<Key>&#65x;</Key>"), "Expected these: ;", "Contents=[{Key='A'}]"},
      {"upper-case X", entry("<Key>&#X41;</Key>"), "Expected these: ;", "Contents=[{Key='\\x00'}]"},
      {"references in page texts", page("<Prefix>R&amp;D/</Prefix>"), "", "Prefix='R&D/'"},
      {"prefix views stay raw", page("<CommonPrefixes><Prefix>R&amp;D/&#65x</Prefix></CommonPrefixes>"), "",
       "CommonPrefixes=['R&amp;D/&#65x']"},
  });
}

// Children may come in any order, and the last of a repeated member wins. An owner is replaced as
// a whole: after the second one the name 'x' from the first is gone, not merged with the new ID.
TEST(ListingReader, MemberOrderAndRepeats) {
  // An owner differs from other members when it is self-closing with a blank: it counts as absent
  // and leaves an earlier owner alone, where <Prefix /> would fail the read. Without the blank its
  // name is "Owner/", which is skipped as foreign. An owner that is open but blank is present with
  // two empty texts. The owner exists before its children are read, so a failure inside still
  // shows it.
  runTable({
      {"out of order", entry("<Size>3</Size><ETag>e</ETag><Key>k</Key>"), "", "Contents=[{Key='k' ETag='e' Size=3}]"},
      {"repeated member: last wins", entry("<Key>a</Key><Key>b</Key><LastModified>1</LastModified>"
                                           "<LastModified>2</LastModified>"),
       "", "Contents=[{Key='b' LastModified='2'}]"},
      {"second owner replaces the first whole",
       entry("<Owner><ID>a</ID><DisplayName>x</DisplayName></Owner><Owner><ID>b</ID></Owner>"), "",
       "Contents=[{Owner=('b','')}]"},
      {"self-closing owner with a blank keeps the earlier one", entry("<Owner><ID>a</ID></Owner><Owner />"), "",
       "Contents=[{Owner=('a','')}]"},
      {"self-closing owner with a blank: absent", entry("<Owner a=\"1\" />"), "", "Contents=[{}]"},
      {"self-closing owner without a blank: foreign", entry("<Owner/>"), "", "Contents=[{}]"},
      {"empty owner is present", entry("<Owner> </Owner>"), "", "Contents=[{Owner=('','')}]"},
      {"owner children in any order, foreign ones skipped",
       entry("<Owner><X>1</X><!--c--><DisplayName>d</DisplayName><ID>i</ID><ID>j</ID></Owner><Key>k</Key>"), "",
       "Contents=[{Key='k' Owner=('j','d')}]"},
      {"text inside an owner", entry("<Owner>t<ID>a</ID></Owner>"), "Expected these: <",
       "Contents=[{Owner=('','')}]"},
      {"owner end tag with a blank", entry("<Owner><ID>a</ID></Owner >"), "Expected these: >",
       "Contents=[{Owner=('a','')}]"},
      {"owner cut off", "<L><Contents><Owner><ID>a</ID> ", "Unexpected end of buffer. Expected:",
       "Contents=[{Owner=('a','')}]"},
  });
}

// Entries of one kind form a single list in body order, however often other elements come between
// them. An entry joins its list before its children are read, so a failure inside it leaves the
// partial entry as the last one. A failing first Version also shows that the list itself already
// exists by then.
TEST(ListingReader, Lists) {
  // After an entry the reader goes on to the next tag, and one of the same name continues the run,
  // with or without attributes. Each CommonPrefixes element adds one item even when it has no
  // usable Prefix: the four elements of that row give 'b/', '', '' and 'c/'. The two empty items
  // come from the element without children and the one whose prefix is written in lower case.
  runTable({
      {"empty entries keep their defaults", page("<Contents></Contents>\n\t<Contents> </Contents>"), "",
       "Contents=[{}{}]"},
      {"runs split by other elements and comments",
       page("<Contents><Key>a</Key></Contents><CommonPrefixes><Prefix>p/</Prefix></CommonPrefixes>"
            "<Contents><Key>b</Key></Contents><!--c--><Contents><Key>c</Key></Contents>"
            "<CommonPrefixes><Prefix>q/</Prefix></CommonPrefixes>"),
       "", "Contents=[{Key='a'}{Key='b'}{Key='c'}] CommonPrefixes=['p/','q/']"},
      {"versions and delete markers interleaved",
       page("<Version><Key>1</Key></Version><DeleteMarker><Key>2</Key></DeleteMarker><Version><Key>3</Key>"
            "</Version>"),
       "", "Version=[{Key='1'}{Key='3'}] DeleteMarker=[{Key='2'}]"},
      {"sibling with attributes continues the run", page("<Contents></Contents><Contents a='1'></Contents>"), "",
       "Contents=[{}{}]"},
      {"self-closing entry without a blank: foreign", page("<Contents/><Contents></Contents>"), "",
       "Contents=[{}]"},
      {"self-closing entry with a blank: read as open", page("<Contents />"), "unclosed tag: Contents",
       "Contents=[{}]"},
      {"text after an entry", page("<Contents></Contents>abc"), "Expected these: <", "Contents=[{}]"},
      {"body ends in a sibling's name", "<L><Contents></Contents><Cont", "Expected > or space", "Contents=[{}]"},
      {"body ends after an entry", "<L><Contents></Contents> ", "Unexpected end of buffer. Expected:",
       "Contents=[{}]"},
      {"sibling name ends in a line break", page("<Contents></Contents><Contents\n></Contents>"),
       "unclosed tag: Contents\n", "Contents=[{}]"},
      {"failure in the third entry leaves three",
       page("<Contents><Key>a</Key></Contents><Contents><Key>b</Key></Contents>"
            "<Contents><Key>c</Key><Size>x</Size><ETag>e</ETag></Contents>"),
       "Failed to parse number", "Contents=[{Key='a'}{Key='b'}{Key='c'}]"},
      {"failure in the first version makes the list",
       page("<Version><Key>a</Key><IsLatest>yes</IsLatest></Version>"), "Expected true or false",
       "Version=[{Key='a'}]"},
      {"common prefixes: last Prefix, empty, foreign child, wrong case",
       page("<CommonPrefixes><Prefix>a/</Prefix><Prefix>b/</Prefix></CommonPrefixes><CommonPrefixes>"
            "</CommonPrefixes><CommonPrefixes><prefix>x</prefix></CommonPrefixes><CommonPrefixes>"
            "<Extra>x</Extra><Prefix>c/</Prefix></CommonPrefixes>"),
       "", "CommonPrefixes=['b/','','','c/']"},
      {"common prefix: self-closing with a blank", page("<CommonPrefixes />"), "unclosed tag: CommonPrefixes",
       "CommonPrefixes=['']"},
  });
}

// Reads the same listing with its children in another order and expects equal results, first for
// each entry and then for the page-level members.
TEST(ListingReader, ShuffledChildrenReadAlike) {
  const auto inOrder = readRaw(listing_golden::kV1);
  const auto shuffled = readRaw(listing_golden::kV1Shuffled);
  ASSERT_EQ(inOrder.error, "");
  ASSERT_EQ(shuffled.error, "");
  // The shuffled page lists its entries in reverse; compare entry by entry.
  auto& a = *inOrder.page->Contents;
  // The fixed 2 in the index below relies on the two size checks that follow.
  auto& b = *shuffled.page->Contents;
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  for (size_t i = 0; i < a.size(); ++i) {
    // Each entry is put alone on a new page, because describeRead takes whole pages. Entry i is
    // paired with 2 - i, so 0 meets 2 and 1 meets itself.
    QvdcListObjectsInnerResponse x, y;
    x.Contents->push_back(a[i]);
    y.Contents->push_back(b[2 - i]);
    EXPECT_EQ(describeRead(x), describeRead(y)) << i;
  }
  // With the entries compared and removed, what is left does not depend on their order, and the
  // two pages can be compared as they are.
  inOrder.page->Contents->clear();
  shuffled.page->Contents->clear();
  EXPECT_EQ(describeRead(*inOrder.page), describeRead(*shuffled.page));
}

// The rule for copying raw views into owned texts. It decodes the same references as the reader
// but has no way to fail: "&#65x&#65" comes out unchanged, where a key with that text would end
// the read.
TEST(ListingReader, CopyRuleDecodesAndNeverFails) {
  struct Row {
    std::string raw, copied;
  } rows[] = {
      {"R&amp;D/", "R&D/"},
      {"&lt;&gt;&apos;&quot;&#65;&#x41;&#x20AC;", "<>'\"AA\xE2\x82\xAC"},
      {"&#65x&#65", "&#65x&#65"},
      {"&nbsp;&", "&nbsp;&"},
      {"", ""},
  };
  for (const auto& r : rows) {
    // A new text for each row, since appendDecoded adds to what is already there.
    std::string out;
    qvdc_listing::appendDecoded(r.raw, out);
    EXPECT_EQ(out, r.copied) << r.raw;
  }
}

// The format is strict: fixed digit counts, a capital T and Z, no offset and no blanks around it.
// Only the fraction is optional, and a point must be followed by digits.
TEST(ListingReader, Timestamps) {
  // The fraction is checked but not used, so 23:59:59.9 just before 1970 gives -1 and is not
  // rounded to 0. Days are checked against the calendar: 29 February is valid in 2000 and 2024 but
  // not in 1900 or 2023. Year 0000 is accepted, and second 60 is refused.
  struct Row {
    const char* text;
    bool ok;
    int64_t seconds;
  } rows[] = {
      {"1970-01-01T00:00:01.999Z", true, 1},
      {"1969-12-31T23:59:59.9Z", true, -1},
      {"2023-05-01T10:00:00.000Z", true, 1682935200},
      {"2023-05-01T10:00:00Z", true, 1682935200},  // no fraction: read all the same
      {"2024-02-29T00:00:00.000Z", true, 1709164800},
      {"2000-02-29T00:00:00Z", true, 951782400},
      {"0000-01-01T00:00:00Z", true, -62167219200},
      {"2023-02-29T00:00:00.000Z", false, 0},
      {"1900-02-29T00:00:00Z", false, 0},
      {"2023-04-31T00:00:00.000Z", false, 0},
      {"2023-13-01T00:00:00.000Z", false, 0},
      {"2023-05-01T24:00:00.000Z", false, 0},
      {"2023-05-01T10:60:00.000Z", false, 0},
      {"2023-05-01T10:00:60.000Z", false, 0},
      {"2023-05-01T10:00:00.Z", false, 0},
      {"2023-05-01T10:00:00.000+00:00", false, 0},
      {"2023-05-01T10:00:00.000z", false, 0},
      {"2023-05-01T10:00:00.000Z ", false, 0},
      {" 2023-05-01T10:00:00.000Z", false, 0},
      {"2023-05-01 10:00:00.000Z", false, 0},
      {"+2023-05-01T10:00:00Z", false, 0},
      {"2023-5-01T10:00:00.000Z", false, 0},
      {"", false, 0},
  };
  for (const auto& r : rows) {
    const auto [ok, seconds] = qvdc_listing::parseTimestamp(r.text);
    EXPECT_EQ(ok, r.ok) << r.text;
    // A refused text must also give 0 seconds. As 0 is a valid time too, callers have to look at
    // the flag.
    EXPECT_EQ(seconds, r.seconds) << r.text;
  }
}

// Readers on different threads must not share state that changes. Any such state would show up as
// a page that differs from the one read alone beforehand.
TEST(ListingReader, PagesReadOnSeveralThreadsAtOnce) {
  const std::string expected = describeRead(*readRaw(listing_golden::kVersions).page);
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread can write its own element
  // without a lock.
  std::vector<std::string> seen(4);
  for (size_t t = 0; t < seen.size(); ++t) {
    // The index is captured by value because the loop goes on changing t while the thread runs.
    // The vector is shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&seen, t] {
      // Each read overwrites the one before, so the slot ends up holding the page from the
      // fiftieth read.
      for (int i = 0; i < 50; ++i) seen[t] = describeRead(*readRaw(listing_golden::kVersions).page);
    });
  }
  // Joined before the results are looked at. Until then a thread may still be writing its slot,
  // and destroying a thread that was not joined would end the program.
  for (auto& t : threads) t.join();
  for (const auto& s : seen) EXPECT_EQ(s, expected);
}

}  // namespace
