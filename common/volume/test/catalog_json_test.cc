// Reading the catalog's JSON replies: a table of bodies and the state each leaves, then every
// prefix and every single-byte change of valid bodies (no crash; a prefix keeps exactly the
// members completed before the cut).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/marsk/response/marsk_inner_responses.h"
#include "testing/log_capture.h"

namespace {

// Gives the rows an owned string from a raw literal, so the expected text of an undecoded view can
// be written with its backslashes.
std::string js(std::string_view s) { return std::string(s); }

// One row of the file-info table: a body, whether reading it must log the parse message, and the
// checks on the reply it leaves.
struct FileCase {
  const char* name;
  std::string body;
  // True for a body the reader rejects. Absent members, a null FileStatus and members it does not
  // know are no fault and leave this false.
  bool logged;
  // Gets the very string that was parsed, not the row's copy, so a check may compare view
  // addresses with it. Some fault rows pass an empty check and rest on the loop's own
  // expectations.
  std::function<void(MarskGetVolumeFileInfoInnerResponse&, const std::string& body)> check;
};

// Each row's text is put into a reply with setBody, and the string the reply hands back is what
// gets parsed. The loop then tests what holds for all rows (body unchanged, log line as expected,
// status code 0) before the row's own check runs.
TEST(CatalogJson, FileInfoReplyTable) {
  const std::string record =
      R"({"Path":"/a/b.txt","Name":"b.txt","Type":"FILE","Owner":"o","Group":"g","Permission":"rw-r--r--",)"
      R"("Md5Hash":"abc","ModificationTime":1700000000000,"AccessTime":-5,"Length":9223372036854775807})";
  // The rows fix where a fault starts. A quoted, fractional, exponent or too large Length is one,
  // and so is a null Path, while a null Owner or a null FileStatus is not. With a key given twice
  // the last value wins, keys match by exact case, and text after the closing brace is ignored.
  const std::vector<FileCase> cases = {
      {"empty object", "{}", false,
       [](auto& r, auto&) {
         EXPECT_EQ(*r.getCode(), "");
         EXPECT_FALSE(r.isSuccess());
         EXPECT_TRUE(r.getFileStatus().Path.empty());
         // Length is optional, so a missing length can be told from a length of 0.
         EXPECT_FALSE(r.getFileStatus().Length.has_value());
       }},
      {"complete record", R"({"Code":"200","Message":"ok","Success":true,"RequestId":"r1","FileStatus":)" + record + "}",
       false,
       [](auto& r, auto&) {
         auto f = r.getFileStatus();
         EXPECT_EQ(*r.getCode(), "200");
         EXPECT_EQ(*r.getMessage(), "ok");
         EXPECT_TRUE(r.isSuccess());
         EXPECT_EQ(*r.getRequestId(), "r1");
         EXPECT_EQ(f.Path, "/a/b.txt");
         EXPECT_EQ(f.Name, "b.txt");
         EXPECT_EQ(f.Type, "FILE");
         EXPECT_EQ(f.Owner, "o");
         EXPECT_EQ(f.Group, "g");
         EXPECT_EQ(f.Permission, "rw-r--r--");
         EXPECT_EQ(f.Md5Hash, "abc");
         EXPECT_EQ(f.ModificationTime, 1700000000000);
         // Times are signed: a negative one is kept as it stands.
         EXPECT_EQ(f.AccessTime, -5);
         // 9223372036854775807 is the largest value that fits. The out-of-range row below uses the
         // number one higher, which must be a fault and not wrap round.
         EXPECT_EQ(f.Length, INT64_MAX);
       }},
      {"empty record", R"({"FileStatus":{}})", false,
       [](auto& r, auto&) {
         auto f = r.getFileStatus();
         EXPECT_TRUE(f.Path.empty() && f.Name.empty() && f.Type.empty());
         EXPECT_FALSE(f.Owner || f.Group || f.Permission || f.Md5Hash || f.Length || f.AccessTime);
       }},
      {"null record", R"({"Code":"200","FileStatus":null})", false,
       [](auto& r, auto&) { EXPECT_TRUE(r.getFileStatus().Path.empty()); }},
      {"length as a string", R"({"Code":"200","Message":"m","FileStatus":{"Path":"/p","Length":"42"}})", true,
       [](auto& r, auto&) {
         // Code and Message were complete before the fault in the record, so they stay.
         EXPECT_EQ(*r.getCode(), "200");
         EXPECT_EQ(*r.getMessage(), "m");
         // Path was well formed and came before the bad Length, yet it is gone too: a record with
         // a fault in it is dropped whole.
         EXPECT_TRUE(r.getFileStatus().Path.empty());
       }},
      {"length as a fraction", R"({"FileStatus":{"Length":42.0}})", true, [](auto&, auto&) {}},
      {"length with an exponent", R"({"FileStatus":{"Length":4.2e1}})", true, [](auto&, auto&) {}},
      {"length out of range", R"({"FileStatus":{"Length":9223372036854775808}})", true,
       [](auto& r, auto&) { EXPECT_FALSE(r.getFileStatus().Length); }},
      {"length with a plus", R"({"FileStatus":{"Length":+1}})", true, [](auto&, auto&) {}},
      {"length -1", R"({"FileStatus":{"Length":-1}})", false,
       [](auto& r, auto&) { EXPECT_EQ(r.getFileStatus().Length, -1); }},
      {"path null", R"({"FileStatus":{"Path":null}})", true, [](auto&, auto&) {}},
      {"owner null", R"({"FileStatus":{"Owner":null,"Path":"/x"}})", false,
       [](auto& r, auto&) {
         // Null for an optional member reads as absent, and reading goes on to the Path that
         // follows.
         EXPECT_FALSE(r.getFileStatus().Owner);
         EXPECT_EQ(r.getFileStatus().Path, "/x");
       }},
      {"success quoted", R"({"Code":"1","Success":"true"})", true,
       [](auto& r, auto&) {
         EXPECT_EQ(*r.getCode(), "1");
         EXPECT_FALSE(r.isSuccess());
       }},
      {"nested unknown member skipped",
       R"({"Extra":{"a":[1,{"b":"}]{["},[]],"c":"\"}"},"Odd":[{"x":null}],"FileStatus":{"Path":"/ok"}})", false,
       [](auto& r, auto&) { EXPECT_EQ(r.getFileStatus().Path, "/ok"); }},
      {"key differs in case", R"({"FileStatus":{"path":"/lower"}})", false,
       [](auto& r, auto&) { EXPECT_TRUE(r.getFileStatus().Path.empty()); }},
      {"code twice", R"({"Code":"1","Code":"2"})", false, [](auto& r, auto&) { EXPECT_EQ(*r.getCode(), "2"); }},
      {"escaped quote and backslash stay raw in views", R"({"FileStatus":{"Path":"a\"b","Name":"c\\"}})", false,
       [](auto& r, auto&) {
         // Record text is a view into the body, so escapes cannot be decoded in place: the value
         // here is four characters, with the backslash still in it. Envelope text such as Message
         // is decoded, as the next row shows.
         EXPECT_EQ(r.getFileStatus().Path, js(R"(a\"b)"));
         EXPECT_EQ(r.getFileStatus().Name, js(R"(c\\)"));
       }},
      {"decoded envelope text", R"({"Message":"caf\u00e9 \ud83d\ude00\n\/"})", false,
       [](auto& r, auto&) { EXPECT_EQ(*r.getMessage(), "caf\xc3\xa9 \xf0\x9f\x98\x80\n/"); }},
      {"text after the document", R"({"Code":"7"} trailing garbage {)", false,
       [](auto& r, auto&) { EXPECT_EQ(*r.getCode(), "7"); }},
      {"empty body", "", true, [](auto&, auto&) {}},
      {"html page", "<html><body>502 Bad Gateway</body></html>", true, [](auto&, auto&) {}},
      {"array document", R"([{"Code":"200"}])", true, [](auto& r, auto&) { EXPECT_EQ(*r.getCode(), ""); }},
      {"bad unicode escape", R"({"Message":"\u12"})", true, [](auto&, auto&) {}},
      {"missing colon", R"({"Code" "200"})", true, [](auto&, auto&) {}},
      {"record views point into the body", R"({"FileStatus":{"Path":"/in/body"}})", false,
       [](auto& r, const std::string& body) {
         // The view is tested by address: its start and end must both lie within the parsed
         // string. Whoever keeps a record must therefore keep the body alive and unchanged.
         auto p = r.getFileStatus().Path;
         EXPECT_GE(p.data(), body.data());
         EXPECT_LE(p.data() + p.size(), body.data() + body.size());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each row and before the parse, so the search below concerns this row's
    // reading.
    qvo::testing::LogCapture capture;
    MarskGetVolumeFileInfoInnerResponse reply;
    // The reply shares ownership of the string, which keeps the buffer under the record views
    // alive through the check.
    reply.setBody(std::make_shared<std::string>(c.body));
    auto body = reply.getBody();
    reply.parseJson(*body);
    // Parsing must leave the text as it was, since views point into it and decoding has to write
    // elsewhere.
    EXPECT_EQ(*body, c.body);
    EXPECT_EQ(capture.text().find("parseJson cannot parse marsk get volume file info result") != std::string::npos,
              c.logged);
    // A body that cannot be read does not change the status: even in the logged rows the code
    // stays 0.
    EXPECT_EQ(reply.getStatus()->code(), 0);
    c.check(reply, *body);
  }
}

// Reads one volume with all its members set, then a table of partial and faulty ones. Unlike file
// records, a volume holds decoded text of its own, so it does not depend on the body.
TEST(CatalogJson, VolumeReplyTable) {
  const std::string full =
      R"({"Volume":{"VolumeId":"v","CreateTime":1,"UpdateTime":-1,"TenantId":42,"CatalogId":"c","VolumeName":"n",)"
      R"("VolumeType":"t","Description":"caf\u00e9","StorageLocation":"vos:\/\/b\/p","KzmRule":"k","RefreshRule":"r",)"
      R"("LatestRefreshTime":"l","ObjectTableFullName":"f","ObjectTableIdentifier":"i","ObjectTableLocation":"ol",)"
      R"("Owner":"o","CreateBy":"cb","UpdateBy":"ub"}})";
  {
    MarskInitVolumeInnerResponse r;
    std::string body = full;
    r.parseJson(body);
    auto v = r.getVolumeInfo();
    EXPECT_EQ(v.VolumeId, "v");
    EXPECT_EQ(v.CreateTime, 1);
    EXPECT_EQ(v.UpdateTime, -1);
    EXPECT_EQ(v.TenantId, 42);
    EXPECT_EQ(v.CatalogId, "c");
    EXPECT_EQ(v.VolumeName, "n");
    EXPECT_EQ(v.VolumeType, "t");
    EXPECT_EQ(v.Description, "caf\xc3\xa9");
    EXPECT_EQ(v.StorageLocation, "vos://b/p");
    EXPECT_EQ(v.KzmRule, "k");
    EXPECT_EQ(v.RefreshRule, "r");
    EXPECT_EQ(v.LatestRefreshTime, "l");
    EXPECT_EQ(v.ObjectTableFullName, "f");
    EXPECT_EQ(v.ObjectTableIdentifier, "i");
    EXPECT_EQ(v.ObjectTableLocation, "ol");
    EXPECT_EQ(v.Owner, "o");
    EXPECT_EQ(v.CreateBy, "cb");
    EXPECT_EQ(v.UpdateBy, "ub");
    // Copies are independent and outlive the reply.
    auto copy = std::make_unique<MarskInitVolumeInnerResponse>();
    std::string b2 = full;
    copy->parseJson(b2);
    auto kept = copy->getVolumeInfo();
    copy.reset();
    // Overwriting with the same length reuses the buffer, so a member that was still a view into
    // b2 would now read as a run of x.
    b2.assign(b2.size(), 'x');
    EXPECT_EQ(kept.StorageLocation, "vos://b/p");
  }
  struct Case {
    const char* body;
    // False where no volume can be taken from the body. The loop then also expects an empty
    // VolumeId.
    bool volume;
    std::string location;
    const char* code;
  };
  // A member of the wrong type, or a null StorageLocation, discards the volume but keeps a Code
  // read before it, whereas a null KzmRule is accepted. A second Volume replaces the first instead
  // of merging with it: in the row with "first" and then VolumeId "2", StorageLocation ends up
  // empty.
  const Case cases[] = {
      {"{}", false, "", ""},
      {R"({"Volume":{}})", true, "", ""},
      {R"({"Volume":null})", false, "", ""},
      {R"({"Code":"200","Volume":{"StorageLocation":null}})", false, "", "200"},
      {R"({"Code":"200","Volume":{"TenantId":"42"}})", false, "", "200"},
      {R"({"Volume":{"CreateTime":1.5}})", false, "", ""},
      {R"({"Volume":{"CreateTime":1e3}})", false, "", ""},
      {R"({"Volume":{"RefreshRule":{"a":1}}})", false, "", ""},
      {R"({"Volume":{"KzmRule":null,"StorageLocation":"s"}})", true, "s", ""},
      {R"({"Volume":{"storagelocation":"s"}})", true, "", ""},
      {R"({"Volume":{"StorageLocation":"first"},"Volume":{"VolumeId":"2"}})", true, "", ""},
      {R"({"Volume":{"X":{"y":["}",{"z":[]}]},"StorageLocation":"after"}})", true, "after", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    MarskInitVolumeInnerResponse r;
    std::string body = c.body;
    r.parseJson(body);
    EXPECT_EQ(*r.getCode(), c.code);
    EXPECT_EQ(r.getVolumeInfo().StorageLocation, c.location);
    if (!c.volume) {
      EXPECT_EQ(r.getVolumeInfo().VolumeId, "");
    }
  }
}

// Shows that a listing is taken as a whole or not at all, and that reading stops at the first
// fault: members before it keep their values and those after it keep their defaults.
TEST(CatalogJson, ListingRepliesTable) {
  struct Case {
    const char* body;
    // Number of records expected. firstPath is compared just when this is above 0.
    size_t count;
    std::string firstPath;
    std::string token;
    int64_t remaining;
    const char* code;
  };
  // Order matters in the faulty rows. RemainingEntries 3 placed after a bad record stays 0, while
  // 7 placed before one is kept. One bad element empties the list even when the first was good. Of
  // two FileStatuses arrays the later wins if it is sound; if it is faulty, as in
  // [{"Path":"/new"},7], the earlier list with "/old" remains.
  const Case cases[] = {
      {"{}", 0, "", "", 0, ""},
      {R"({"FileStatuses":[]})", 0, "", "", 0, ""},
      {R"({"FileStatuses":null})", 0, "", "", 0, ""},
      {R"({"FileStatuses":{}})", 0, "", "", 0, ""},
      {R"({"FileStatuses":[{"Path":"/1"},{"Path":"/2"},{"Path":"/3"}],"RemainingEntries":25,"NextContinuationToken":"t\u0041"})",
       3, "/1", "tA", 25, ""},
      {R"({"FileStatuses":[{"Path":"/1"},null]})", 0, "", "", 0, ""},
      {R"({"FileStatuses":[{"Path":"/1"},]})", 0, "", "", 0, ""},
      {R"({"Code":"200","FileStatuses":[{"Path":"/1","Length":"12"}],"RemainingEntries":3})", 0, "", "", 0, "200"},
      {R"({"RemainingEntries":-1})", 0, "", "", -1, ""},
      {R"({"RemainingEntries":null})", 0, "", "", 0, ""},
      {R"({"RemainingEntries":"5"})", 0, "", "", 0, ""},
      {R"({"RemainingEntries":2.5})", 0, "", "", 0, ""},
      {R"({"RemainingEntries":7,"FileStatuses":[{"Path":1}]})", 0, "", "", 7, ""},
      {R"({"NextContinuationToken":null})", 0, "", "", 0, ""},
      {R"({"NextContinuationToken":""})", 0, "", "", 0, ""},
      {R"({"FileStatuses":[{"Path":"/old"}],"FileStatuses":[{"Path":"/new"},{"Path":"/n2"}]})", 2, "/new", "", 0, ""},
      {R"({"FileStatuses":[{"Path":"/old"}],"FileStatuses":[{"Path":"/new"},7]})", 1, "/old", "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    MarskListVolumeFilesBatchInnerResponse r;
    std::string body = c.body;
    r.parseJson(body);
    auto files = r.getFileStatuses();
    // Must stop the test on a mismatch, because files[0] is read next.
    ASSERT_EQ(files.size(), c.count);
    if (c.count > 0) {
      EXPECT_EQ(files[0].Path, c.firstPath);
    }
    EXPECT_EQ(*r.getNextContinuationToken(), c.token);
    EXPECT_EQ(r.getRemainingEntries(), c.remaining);
    EXPECT_EQ(*r.getCode(), c.code);
  }
  // The one-shot listing has no paging members: they are skipped.
  MarskListVolumeFilesInnerResponse whole;
  // The same quoted RemainingEntries is a fault for the batch reply, which keeps that member. Here
  // it is an unknown member, so its type does not matter and nothing may be logged.
  std::string body = R"({"NextContinuationToken":"x","RemainingEntries":"not a number","FileStatuses":[{"Name":"a"}]})";
  qvo::testing::LogCapture capture;
  whole.parseJson(body);
  ASSERT_EQ(whole.getFileStatuses().size(), 1u);
  EXPECT_EQ(whole.getFileStatuses()[0].Name, "a");
  EXPECT_EQ(capture.text().find("cannot parse"), std::string::npos);
}

// Each record of one listing is read alike whatever the order of its members, with members the
// reader does not know (objects, arrays, braces inside strings) between them.
TEST(CatalogJson, ListingRecordsReadAlikeInAnyMemberOrder) {
  const std::vector<std::string> members = {
      R"("Path":"/d/f")",       R"("Name":"f")",         R"("Type":"FILE")",
      R"("Owner":"o")",         R"("Group":"g")",        R"("Permission":"rwx")",
      R"("Md5Hash":"m5")",      R"("ModificationTime":11)", R"("AccessTime":12)",
      R"("Length":13)"};
  // Builds one record from the members in the given order. With extras, an unknown member goes
  // before each real one; it carries its own Path, Length and Type one level down and braces
  // inside strings, so a reader that matched keys at the wrong depth or counted quoted braces
  // would get wrong values.
  auto record = [&members](const std::vector<size_t>& order, bool extras) {
    std::string out = "{";
    for (size_t i : order) {
      // A size above 1 means something already follows the opening brace. The extras text ends in
      // its own comma, so no second one is needed after it.
      if (out.size() > 1) out += ",";
      if (extras) out += R"("X{":{"Path":"/not","Length":99,"Y":["{",{"Type":"DIRECTORY"}]},)";
      out += members[i];
    }
    return out + "}";
  };
  const std::vector<size_t> serviceOrder = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  const std::vector<size_t> reversed = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  const std::vector<size_t> shuffled = {7, 0, 9, 3, 1, 8, 5, 2, 6, 4};
  std::string body = R"({"FileStatuses":[)";
  int n = 0;
  // Three orders, each without and with extras, give six records in a single array. A reader that
  // guesses the next key from the previous record meets a change of order in mid-list.
  for (const auto* order : {&serviceOrder, &reversed, &shuffled}) {
    for (bool extras : {false, true}) {
      body += (n++ > 0 ? "," : "") + record(*order, extras);
    }
  }
  body += R"(],"RemainingEntries":1})";
  MarskListVolumeFilesBatchInnerResponse r;
  r.parseJson(body);
  const auto& files = r.getFileStatuses();
  ASSERT_EQ(files.size(), static_cast<size_t>(n));
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& f = files[i];
    EXPECT_EQ(f.Path, "/d/f");
    EXPECT_EQ(f.Name, "f");
    EXPECT_EQ(f.Type, "FILE");
    EXPECT_EQ(f.Owner, "o");
    EXPECT_EQ(f.Group, "g");
    EXPECT_EQ(f.Permission, "rwx");
    EXPECT_EQ(f.Md5Hash, "m5");
    EXPECT_EQ(f.ModificationTime, 11);
    EXPECT_EQ(f.AccessTime, 12);
    EXPECT_EQ(f.Length, 13);
  }
  // This member comes after the array, so its value shows that reading got past the last record.
  EXPECT_EQ(r.getRemainingEntries(), 1);
}

// Strings longer than the reader's 16-byte scan: a special byte at every position of texts of up
// to 40 bytes, as a decoded member and as a view.
TEST(CatalogJson, SpecialBytesAtEveryPositionOfLongStrings) {
  // Lengths up to 40 cover two full 16-byte blocks and a rest of 8, so the special bytes fall
  // inside blocks, across their borders and in the tail.
  for (size_t len = 0; len <= 40; ++len) {
    // at equal to len puts the special bytes last, right before the closing quote.
    for (size_t at = 0; at <= len; ++at) {
      const std::string head(at, 'a');
      const std::string tail(len - at, 'b');
      SCOPED_TRACE(std::to_string(len) + " " + std::to_string(at));
      {
        std::string body = R"({"Message":")" + head + R"(\n\u00e9\"\\)" + tail + R"(","Code":"after"})";
        MarskListVolumeFilesInnerResponse r;
        r.parseJson(body);
        // The four escapes decode to a newline, é, a quote and a backslash, with the text on both
        // sides intact.
        EXPECT_EQ(*r.getMessage(), head + "\n\xc3\xa9\"\\" + tail);
        EXPECT_EQ(*r.getCode(), "after");
      }
      {
        // Bytes from 0x80 up are text; a quote ends the string.
        std::string body = R"({"FileStatus":{"Path":")" + head + "\xc3\xa9\xff" + tail + R"(","Name":"n"}})";
        MarskGetVolumeFileInfoInnerResponse r;
        r.parseJson(body);
        ASSERT_TRUE(r.hasFileStatus());
        // The byte ff is not valid UTF-8, yet it comes through unchanged: bytes in a view are not
        // checked as UTF-8.
        EXPECT_EQ(r.getFileStatus().Path, head + "\xc3\xa9\xff" + tail);
        EXPECT_EQ(r.getFileStatus().Name, "n");
      }
      // JSON wants control characters escaped, so a raw one is a fault, tab and NUL included. 0x1f
      // is the highest of them, just below the space.
      for (char control : {'\x01', '\x1f', '\t', '\0'}) {
        std::string body = R"({"Message":")" + head + control + tail + R"(","Code":"after"})";
        MarskListVolumeFilesInnerResponse r;
        r.parseJson(body);
        // Code stands after the faulty Message, so it must stay empty. The cast prints the control
        // byte as a number if the check fails.
        EXPECT_EQ(*r.getCode(), "") << static_cast<int>(control);
      }
      {
        // A string cut short by the end of the body.
        std::string body = R"({"Code":"x","Message":")" + head + tail;
        MarskListVolumeFilesInnerResponse r;
        r.parseJson(body);
        EXPECT_EQ(*r.getCode(), "x");
        // Without its closing quote the text is not kept, not even the part that was read.
        EXPECT_EQ(*r.getMessage(), "");
      }
    }
  }
}

// Members outside the table are skipped whatever their depth; brackets must still match.
TEST(CatalogJson, DeeplyNestedUnknownMembers) {
  // Deep enough that a reader calling itself once per level would risk running out of stack.
  const size_t depth = 200000;
  std::string nested;
  // Even levels open an array and odd ones an object. With a depth of 2 the text is [{"k":null}].
  for (size_t i = 0; i < depth; ++i) nested += i % 2 ? R"({"k":)" : "[";
  nested += "null";
  // Closes from the innermost level outwards. i - 1 is the level being closed, which keeps the
  // unsigned counter from passing below 0.
  for (size_t i = depth; i > 0; --i) nested += (i - 1) % 2 ? "}" : "]";
  struct Case {
    std::string extra;
    // Whether the value can be skipped, so that the member after it is reached.
    bool read;
  };
  const Case cases[] = {
      {nested, true},
      {"[{]}", false},
      {"[1,[2,[3]],{\"a\":{}}]", true},
      {"[1,]", false},
      {"{\"a\"}", false},
      {"{\"a\":1,}", false},
      {"{1:2}", false},
      {"[[[", false},
  };
  for (const auto& c : cases) {
    // The nested case is about 800,000 characters long, so the trace shows just its start.
    SCOPED_TRACE(c.extra.substr(0, 40));
    std::string body = R"({"Code":"c","Extra":)" + c.extra + R"(,"RemainingEntries":4})";
    MarskListVolumeFilesBatchInnerResponse r;
    r.parseJson(body);
    EXPECT_EQ(*r.getCode(), "c");
    // Code stands before the skipped value and survives either way. RemainingEntries stands after
    // it, so it tells whether skipping ended at the right bracket.
    EXPECT_EQ(r.getRemainingEntries(), c.read ? 4 : 0);
  }
}

// A valid body built member by member; `done[i]` is the length of body after which member i is
// complete (a string at its closing quote, a number at its last digit, a record or array at its
// closing bracket).
struct JsPieces {
  std::string body = "{";
  std::vector<size_t> done;
  // completeAt counts from the member's own first quote. "Code":"404" has 12 characters and starts
  // at offset 1 behind the brace, so done[0] is 13.
  void add(const std::string& member, size_t completeAt) {
    if (body.size() > 1) body += ",";
    // Taken after the comma is added; otherwise each later offset would be one too small.
    size_t start = body.size();
    body += member;
    done.push_back(start + completeAt);
  }
};

// Cuts the body at each length from empty to whole. The completeAt numbers are written by hand and
// have to be changed along with the member text.
TEST(CatalogJson, EveryPrefixKeepsExactlyTheCompletedMembers) {
  JsPieces p;
  p.add(R"("Code":"404")", 12);
  p.add(R"("RemainingEntries":31)", 21);
  p.add(R"("Message":"a\"b")", 16);
  // Completed at the array's bracket, the last of its 54 characters, not at the end of the first
  // record.
  p.add(R"("FileStatuses":[{"Path":"/x","Length":5},{"Name":"y"}])", 54);
  p.add(R"("NextContinuationToken":"tok")", 29);
  p.add(R"("Success":true)", 14);
  p.body += "}";
  for (size_t len = 0; len <= p.body.size(); ++len) {
    std::string prefix = p.body.substr(0, len);
    SCOPED_TRACE(prefix);
    MarskListVolumeFilesBatchInnerResponse r;
    r.parseJson(prefix);
    auto complete = [&](size_t i) { return len >= p.done[i]; };
    EXPECT_EQ(*r.getCode(), complete(0) ? "404" : "");
    // A number has no closing mark, so a cut inside it leaves a shorter valid number. This member
    // starts at 14 and is done at 35; a prefix of 34 ends in "3" and must read as 3.
    EXPECT_EQ(r.getRemainingEntries(), complete(1) ? 31 : (len >= p.done[1] - 1 ? 3 : 0));
    EXPECT_EQ(*r.getMessage(), complete(2) ? "a\"b" : "");
    // Goes from 0 straight to 2: a list cut after its first record does not show that record.
    EXPECT_EQ(r.getFileStatuses().size(), complete(3) ? 2u : 0u);
    EXPECT_EQ(*r.getNextContinuationToken(), complete(4) ? "tok" : "");
    EXPECT_EQ(r.isSuccess(), complete(5));
  }
}

// Puts each replacement byte at each position and gives the result to all four reply types. Many
// results are still valid JSON, so the test does not say what must be read, just that views stay
// in bounds and the calls return.
TEST(CatalogJson, EverySingleByteChangeIsSafe) {
  // Holds a listing, a volume and a single record together, so that each of the four readers finds
  // members it keeps as well as ones it has to skip.
  const std::string valid =
      R"({"Code":"200","Message":"m\u00e9","Success":false,"RequestId":"r","FileStatuses":[{"Path":"/a","Name":"a",)"
      R"("Type":"FILE","Owner":null,"Length":12,"Md5Hash":"x\"y"}],"NextContinuationToken":"t","RemainingEntries":1,)"
      R"("Volume":{"StorageLocation":"s"},"FileStatus":{"Path":"p"}})";
  // The structural characters, a digit and a minus, which can change where a value ends, plus NUL
  // and bytes from 0x80 up, which go wrong where char is signed or text is taken to end at NUL.
  const char replacements[] = {'\0', '"', '\\', '{', '}', '[', ']', ',', ':', '0', '-', 'x', ' ', '\x80', '\xff'};
  for (size_t i = 0; i < valid.size(); ++i) {
    for (char c : replacements) {
      std::string body = valid;
      body[i] = c;
      // One buffer per reply, so the address checks below concern b1 alone.
      std::string b1 = body, b2 = body, b3 = body, b4 = body;
      MarskListVolumeFilesBatchInnerResponse batch;
      batch.parseJson(b1);
      for (const auto& f : batch.getFileStatuses()) {
        // An empty Path may be a view that was not set and has no address in the body to compare.
        if (f.Path.empty()) continue;
        // Views stay inside the body they were read from.
        EXPECT_GE(f.Path.data(), b1.data());
        EXPECT_LE(f.Path.data() + f.Path.size(), b1.data() + b1.size());
      }
      MarskListVolumeFilesInnerResponse list;
      list.parseJson(b2);
      MarskInitVolumeInnerResponse init;
      init.parseJson(b3);
      MarskGetVolumeFileInfoInnerResponse info;
      info.parseJson(b4);
    }
  }
}

// A member the reader does not keep may hold any JSON value, numbers of every form included, in
// the reply and in a record, at the top or nested; what is no JSON value is still a fault.
TEST(MendCatalogJson, SkippedMembersTakeAnyJsonNumber) {
  struct Case {
    const char* value;
    // True for a legal JSON number. Both parseJson calls must return this value.
    bool read;
  };
  // Skipped numbers are checked for form, not converted: 1E+400 is beyond a double and
  // 18446744073709551615 beyond a signed 64-bit integer, yet both pass. The refused ones break the
  // JSON grammar, with a leading zero, a bare point, an empty exponent or a plus sign.
  const Case cases[] = {
      {"0.25", true},   {"1e3", true},   {"18446744073709551615", true}, {"-0", true},    {"-1.5E-7", true},
      {"1E+400", true}, {"0e0", true},   {"123456789012345678901234567890.5", true},       {"2.5e+10", true},
      {"01", false},    {"1.", false},   {".5", false},  {"1e", false},  {"1e+", false}, {"+1", false},
      {"-", false},     {"0x1", false},  {"1.e3", false}, {"--1", false}, {"NaN", false}, {"1.5.2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string v = c.value;
    // The value appears at the top, in a record, in an array and in an object within that array. A
    // bad one already stops reading at Score, so the list after it stays empty.
    std::string body = R"({"Code":"c","Score":)" + v + R"(,"FileStatuses":[{"Path":"/p","Weight":)" + v +
                       R"(,"Length":7,"Tags":[)" + v + R"(,{"w":)" + v + R"(}]}],"RemainingEntries":4})";
    MarskListVolumeFilesBatchInnerResponse r;
    EXPECT_EQ(r.parseJson(body), c.read);
    EXPECT_EQ(*r.getCode(), "c");
    EXPECT_EQ(r.getRemainingEntries(), c.read ? 4 : 0);
    ASSERT_EQ(r.getFileStatuses().size(), c.read ? 1u : 0u);
    if (c.read) {
      EXPECT_EQ(r.getFileStatuses()[0].Length, 7);
    }
    // Here the value is met first inside a record, so a bad one tests that the record is dropped
    // and that the Code after it is not reached.
    std::string record = R"({"FileStatus":{"Path":"/p","Weight":)" + v + R"(,"Length":7},"Code":"after"})";
    MarskGetVolumeFileInfoInnerResponse info;
    EXPECT_EQ(info.parseJson(record), c.read);
    EXPECT_EQ(info.hasFileStatus(), c.read);
    EXPECT_EQ(*info.getCode(), c.read ? "after" : "");
  }
  // A kept integer member still takes integers only.
  for (const char* v : {"0.25", "1e3", "18446744073709551615"}) {
    SCOPED_TRACE(v);
    std::string body = std::string(R"({"RemainingEntries":)") + v + "}";
    MarskListVolumeFilesBatchInnerResponse r;
    // 0.25 and 1e3 passed above as skipped values but are faults here. 1e3 is refused for its
    // form, although it equals a whole number.
    EXPECT_FALSE(r.parseJson(body));
    // Nothing of the bad number is kept: 1e3 must not leave 1, and the 20-digit value must not
    // wrap round to -1.
    EXPECT_EQ(r.getRemainingEntries(), 0);
  }
}

}  // namespace
