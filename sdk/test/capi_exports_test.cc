// The export set is kept in one list; the public header, the strict C compile check and the
// linker version script must agree with it exactly, and every handle kind the host receives
// must have a release function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "qvo_api.h"

namespace {

// Binary mode keeps line ends as they are in the file. A file that cannot be opened records a
// failure but does not stop the test; the caller then gets an empty text.
std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot open " << path;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A final line break adds no empty line: "a\nb\n" and "a\nb" both give a and b. Checking that the
// break is there therefore needs the raw text.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The casts to unsigned char are needed because std::isspace is undefined for negative values
// other than EOF, which a plain char can hold.
std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Brings a declaration to one spelling so that types can be compared as strings. Each run of white
// space, line breaks included, becomes one space, and then a space before a star is dropped:
// "const  char *path" becomes "const char*path".
std::string collapseSpaces(const std::string& s) {
  std::string out;
  bool space = false;
  for (char c : trim(s)) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += c;
  }
  // "char *" and "char*" are the same type.
  std::string norm;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == ' ' && i + 1 < out.size() && out[i + 1] == '*') continue;
    norm += out[i];
  }
  return norm;
}

bool isIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

bool isExportName(const std::string& s) {
  // The bare prefix "qvo_", four characters long, is not a name.
  if (s.rfind("qvo_", 0) != 0 || s.size() == 4) return false;
  return std::all_of(s.begin(), s.end(), isIdentChar);
}

// Comments and preprocessor lines removed.
std::string stripHeader(const std::string& text) {
  // Removing comments comes first, so a directive or declaration that stands inside a comment is
  // gone before lines are examined.
  std::string noComments;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 2, "/*") == 0) {
      size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
      // A space takes the comment's place so that the words on either side do not join into one.
      noComments += ' ';
    } else if (text.compare(i, 2, "//") == 0) {
      // Stops at the line break without consuming it. The break is copied next, which keeps the
      // following line separate for the directive check.
      i = text.find('\n', i);
      if (i == std::string::npos) i = text.size();
    } else {
      noComments += text[i++];
    }
  }
  std::string out;
  for (const auto& line : splitLines(noComments)) {
    // Trimming first catches indented directives too. Dropping the #ifdef and #endif lines leaves
    // the extern "C" brace they guard in the text, where parseHeader looks for it.
    if (trim(line).rfind('#', 0) == 0) continue;
    out += line;
    out += '\n';
  }
  return out;
}

// A parameter or return type with its name removed ("qvo_options_t options" -> "qvo_options_t").
std::string typeWithoutName(const std::string& decl) {
  // Walks back over the trailing identifier and cuts it off: "const char *path" is first collapsed
  // to "const char*path" and gives "const char*".
  std::string d = collapseSpaces(decl);
  size_t e = d.size();
  size_t b = e;
  while (b > 0 && isIdentChar(d[b - 1])) --b;
  // Either the whole text is one identifier, as in "bool", or it ends in a star, as in "void*";
  // both are types without a name.
  if (b == 0 || b == e) return d;
  std::string type = collapseSpaces(d.substr(0, b));
  // A lone keyword type such as "void" or "bool" has no name to strip.
  return type.empty() ? d : type;
}

std::vector<std::string> splitParams(const std::string& params) {
  std::vector<std::string> out;
  std::string cur;
  // Commas inside nested parentheses, as in a function pointer parameter, do not separate
  // parameters.
  int depth = 0;
  for (char c : params) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      out.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!trim(cur).empty()) out.push_back(trim(cur));
  // In C a lone "void" means no parameters, so "(void)" and "()" both give an empty list.
  if (out.size() == 1 && collapseSpaces(out[0]) == "void") out.clear();
  return out;
}

// One declaration from the C block, with types in the spelling of collapseSpaces. The exported
// flag tells whether it began with QVO_EXPORT.
struct Function {
  std::string name;
  std::string returnType;
  std::vector<std::string> paramTypes;
  bool exported = false;
};

// What parseHeader found. The map holds the last declaration of a name, so repeats are visible
// only in duplicates.
struct Header {
  bool hasCBlock = false;
  std::string outside;                              // text outside the extern "C" block
  std::map<std::string, Function> functions;        // by name
  std::vector<std::string> duplicates;              // names declared more than once
  std::set<std::string> handleTypes;                // typedef void* name
  std::map<std::string, std::string> callbackValue; // callback typedef -> its result type
};

// Reads the header by text matching in the style it is written in, not as a general C parser: it
// strips the text, cuts out the C block, splits that into statements at semicolons and sorts each
// statement by how it begins.
Header parseHeader(const std::string& raw) {
  Header h;
  std::string text = stripHeader(raw);
  const std::string open = "extern \"C\" {";
  size_t begin = text.find(open);
  // The last closing brace of the file is taken as the end of the block, since enum bodies inside
  // the block close earlier.
  size_t end = text.rfind('}');
  if (begin == std::string::npos || end == std::string::npos || end < begin) {
    // Without a block everything counts as outside and no function is recorded, so tests that need
    // declarations assert hasCBlock first.
    h.outside = text;
    return h;
  }
  h.hasCBlock = true;
  h.outside = text.substr(0, begin) + text.substr(end + 1);
  std::string body = text.substr(begin + open.size(), end - begin - open.size());

  std::string stmt;
  // Only a semicolon at depth 0 ends a statement, so a braced body stays in one piece with its
  // declaration.
  int braces = 0;
  std::vector<std::string> statements;
  for (char c : body) {
    if (c == '{') ++braces;
    if (c == '}') --braces;
    if (c == ';' && braces == 0) {
      statements.push_back(collapseSpaces(stmt));
      stmt.clear();
    } else {
      stmt += c;
    }
  }
  for (const auto& s : statements) {
    if (s.empty() || s.rfind("enum", 0) == 0) continue;
    // Only pointers to void count as handles; the name is the identifier at the end of the
    // statement.
    if (s.rfind("typedef void* ", 0) == 0) {
      size_t b = s.size();
      while (b > 0 && isIdentChar(s[b - 1])) --b;
      h.handleTypes.insert(s.substr(b));
      continue;
    }
    if (s.rfind("typedef void (*", 0) == 0) {
      size_t nameBegin = std::string("typedef void (*").size();
      size_t nameEnd = s.find(')', nameBegin);
      std::string name = s.substr(nameBegin, nameEnd - nameBegin);
      size_t pb = s.find('(', nameEnd);
      auto params = splitParams(s.substr(pb + 1, s.rfind(')') - pb - 1));
      // A callback takes context, result and callback context, so the middle parameter gives the
      // result type. With any other count "?" is stored, which EveryCallbackKindCanBeSetAndRead
      // rejects.
      h.callbackValue[name] = params.size() == 3 ? typeWithoutName(params[1]) : "?";
      continue;
    }
    size_t paren = s.find('(');
    if (paren == std::string::npos) continue;
    // The function name is the last identifier before the first parenthesis. "QVO_EXPORT qvo_a_t
    // qvo_makeA(" yields the name qvo_makeA, and "qvo_a_t" as the return type once the macro is
    // cut off.
    std::string head = trim(s.substr(0, paren));
    size_t nb = head.size();
    while (nb > 0 && isIdentChar(head[nb - 1])) --nb;
    Function f;
    f.name = head.substr(nb);
    std::string ret = trim(head.substr(0, nb));
    const std::string macro = "QVO_EXPORT";
    if (ret.rfind(macro, 0) == 0) {
      f.exported = true;
      ret = ret.substr(macro.size());
    }
    f.returnType = collapseSpaces(ret);
    for (const auto& p : splitParams(s.substr(paren + 1, s.rfind(')') - paren - 1))) {
      f.paramTypes.push_back(typeWithoutName(p));
    }
    // Must come before the assignment, which makes the name present and overwrites an earlier
    // declaration.
    if (h.functions.count(f.name)) h.duplicates.push_back(f.name);
    h.functions[f.name] = f;
  }
  return h;
}

std::vector<std::string> readExportList() {
  return splitLines(readFile(QVO_TEST_EXPORTS_LIST));
}

std::set<std::string> toSet(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

// Names in a but not in b, for readable failures.
std::vector<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
  // std::set_difference needs both ranges sorted, which std::set guarantees.
  std::vector<std::string> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

class CapiExportsTest : public ::testing::Test {
 protected:
  // Runs before each test, so every test parses fresh copies of the header and the list.
  void SetUp() override {
    header_ = parseHeader(readFile(QVO_TEST_API_HEADER));
    list_ = readExportList();
    listSet_ = toSet(list_);
  }
  std::set<std::string> headerNames() const {
    std::set<std::string> names;
    for (const auto& [name, f] : header_.functions) names.insert(name);
    return names;
  }
  Header header_;
  std::vector<std::string> list_;
  std::set<std::string> listSet_;
};

TEST_F(CapiExportsTest, ExportListIsSortedUniqueAndHoldsOnlyNames) {
  std::string raw = readFile(QVO_TEST_EXPORTS_LIST);
  // Has to stop the test on an empty file, because calling back() on an empty string is undefined.
  ASSERT_FALSE(raw.empty());
  EXPECT_EQ(raw.back(), '\n') << "the list ends with a line break";
  for (size_t i = 0; i < list_.size(); ++i) {
    EXPECT_TRUE(isExportName(list_[i])) << "line " << i + 1 << ": '" << list_[i] << "'";
    if (i > 0) {
      // Byte order, as `LC_ALL=C sort` gives; strictly increasing means no duplicates.
      EXPECT_LT(list_[i - 1], list_[i]) << "line " << i + 1;
    }
  }
}

TEST_F(CapiExportsTest, HeaderDeclaresExactlyTheListedExports) {
  ASSERT_TRUE(header_.hasCBlock);
  // The streamed text is evaluated only when the expectation fails, so front() is not called on an
  // empty vector.
  EXPECT_TRUE(header_.duplicates.empty()) << "declared twice: " << header_.duplicates.front();
  auto names = headerNames();
  // Comparing in both directions makes a failure name the odd entries and say which side lacks
  // them.
  EXPECT_EQ(minus(listSet_, names), std::vector<std::string>{}) << "listed but not declared";
  EXPECT_EQ(minus(names, listSet_), std::vector<std::string>{}) << "declared but not listed";
}

TEST_F(CapiExportsTest, EveryDeclarationIsExportedWithCLinkage) {
  ASSERT_TRUE(header_.hasCBlock) << "the header has no extern \"C\" block";
  for (const auto& [name, f] : header_.functions) {
    EXPECT_TRUE(f.exported) << name << " lacks QVO_EXPORT";
  }
  // Nothing is declared outside the extern "C" block.
  EXPECT_EQ(header_.outside.find("qvo_"), std::string::npos)
      << "declaration outside extern \"C\": "
      << header_.outside.substr(header_.outside.find("qvo_"), 60);
}

TEST_F(CapiExportsTest, VersionScriptExportsExactlyTheListAndHidesTheRest) {
  std::string script = readFile(QVO_TEST_VERSION_SCRIPT);
  size_t global = script.find("global:");
  size_t local = script.find("local:");
  ASSERT_NE(global, std::string::npos);
  ASSERT_NE(local, std::string::npos);
  ASSERT_LT(global, local);
  // 7 is the length of "global:", so this is the text between the two labels.
  std::string globals = script.substr(global + 7, local - global - 7);
  // The C++ exports stand in an extern "C++" block of their own, one class or function per
  // line of their list.
  size_t cxxBlock = globals.find("extern \"C++\" {");
  ASSERT_NE(cxxBlock, std::string::npos);
  size_t cxxEnd = globals.find("};", cxxBlock);
  ASSERT_NE(cxxEnd, std::string::npos);
  std::string cxx = globals.substr(cxxBlock, cxxEnd + 2 - cxxBlock);
  // Cutting the block out, with its closing "};", leaves only the C names for the token loop
  // further down.
  globals.erase(cxxBlock, cxxEnd + 2 - cxxBlock);
  for (const std::string& entry : splitLines(readFile(QVO_TEST_EXPORTS_CXX_LIST))) {
    // Takes the second word of the entry: "class A::B inline" gives "A::B inline" here and "A::B"
    // after the next line. Without a second space the name is kept whole.
    std::string name = entry.substr(entry.find(' ') + 1);
    name = name.substr(0, name.find(' '));  // without a trailing " inline"
    // The C++ interface is classes only: a free function of the library could clash with one of
    // the host's own.
    EXPECT_EQ(entry.rfind("class ", 0), 0u) << entry;
    // The indentation and line break are part of the match, so a longer name that merely ends in
    // this one does not satisfy it.
    EXPECT_NE(cxx.find("      " + name + "::*;\n"), std::string::npos) << entry;
    EXPECT_NE(cxx.find("\"typeinfo for " + name + "\";"), std::string::npos) << entry;
  }
  // Every pattern of the C++ block is a member, vtable or typeinfo of a listed class.
  std::istringstream patterns(cxx.substr(cxx.find('{') + 1));
  for (std::string line; std::getline(patterns, line);) {
    // Skips lines made up only of spaces, braces and semicolons, such as the rest of the opening
    // line and the closing "};".
    if (line.find_first_not_of(" };") == std::string::npos) continue;
    EXPECT_TRUE(line.find("::*;") != std::string::npos || line.find("\"vtable for ") != std::string::npos ||
                line.find("\"typeinfo ") != std::string::npos)
        << line;
  }
  std::set<std::string> exported;
  std::istringstream in(globals);
  std::string token;
  while (in >> token) {
    // Each token must be one name followed directly by its semicolon. Extraction with >> never
    // yields an empty token, so back() is valid.
    ASSERT_EQ(token.back(), ';') << token;
    token.pop_back();
    EXPECT_TRUE(isExportName(token)) << token;
    exported.insert(token);
  }
  EXPECT_EQ(exported, listSet_);
  // 6 is the length of "local:". With white space removed, only the catch-all pattern and the
  // closing brace may remain, so a further section or pattern fails the test.
  std::string rest = script.substr(local + 6);
  rest.erase(std::remove_if(rest.begin(), rest.end(), ::isspace), rest.end());
  EXPECT_EQ(rest, "*;};");
}

// A host must be able to release every handle it is handed, by a return value or a callback.
TEST_F(CapiExportsTest, EveryHandleKindTheHostReceivesHasARelease) {
  // With no handle types found the loops below would have nothing to check and the test would pass
  // without proving anything.
  ASSERT_FALSE(header_.handleTypes.empty());
  std::set<std::string> received;
  for (const auto& [name, f] : header_.functions) {
    if (header_.handleTypes.count(f.returnType)) received.insert(f.returnType);
  }
  for (const auto& [cb, value] : header_.callbackValue) {
    if (header_.handleTypes.count(value)) received.insert(value);
  }
  std::map<std::string, std::string> releases;  // handle type -> release function
  for (const auto& [name, f] : header_.functions) {
    // A release is recognised by its shape: the qvo_free prefix, no result and one parameter.
    // qvo_free itself matches too, but is filed under "void*", which is not a handle type name, so
    // it cannot stand in for a missing release.
    if (name.rfind("qvo_free", 0) == 0 && f.returnType == "void" && f.paramTypes.size() == 1) {
      releases[f.paramTypes[0]] = name;
    }
  }
  for (const auto& type : received) {
    EXPECT_TRUE(releases.count(type)) << "no release function for " << type;
  }
  // Heap texts are released with qvo_free, which takes any pointer.
  ASSERT_TRUE(header_.functions.count("qvo_free"));
  EXPECT_EQ(header_.functions.at("qvo_free").paramTypes, std::vector<std::string>{"void*"});
}

// Every completion-callback kind has a setter and a getter on the options record.
TEST_F(CapiExportsTest, EveryCallbackKindCanBeSetAndRead) {
  // The count is fixed on purpose of the check: a callback typedef that the parser overlooked, or
  // one added to the header, changes it and has to be accounted for here.
  EXPECT_EQ(header_.callbackValue.size(), 25u);
  for (const auto& [cb, value] : header_.callbackValue) {
    EXPECT_NE(value, "?") << cb << " does not take (context, result, callback context)";
    int setters = 0, getters = 0;
    // Setters and getters are matched by signature and prefix, not by full name. Exactly one of
    // each is required, so two setters taking the same callback type fail as well.
    for (const auto& [name, f] : header_.functions) {
      if (f.returnType == "void" &&
          f.paramTypes == std::vector<std::string>{"qvo_options_t", cb} &&
          name.rfind("qvo_set", 0) == 0) {
        ++setters;
      }
      if (f.returnType == cb && f.paramTypes == std::vector<std::string>{"qvo_options_t"} &&
          name.rfind("qvo_get", 0) == 0) {
        ++getters;
      }
    }
    EXPECT_EQ(setters, 1) << cb;
    EXPECT_EQ(getters, 1) << cb;
  }
}

// The parser itself, on a small fixture, so a parsing slip cannot hide a bad header.
TEST(CapiHeaderParserTest, ReadsDeclarationsTypedefsAndTheCBlock) {
  // Puts the awkward spellings together: both comment styles, a typedef outside the block, an enum
  // with commas, declarations broken across lines, a star next to the name and a function without
  // the export macro.
  const std::string fixture =
      "/* c */\n#define QVO_EXPORT x\ntypedef int outside_t;\n"
      "#ifdef __cplusplus\nextern \"C\" {\n#endif\n"
      "typedef void* qvo_a_t; // handle\n"
      "enum { QVO_X = 1, QVO_Y = 2 };\n"
      "typedef void (*qvo_a_callback_t)(qvo_handle_ctx_t ctx, qvo_a_t result,\n void* c);\n"
      "QVO_EXPORT qvo_a_t\nqvo_makeA(const char *path, int64_t n);\n"
      "bool qvo_hidden(void);\n"
      "QVO_EXPORT void qvo_freeA(qvo_a_t a);\n"
      "#ifdef __cplusplus\n}\n#endif\n";
  Header h = parseHeader(fixture);
  ASSERT_TRUE(h.hasCBlock);
  EXPECT_EQ(h.handleTypes, std::set<std::string>{"qvo_a_t"});
  EXPECT_EQ(h.callbackValue.at("qvo_a_callback_t"), "qvo_a_t");
  // The three are qvo_makeA, qvo_hidden and qvo_freeA; the enum and the typedefs must not be
  // counted as functions.
  ASSERT_EQ(h.functions.size(), 3u);
  const Function& make = h.functions.at("qvo_makeA");
  EXPECT_TRUE(make.exported);
  EXPECT_EQ(make.returnType, "qvo_a_t");
  EXPECT_EQ(make.paramTypes, (std::vector<std::string>{"const char*", "int64_t"}));
  EXPECT_FALSE(h.functions.at("qvo_hidden").exported);
  EXPECT_TRUE(h.functions.at("qvo_hidden").paramTypes.empty());
  // outside_t does remain in the outside text, but it lacks the prefix, and the macro definition
  // was removed with the other directives.
  EXPECT_EQ(h.outside.find("qvo_"), std::string::npos);

  // The same kind of declaration without the extern "C" wrapper must be reported as having no
  // block.
  Header noBlock = parseHeader("QVO_EXPORT void qvo_f(void);\n");
  EXPECT_FALSE(noBlock.hasCBlock);
}

}  // namespace
