// The fake object store: state in memory, one handler for every request.
#include "testing/fake_object_store.h"

#include "object_text.h"
#include "testing/fake_body_pool.h"
#include "testing/object_checksums.h"

#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <variant>

namespace qvo::testing {
namespace {

using object_text::lower;
using object_text::startsWith;
using object_text::trim;

// Escapes character by character in one pass, so an ampersand written as part of an entity is not
// escaped a second time. For example "a<b&c" becomes "a&lt;b&amp;c". Keys, messages and other free
// text go through here before being placed in a reply document.
std::string xmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Reverses xmlEscape in one pass over the input and does not look again at what it has written.
// "&amp;lt;" therefore gives "&lt;": the first entity yields "&", the index jumps to its
// semicolon, and the remaining "lt;" is copied as plain text.
std::string xmlUnescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out.push_back(s[i]);
      continue;
    }
    std::size_t semi = s.find(';', i);
    // An ampersand with no semicolon anywhere after it is kept as an ordinary character, and the
    // scan goes on with the next one.
    if (semi == std::string_view::npos) {
      out.push_back('&');
      continue;
    }
    std::string_view ent = s.substr(i + 1, semi - i - 1);
    if (ent == "amp") out += '&';
    else if (ent == "lt") out += '<';
    else if (ent == "gt") out += '>';
    else if (ent == "quot") out += '"';
    else if (ent == "apos") out += '\'';
    else if (!ent.empty() && ent[0] == '#') {
      // Numeric references come in two forms: "&#x41;" is read in base 16 from the third character
      // of the entity, "&#65;" in base 10 from the second. Both give the letter A.
      unsigned long code = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X')
                               ? std::stoul(std::string(ent.substr(2)), nullptr, 16)
                               : std::stoul(std::string(ent.substr(1)));
      if (code < 0x80) {
        out.push_back(static_cast<char>(code));
      } else if (code < 0x800) {
        // Code points are written as UTF-8. For "&#233;" the code is 0xE9, which needs two bytes:
        // 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9.
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
      } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
      }
    } else {
      // An entity name not known here is passed through unchanged, with its ampersand and
      // semicolon.
      out.append(s.substr(i, semi - i + 1));
    }
    // Leaves the index on the semicolon; the loop's own increment then steps past the entity.
    i = semi;
  }
  return out;
}

// The inner texts of every <name>...</name> in `xml`, in order (no nesting of the same name).
std::vector<std::string> elements(std::string_view xml, std::string_view name) {
  std::vector<std::string> out;
  // The opening text leaves out the closing ">" so that a tag with attributes is found as well.
  std::string open = "<" + std::string(name), close = "</" + std::string(name) + ">";
  std::size_t pos = 0;
  while ((pos = xml.find(open, pos)) != std::string_view::npos) {
    std::size_t after = pos + open.size();
    // The name must end right here, otherwise a longer name has merely begun the same way. Looking
    // for "Part" in "<PartNumber>" finds 'N' after "<Part" and moves on, which is what lets "Part"
    // and "PartNumber" be told apart in a completion body.
    if (after >= xml.size() || (xml[after] != '>' && xml[after] != ' ')) {
      pos = after;
      continue;
    }
    std::size_t gt = xml.find('>', after);
    if (gt == std::string_view::npos) break;
    if (xml[gt - 1] == '/') {  // <name/>
      // An empty-element tag counts as an occurrence with empty text, so a caller that only asks
      // whether the element is there sees it.
      out.emplace_back();
      pos = gt + 1;
      continue;
    }
    std::size_t end = xml.find(close, gt + 1);
    // A tag left open ends the search; what was collected before it is still returned.
    if (end == std::string_view::npos) break;
    // The inner text is stored as it stands in the document, entities included, because it may
    // hold further elements to be searched. Unescaping here would turn escaped text into markup;
    // element() does it for leaf values.
    out.emplace_back(xml.substr(gt + 1, end - gt - 1));
    pos = end + close.size();
  }
  return out;
}

// Takes the first occurrence and unescapes it, so it is meant for leaf values. An absent element
// gives nullopt while an empty one gives an empty string, and callers choose their own default
// with value_or.
std::optional<std::string> element(std::string_view xml, std::string_view name) {
  auto all = elements(xml, name);
  if (all.empty()) return std::nullopt;
  return xmlUnescape(all.front());
}

// Formats seconds since the epoch in UTC as HTTP headers want it; 0 gives "Thu, 01 Jan 1970
// 00:00:00 GMT". parseHttpDate reads the same form back.
std::string httpDate(std::int64_t t) {
  char buf[64];
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  ::gmtime_r(&tt, &tm);
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// The form used inside XML replies. Times are kept in whole seconds, so the milliseconds are a
// constant ".000".
std::string isoDate(std::int64_t t) {
  char buf[64];
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  ::gmtime_r(&tt, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &tm);
  return buf;
}

// Reads up to the seconds and ignores what follows, such as " GMT"; timegm then takes the fields
// as UTC whatever the local zone. Text of another shape gives nullopt, on which uploadPart skips
// the condition that carried the date.
std::optional<std::int64_t> parseHttpDate(const std::string& text) {
  std::tm tm{};
  if (::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S", &tm) == nullptr) return std::nullopt;
  return static_cast<std::int64_t>(::timegm(&tm));
}

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The text is twice as long as the count asked for: 8 bytes give the 16 digits that begin a
// request id, 16 bytes give a 32-digit upload id.
std::string randomHex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
  return toHex(raw);
}

// Expects hexadecimal digits and does not check them. OR with 0x20 folds upper case to lower, so
// "4A" gives 4 and 10, joined as 0x4A. An odd last digit would be dropped, since the output length
// is half the input's.
std::string hexDecode(std::string_view hex) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
  return out;
}

// A declared checksum taken by the HTTP server as a body arrives.
class ChecksumWhileReceived final : public FakeBodyDigest {
 public:
  explicit ChecksumWhileReceived(ChecksumAlgorithm algorithm) : sum_(algorithm) {}
  void update(const char* data, std::size_t size) override { sum_.update(data, size); }
  std::string finish() override { return sum_.digest(); }

 private:
  BodyChecksum sum_;
};

// Strips the quotes only when both are present, so an ETag compares equal whether a client sends
// it quoted or bare. The size test keeps a lone quote character from being taken for both ends.
std::string unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

// Decodes an aws-chunked body in place: "<hex>[;ext]\r\n<data>\r\n" ... "0[;ext]\r\n" trailers
// "\r\n". The chunks' data is moved down over the framing, leaving `body` the payload; answers the
// trailing headers after the last chunk (names lowercase, values trimmed), nullopt when malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> decodeAwsChunked(std::string& body) {
  // A small trace: in "3\r\nabc\r\n0\r\n\r\n" the size line ends at 1, the data starts at 3 and is
  // moved to offset 0, the next size line starts at 8 and reads zero, and the empty line after it
  // ends the trailers. The body is then cut to 3 bytes.
  std::vector<std::pair<std::string, std::string>> trailers;
  std::size_t pos = 0;
  std::size_t kept = 0;
  for (;;) {
    std::size_t eol = body.find("\r\n", pos);
    if (eol == std::string::npos) return std::nullopt;
    std::string_view line(body.data() + pos, eol - pos);
    // Drops the chunk extension, such as a signature, from the size line. Without a semicolon find
    // gives npos, and substr keeps the whole line.
    line = line.substr(0, line.find(';'));
    std::size_t size = 0;
    // At most 15 hexadecimal digits keep the size below 2^60, so the multiplication below and the
    // later sum of position and size cannot overflow.
    if (line.empty() || line.size() > 15) return std::nullopt;
    for (char c : line) {
      // Gives the value of a digit in either case, or -1 for another character. "1a" is built up
      // as 1, then 1 * 16 + 10 = 26.
      int digit = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
      if (digit < 0) return std::nullopt;
      size = size * 16 + static_cast<std::size_t>(digit);
    }
    pos = eol + 2;
    if (size == 0) break;
    // The size is compared with what is left by subtraction, which cannot wrap because the
    // position is at most the body's length here. The data must also be followed by its own line
    // end, so a size that disagrees with the data is caught at once.
    if (size > body.size() - pos || body.compare(pos + size, 2, "\r\n") != 0) return std::nullopt;
    // Source and destination may overlap, since the payload moves down by only the framing passed
    // so far; memcpy would not be allowed here.
    std::memmove(body.data() + kept, body.data() + pos, size);
    kept += size;
    pos += size + 2;
  }
  // Trailing headers, "name:value\r\n" each, up to an empty line or the end.
  while (pos < body.size()) {
    std::size_t eol = body.find("\r\n", pos);
    if (eol == std::string::npos) eol = body.size();
    std::string_view line(body.data() + pos, eol - pos);
    // May point beyond the end when the last trailer has no line end; the loop condition then
    // stops.
    pos = eol + 2;
    if (line.empty()) break;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // Names are lowered because verifyChecksum looks the trailer up by its lower-case name.
    trailers.emplace_back(lower(trim(line.substr(0, colon))), trim(line.substr(colon + 1)));
  }
  // The length is cut only on success. When nullopt was returned earlier, chunks may already have
  // been moved, so the body must not be used after a failure.
  body.resize(kept);
  return trailers;
}

// CRC-64/XZ of A followed by B from the CRCs of A and B and B's length (GF(2) matrix powers of the
// one-zero-bit operator, as zlib combines its CRC-32).
std::uint64_t gf2Times(const std::uint64_t* matrix, std::uint64_t vector) {
  // Multiplies a 64 by 64 bit matrix with a vector over GF(2). Entry i of the matrix is the image
  // of bit i, and addition is XOR, so the result is the XOR of the entries whose bit is set. The
  // loop ends as soon as no set bits remain.
  std::uint64_t sum = 0;
  for (int i = 0; vector != 0; vector >>= 1, ++i)
    if (vector & 1) sum ^= matrix[i];
  return sum;
}

// Applies the matrix to its own columns, which gives the operator for twice as many zero bits. The
// result is written while the source is still being read, so the two arrays must be distinct;
// crc64Combine keeps two and alternates between them.
void gf2Square(std::uint64_t* square, const std::uint64_t* matrix) {
  for (int n = 0; n < 64; ++n) square[n] = gf2Times(matrix, matrix[n]);
}

std::uint64_t crc64Combine(std::uint64_t crcA, std::uint64_t crcB, std::uint64_t lengthB) {
  // Nothing appended leaves the first CRC as it is; the loop below relies on at least one set bit
  // in the length.
  if (lengthB == 0) return crcA;
  std::uint64_t even[64], odd[64];
  odd[0] = 0xC96C5795D7870F42ull;  // one zero bit
  // In the reflected register a zero bit shifts everything right by one: bit n moves to n - 1, and
  // bit 0, which falls out, is replaced by the constant set above.
  for (int n = 1; n < 64; ++n) odd[n] = std::uint64_t{1} << (n - 1);
  gf2Square(even, odd);  // two zero bits
  gf2Square(odd, even);  // four
  for (;;) {             // then one zero byte, two, four, ... as lengthB's bits ask
    gf2Square(even, odd);
    // Advances the first CRC over as many zero bytes as this bit of the length stands for. For a
    // length of 3 the one-byte operator is applied here and the two-byte one below, three bytes in
    // all, after which the length is zero and the loop ends.
    if (lengthB & 1) crcA = gf2Times(even, crcA);
    lengthB >>= 1;
    if (lengthB == 0) break;
    gf2Square(odd, even);
    if (lengthB & 1) crcA = gf2Times(odd, crcA);
    lengthB >>= 1;
    if (lengthB == 0) break;
  }
  // The first CRC now stands for A followed by as many zero bytes as B has; since the CRC is
  // linear, XOR with B's own CRC gives that of the joined bytes.
  return crcA ^ crcB;
}

// Reads that went over all of an object's bytes (joins and digests), in this process.
std::atomic<std::uint64_t> gWholeObjectPasses{0};

// An object's bytes. A completed multipart upload keeps its parts and joins them only when the
// bytes are asked for whole (a copy, an append, direct access), never for a read, so that neither
// completing nor reading copies anything; copies of a version share the join. Used with the
// store's lock held, as every version is.
class ObjectData {
 public:
  // Has no state at all: the size is 0, whole() gives a null pointer and serve() leaves the
  // response untouched.
  ObjectData() = default;
  ObjectData(std::shared_ptr<const std::string> whole)  // NOLINT: a whole object converts
      : state_(std::make_shared<State>()), size_(whole ? whole->size() : 0) {
    state_->whole = std::move(whole);
  }
  // Shares the parts and adds up their sizes once, so that the size can be told without a join. No
  // pointer in the list may be null.
  static ObjectData ofParts(std::vector<std::shared_ptr<const std::string>> parts) {
    ObjectData d;
    d.state_ = std::make_shared<State>();
    for (const auto& p : parts) d.size_ += p->size();
    d.state_->parts = std::move(parts);
    return d;
  }
  std::uint64_t size() const { return size_; }
  const std::shared_ptr<const std::string>& whole() const {
    // A static null pointer, so that a reference can be returned for an object without state.
    static const std::shared_ptr<const std::string> none;
    if (!state_) return none;
    if (!state_->whole) {
      // Counted only when a join really happens; an object already whole is returned without
      // touching the counter.
      gWholeObjectPasses.fetch_add(1, std::memory_order_relaxed);
      std::string all = takeBodyBuffer(size_);
      std::size_t at = 0;
      for (const auto& p : state_->parts) {
        std::memcpy(all.data() + at, p->data(), p->size());
        at += p->size();
      }
      // The result is kept in the shared state, so copies of this ObjectData made before or after
      // see it too and do not join again.
      state_->whole = keepBody(std::move(all));
      // Drops this object's hold on the parts so the bytes are not kept twice. A response already
      // given some of them holds its own shared pointers and is not disturbed.
      state_->parts.clear();
    }
    return state_->whole;
  }
  // Makes `r` serve the bytes [offset, offset + length) from the stored buffers, copying nothing:
  // the whole object's buffer, or the parts that hold the range.
  void serve(FakeHttpResponse& r, std::uint64_t offset, std::uint64_t length) const {
    if (!state_) return;
    r.sharedLength = length;
    // Once joined, the single buffer is used and the offset counts from its start.
    if (state_->whole) {
      r.sharedBody = state_->whole;
      r.sharedOffset = offset;
      return;
    }
    std::uint64_t start = 0;
    for (const auto& part : state_->parts) {
      const std::uint64_t end = start + part->size();
      // Half-open ranges overlap when each begins before the other ends. With three parts of 5
      // bytes and a request for 7 bytes from offset 4, the range is [4, 11) and all three parts
      // are taken.
      if (end > offset && start < offset + length) {
        // The offset is relative to the first part taken, and the length set above tells where to
        // stop. In the example with parts of 5 bytes it is 4; a range starting at 12 would give 12
        // - 10 = 2.
        if (r.sharedPieces.empty()) r.sharedOffset = offset - start;
        r.sharedPieces.push_back(part);
      }
      start = end;
    }
  }
  // The bytes [offset, offset + length) (inside the object): a view of the whole object's buffer
  // or of the part that holds them all, else a copy of them taken from the parts (which are not
  // joined).
  std::pair<std::shared_ptr<const std::string>, std::string_view> range(std::uint64_t offset,
                                                                        std::uint64_t length) const {
    // The returned pointer owns the memory the view looks into, so a caller may read the view
    // after the store's lock is released as long as it keeps the pair.
    if (!state_) return {std::make_shared<const std::string>(), {}};
    if (state_->whole) return {state_->whole, std::string_view(*state_->whole).substr(offset, length)};
    std::string out(length, '\0');
    std::uint64_t start = 0;
    for (const auto& part : state_->parts) {
      const std::uint64_t end = start + part->size();
      // The range lies inside one part, so a view of that part is returned and the buffer prepared
      // above is dropped.
      if (start <= offset && offset + length <= end) return {part, std::string_view(*part).substr(offset - start, length)};
      const std::uint64_t from = std::max(start, offset);
      const std::uint64_t to = std::min(end, offset + length);
      // Copies the piece this part contributes. With parts of 5 bytes and 4 bytes asked from
      // offset 3, the first part fills output bytes 0 and 1 from its positions 3 and 4, and the
      // second fills 2 and 3 from its positions 0 and 1.
      if (from < to) std::memcpy(out.data() + (from - offset), part->data() + (from - start), to - from);
      start = end;
    }
    auto copy = std::make_shared<const std::string>(std::move(out));
    return {copy, std::string_view(*copy)};
  }
  // Base64 of the MD5 of the bytes: the one received with them, or taken on first use and kept.
  const std::string& md5() const {
    static const std::string none;
    if (!state_) return none;
    // An object kept in parts and asked for its digest is joined first through whole(), so this is
    // costly for a multipart upload. The result lands in the shared state and serves the copies as
    // well.
    if (!state_->md5) {
      gWholeObjectPasses.fetch_add(1, std::memory_order_relaxed);
      state_->md5 = md5Base64(*whole());
    }
    return *state_->md5;
  }
  // The raw MD5 of the bytes, known when they arrived.
  void setMd5(const std::string& raw) {
    // A value that is not 16 bytes long is ignored, which leaves the digest to be computed on
    // first use.
    if (state_ && raw.size() == 16) state_->md5 = base64Encode(raw);
  }
  // This operator and the two below all go through whole(), so using the object as if it were a
  // string joins its parts. Code that must not copy uses size(), serve() or range() instead.
  const std::string& operator*() const { return *whole(); }
  const std::string* operator->() const { return whole().get(); }
  operator const std::shared_ptr<const std::string>&() const { return whole(); }  // NOLINT

 private:
  // Either the single buffer is set and the parts are empty, or the parts hold the bytes until
  // whole() joins them. The digest does not depend on which of the two holds.
  struct State {
    std::shared_ptr<const std::string> whole;
    std::vector<std::shared_ptr<const std::string>> parts;
    std::optional<std::string> md5;
  };
  // Shared between copies of an object, so a join or a digest made through one copy benefits the
  // others. New content must come as a new ObjectData and not as a change to this state.
  std::shared_ptr<State> state_;
  // Kept beside the shared state, so the length is known without looking at the parts.
  std::uint64_t size_ = 0;
};

// One uploaded part of a multipart upload. It stays in its Upload until complete() takes over the
// bytes, or abort() drops them.
struct Part {
  // Shared so that a completed object can adopt the buffer, and so that a part copied from a whole
  // object can use that object's buffer.
  std::shared_ptr<const std::string> data;
  std::uint64_t crc = 0;  // CRC-64 of data, kept in the vendor dialect only
  // The hexadecimal MD5 of the bytes. complete() compares it with what the client names and turns
  // it back into raw bytes for the object's own ETag.
  std::string etag;  // without quotes
  std::int64_t lastModified = 0;
};

// One version of one key, including delete markers and symbolic links. Copying a Version is cheap,
// because its ObjectData shares the bytes; the copy operations rely on that.
struct Version {
  // Given by store(): a fresh id in a versioned bucket, the text "null" otherwise.
  std::string versionId;
  ObjectData data;
  std::string etag;  // without quotes
  std::int64_t lastModified = 0;
  std::map<std::string, std::string> meta;  // lower-cased user-metadata headers
  std::string contentType;
  std::string storageClass;  // empty: standard
  // The vendor dialect reports it in headers and listings. The values set in this code are Normal,
  // Multipart, Appendable and Symlink; append() accepts only Appendable, and Content-MD5 is told
  // only for Normal.
  std::string objectType = "Normal";
  // When the newest version of a key has this set, latest() answers as if the key did not exist,
  // while the older versions stay readable by their ids.
  bool deleteMarker = false;
  std::uint64_t crc = 0;
  std::string tagging;  // "k=v&k2=v2"
  std::string symlinkTarget;  // set for symbolic links
  int restoreState = 0;       // archived objects: 0 not restored, 1 restoring, 2 restored
  std::string restoreRequest;  // "Days=3 Tier=Bulk" of the request that started the restore
  // In seconds since the epoch. Set by finishRestore and shown by restoreText once the state is 2.
  std::int64_t restoreExpiry = 0;
};

// Compares exactly, including case, against the archive classes of both dialects. An empty class
// counts as standard and gives false.
bool archivedClass(const std::string& storageClass) {
  static const char* names[] = {"Archive", "ColdArchive", "DeepColdArchive", "GLACIER", "DEEP_ARCHIVE"};
  for (const char* n : names)
    if (storageClass == n) return true;
  return false;
}

// A multipart upload in progress. What initiate() read from the headers is kept here and given to
// the object by complete(), since the completing request does not supply it.
struct Upload {
  std::string key, uploadId;
  std::int64_t initiated = 0;
  std::string storageClass, contentType, tagging;
  std::map<std::string, std::string> meta;
  // Keyed by part number: sending a number again replaces the earlier part, and iteration gives
  // listParts its ascending order.
  std::map<int, Part> parts;
};

struct Bucket {
  // When false, store() keeps a single version per key and a delete removes the key; when true,
  // writes append and a delete adds a marker.
  bool versioned = false;
  std::int64_t created = 0;
  std::map<std::string, std::vector<Version>> keys;  // newest version last
  std::map<std::string, Upload> uploads;             // by upload id
  // Consulted by deleteMultiple alone; a single DELETE of the same key goes through as usual.
  std::map<std::string, std::string> failDeletes;    // key -> code
  std::map<std::string, std::string> failCopies;     // batch-copy source key -> error status
  std::set<std::string> skipDeletes;                 // delete-multiple leaves these, silently
  bool archiveDirectRead = false;
  // Listing faults: entries named beside the page (see addStrayListingEntry), and common prefixes
  // at or before the marker named again (see setRepeatPrefixesAtMarker).
  struct Stray {
    std::string prefix, entry;
    bool asPrefix = false;
    // Listings of this prefix that still name the entry. listObjects counts it down and removes
    // the entry at zero.
    std::size_t remaining = 0;
  };
  std::vector<Stray> strays;
  bool repeatPrefixesAtMarker = false;
};

// A change to be made to successful responses whose method and path prefix match; the method "*"
// fits any. finish() in handle() applies the first one that still has uses left.
struct Rewrite {
  std::string method, prefix;
  std::function<void(FakeHttpResponse&)> fn;
  std::size_t remaining;
};

// An error to answer in place of handling a matching operation. The name is the one classify()
// gives, the bucket must be equal, and the key is matched by operationNames.
struct OperationFault {
  std::string name, bucket, key, code;
  int status = 0;
  std::size_t remaining = 0;
};

// Another client's write of `data` at `key`, just before the next matching request is handled.
struct RacingWrite {
  std::string name, bucket, key, data;
  // Set when the write has been made, so a used entry stays in the list but is passed over.
  bool done = false;
};

// Whether an operation names `key`: the object key, a listing's prefix, a key of a delete-multiple
// body; an empty `key` names any.
bool operationNames(const ObjectOperation& op, const std::string& key) {
  if (key.empty() || key == op.key) return true;
  // For a listing the key is compared with the whole prefix asked for, so a fault on "a/" does not
  // touch a listing of "a/b/".
  if (startsWith(op.name, "List") && op.params.count("prefix") && op.params.at("prefix") == key) return true;
  return std::find(op.keys.begin(), op.keys.end(), key) != op.keys.end();
}

// A plain object as written by a client, without metadata.
Version plainVersion(std::string data) {
  Version v;
  // Both digests are taken before the data is moved into its shared buffer; the order of these
  // lines matters.
  const std::string md5 = md5Raw(data);
  v.etag = toHex(md5);
  v.crc = crc64(data);
  v.data = keepBody(std::move(data));
  v.data.setMd5(md5);
  v.lastModified = nowSeconds();
  return v;
}

// One listing entry: a key (with its version for version listings) or a common prefix.
struct Entry {
  std::string key;
  // Points into the bucket's version list, or to the static stray object, so it holds good only
  // while the store's lock is held and the list is unchanged. Null for a common prefix.
  const Version* version = nullptr;
  bool isPrefix = false;
  // Whether this is the newest version of its key; shown as IsLatest in version listings.
  bool latest = false;
};

}  // namespace

// The state behind the public class. `mu` guards buckets, credentials, rewrites, faults and racing
// writes, and is held while a request is routed. `opsMu` guards the log alone and may be taken
// with `mu` held, so the reverse order must not be used. `tokenCheckMu` is released before the
// check is called. The counters are atomic and need no lock.
struct FakeObjectStore::Impl {
  Options options;
  std::unique_ptr<FakeHttpServer> server;
  mutable std::mutex mu;
  // Holds the buckets by name. Code that must not create one uses find, since operator[] adds an
  // empty, unversioned bucket.
  std::map<std::string, Bucket> buckets;
  std::map<std::string, ObjectCredential> credentials;
  std::vector<Rewrite> rewrites;
  std::vector<OperationFault> operationFaults;  // guarded by mu
  std::vector<RacingWrite> racingWrites;        // guarded by mu
  std::mutex tokenCheckMu;
  BlockTokenCheck tokenCheck;                   // guarded by tokenCheckMu
  mutable std::mutex opsMu;
  std::vector<ObjectOperation> operations;      // guarded by opsMu
  // The log's limit; on reaching it, half of this number of oldest entries is removed before the
  // next one is added.
  static constexpr std::size_t kMaxOperations = 200000;
  std::atomic<std::uint64_t> requestCounter{0};
  std::atomic<std::uint64_t> versionCounter{0};
  // Part uploads being handled at once, the most seen, and the wait before each is handled.
  std::atomic<int> partsInFlight{0};
  std::atomic<int> maxPartsInFlight{0};
  std::atomic<std::int64_t> partDelayMs{0};
  // Object GETs being handled at once, the most seen, and the wait before each is handled.
  std::atomic<int> getsInFlight{0};
  std::atomic<std::uint64_t> listingVisits{0};
  std::atomic<int> maxGetsInFlight{0};
  std::atomic<std::int64_t> getDelayMs{0};
  // Largest page a listing or part listing answers, whatever max-keys or max-parts ask.
  std::atomic<std::uint64_t> listPageCap{1000};

  bool vos() const { return options.dialect == ObjectDialect::kVos; }
  // The prefix of the dialect's own headers. Header names shared by both dialects are built from
  // it, which is how most routes serve both with the same code.
  std::string p() const { return vos() ? "x-vos-" : "x-amz-"; }

  // Ids are zero-padded to 16 digits, so they compare as text in the order they were given. The
  // first is "v0000000000000001", since the counter is raised before use.
  std::string newVersionId() {
    char buf[40];
    std::snprintf(buf, sizeof buf, "v%016llu", static_cast<unsigned long long>(++versionCounter));
    return buf;
  }

  FakeHttpResponse handle(const FakeHttpRequest& req);
  ObjectOperation classify(const FakeHttpRequest& req, const std::string& bucket, const std::string& key) const;
  // With `mu` held: the error answer of a matching operation fault, consuming it.
  std::optional<FakeHttpResponse> operationFault(const FakeHttpRequest& req, const ObjectOperation& op);
  // With `mu` held: stores the racing writes waiting for this operation, each once.
  void writeRacing(Bucket& b, const ObjectOperation& op);
  FakeHttpResponse error(const FakeHttpRequest& req, int status, const std::string& code,
                         const std::string& message, const std::string& resource = {},
                         const std::vector<std::pair<std::string, std::string>>& extra = {}) const;
  std::string errorDocument(const std::string& code, const std::string& message,
                            const std::string& resource, const std::string& requestId,
                            const std::vector<std::pair<std::string, std::string>>& extra) const;
  FakeHttpResponse xml(int status, const std::string& body) const {
    auto r = FakeHttpResponse::text(status, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + body,
                                    "application/xml");
    return r;
  }
  void objectHeaders(FakeHttpResponse& r, const Bucket& b, const Version& v) const;
  static std::string restoreText(const Version& v) {
    // State 1 is a restore under way; other states are written as finished with their expiry.
    // Callers leave the text out for state 0, so this method is not asked about it.
    if (v.restoreState == 1) return "ongoing-request=\"true\"";
    return "ongoing-request=\"false\", expiry-date=\"" + httpDate(v.restoreExpiry) + "\"";
  }

  // Routes; called with `mu` held.
  // `bodyMd5` is the raw MD5 of `body`.
  // `bodyCrc` is its CRC-64 in the vendor dialect (0 in S3's).
  FakeHttpResponse putObject(const FakeHttpRequest& req, Bucket& b, const std::string& bucket,
                             const std::string& key, std::string body, const std::string& bodyMd5,
                             std::uint64_t bodyCrc);
  FakeHttpResponse getObject(const FakeHttpRequest& req, Bucket& b, const std::string& key, bool head);
  FakeHttpResponse copyObject(const FakeHttpRequest& req, Bucket& b, const std::string& key);
  FakeHttpResponse deleteObject(const FakeHttpRequest& req, Bucket& b, const std::string& key);
  FakeHttpResponse deleteMultiple(const FakeHttpRequest& req, Bucket& b);
  FakeHttpResponse initiate(const FakeHttpRequest& req, Bucket& b, const std::string& bucket,
                            const std::string& key);
  FakeHttpResponse uploadPart(const FakeHttpRequest& req, Bucket& b, const std::string& key,
                              std::string body, const std::string& bodyMd5, std::uint64_t bodyCrc, bool copy);
  FakeHttpResponse complete(const FakeHttpRequest& req, Bucket& b, const std::string& bucket,
                            const std::string& key);
  FakeHttpResponse abort(const FakeHttpRequest& req, Bucket& b);
  FakeHttpResponse listParts(const FakeHttpRequest& req, Bucket& b, const std::string& bucket,
                             const std::string& key);
  FakeHttpResponse listUploads(const FakeHttpRequest& req, Bucket& b, const std::string& bucket);
  FakeHttpResponse listObjects(const FakeHttpRequest& req, Bucket& b, const std::string& bucket,
                               int kind);
  FakeHttpResponse append(const FakeHttpRequest& req, Bucket& b, const std::string& key, std::string body,
                          const std::string& bodyMd5);
  FakeHttpResponse putSymlink(const FakeHttpRequest& req, Bucket& b, const std::string& key);
  FakeHttpResponse restore(const FakeHttpRequest& req, Bucket& b, const std::string& key);
  FakeHttpResponse batchCopy(const FakeHttpRequest& req, Bucket& b);
  FakeHttpResponse bucketInfo(const std::string& bucket, const Bucket& b);

  // The version a plain read sees. Null stands alike for an unknown key, an empty list and a key
  // whose newest version is a delete marker. The pointer looks into the version list, so storing
  // to or deleting that key may invalidate it.
  const Version* latest(const Bucket& b, const std::string& key) const {
    auto it = b.keys.find(key);
    if (it == b.keys.end() || it->second.empty() || it->second.back().deleteMarker) return nullptr;
    return &it->second.back();
  }
  const Version* latest(const std::string& bucket, const std::string& key) const {
    auto b = buckets.find(bucket);
    return b == buckets.end() ? nullptr : latest(b->second, key);
  }
  // The single place where a version is added. It assigns the version id, so callers read the
  // stored version back from the key's list when they need the id for their reply. In an
  // unversioned bucket the previous version is dropped.
  void store(Bucket& b, const std::string& key, Version v) {
    if (b.versioned) {
      v.versionId = newVersionId();
      b.keys[key].push_back(std::move(v));
    } else {
      v.versionId = "null";
      auto& list = b.keys[key];
      list.clear();
      list.push_back(std::move(v));
    }
  }
  // Keeps the full lower-case header name with its prefix, so objectHeaders can send the entries
  // back as they are. Where two headers differ only in case, the later one wins.
  std::map<std::string, std::string> userMeta(const FakeHttpRequest& req) const {
    std::map<std::string, std::string> meta;
    std::string prefix = p() + "meta-";
    for (const auto& h : req.headers.entries()) {
      std::string name = lower(h.name);
      if (startsWith(name, prefix)) meta[name] = h.value;
    }
    return meta;
  }
  // `bodyMd5`: the raw MD5 of the body received.
  std::optional<FakeHttpResponse> checkMd5(const FakeHttpRequest& req, const std::string& bodyMd5) {
    auto md5 = req.headers.get("Content-MD5");
    // Declaring no digest is no objection, and nullopt here means the request may go on.
    if (!md5) return std::nullopt;
    auto raw = base64Decode(*md5);
    // A value that does not decode to 16 bytes cannot be an MD5 and is told apart from a
    // well-formed digest that merely differs.
    if (!raw || raw->size() != 16)
      return error(req, 400, "InvalidDigest", "The Content-MD5 you specified is not valid.");
    if (*md5 != base64Encode(bodyMd5))
      return error(req, 400, "BadDigest", "The Content-MD5 you specified did not match what we received.");
    return std::nullopt;
  }
  // An object's or part's payload PUT in S3's dialect, which may declare an additional checksum.
  bool checksummedPut(const FakeHttpRequest& req) const {
    if (vos() || req.method != "PUT" || req.headers.has("x-amz-copy-source")) return false;
    // No query means an object; both parameters together mean a part. Other PUTs, such as one for
    // tags, carry no payload in this sense and are left out.
    return req.query.empty() || (req.hasQueryParam("partNumber") && req.hasQueryParam("uploadId"));
  }
  // The checksum the server digests as the body arrives: the one declared by a header for a body
  // sent as it is (not aws-chunked), but SHA-256, which the server takes anyway.
  std::optional<ChecksumAlgorithm> checksumAsReceived(const FakeHttpRequest& req) const {
    if (!checksummedPut(req) || isAwsChunked(req) || req.headers.has("x-amz-trailer")) return std::nullopt;
    std::optional<ChecksumAlgorithm> found;
    for (ChecksumAlgorithm a : kChecksumAlgorithms) {
      if (!req.headers.has("x-amz-checksum-" + std::string(checksumName(a)))) continue;
      // Two declared checksums give no digest on arrival, since declaredChecksum refuses such a
      // request later.
      if (found) return std::nullopt;
      found = a;
    }
    if (found == ChecksumAlgorithm::kSha256) return std::nullopt;
    return found;
  }
  static bool isAwsChunked(const FakeHttpRequest& req) {
    // Either sign is enough: the content encoding, or the marker sent in place of the payload
    // hash. The result decides whether handle() decodes the body and whether digests taken on
    // arrival can be used.
    return lower(req.headers.value("Content-Encoding")).find("aws-chunked") != std::string::npos ||
           startsWith(req.headers.value("x-amz-content-sha256"), "STREAMING-");
  }
  // The additional checksum a payload PUT declares: by a header, or by "x-amz-trailer" naming a
  // trailing header of the aws-chunked body. Refusals as S3 words them.
  struct DeclaredChecksum {
    ChecksumAlgorithm algorithm;
    bool trailer = false;
    std::string value;  // base64 of the big-endian digest (a trailer's is read after decoding)
  };
  std::variant<std::monostate, DeclaredChecksum, FakeHttpResponse> declaredChecksum(
      const FakeHttpRequest& req, bool awsChunked) const {
    // Collects every declaration first, from headers and from the trailer, so that more than one
    // can be refused whatever their mix.
    std::vector<DeclaredChecksum> declared;
    for (ChecksumAlgorithm a : kChecksumAlgorithms)
      if (auto v = req.headers.get("x-amz-checksum-" + std::string(checksumName(a))))
        declared.push_back({a, false, *v});
    // A trailer is accepted only when it names a known checksum and the body is aws-chunked, since
    // otherwise there would be no trailing headers to read it from.
    std::string trailer = lower(trim(req.headers.value("x-amz-trailer")));
    if (!trailer.empty()) {
      auto a = startsWith(trailer, "x-amz-checksum-")
                   ? checksumAlgorithmNamed(std::string_view(trailer).substr(15))
                   : std::nullopt;
      if (!a || !awsChunked)
        return error(req, 400, "InvalidRequest", "The value specified in the x-amz-trailer header is not supported");
      declared.push_back({*a, true, {}});
    }
    if (declared.size() > 1)
      return error(req, 400, "InvalidRequest",
                   "Expecting a single x-amz-checksum- header. Multiple checksum Types are not allowed.");
    if (auto sdk = req.headers.get("x-amz-sdk-checksum-algorithm")) {
      auto a = checksumAlgorithmNamed(trim(*sdk));
      if (!a) return error(req, 400, "InvalidRequest", "Value for x-amz-sdk-checksum-algorithm header is invalid.");
      // The algorithm header is a cross-check: it must agree with the checksum declared first, and
      // it does not declare one by itself.
      if (declared.empty() || declared.front().algorithm != *a)
        return error(req, 400, "InvalidRequest",
                     "x-amz-sdk-checksum-algorithm specified, but no corresponding x-amz-checksum-* or "
                     "x-amz-trailer headers were found.");
    }
    if (declared.empty()) return std::monostate{};
    // A trailer's value is not known before the body is decoded, so only a header's value is
    // checked here; verifyChecksum does the same for a trailer.
    if (!declared.front().trailer && !validChecksumValue(declared.front()))
      return error(req, 400, "InvalidRequest",
                   "Value for x-amz-checksum-" + std::string(checksumName(declared.front().algorithm)) +
                       " header is invalid.");
    return declared.front();
  }
  // The value must decode to the algorithm's digest size and encode back to the same text. The
  // second test makes the later comparison of base64 texts a comparison of the digests.
  static bool validChecksumValue(const DeclaredChecksum& d) {
    auto raw = base64Decode(d.value);
    return raw && raw->size() == checksumSize(d.algorithm) && base64Encode(*raw) == d.value;
  }
  // Checks a declared checksum against the payload: the digest taken as it arrived when there is
  // one, else computed now. A trailer's value is taken from the decoded body's trailers.
  std::optional<FakeHttpResponse> verifyChecksum(const FakeHttpRequest& req, DeclaredChecksum& d,
                                                 const std::string& payload, bool awsChunked,
                                                 const std::vector<std::pair<std::string, std::string>>& trailers) const {
    const std::string name = "x-amz-checksum-" + std::string(checksumName(d.algorithm));
    // A missing trailer means that the body ended before what it had announced, which is answered
    // differently from a malformed or a wrong value.
    if (d.trailer) {
      auto it = std::find_if(trailers.begin(), trailers.end(), [&](const auto& t) { return t.first == name; });
      if (it == trailers.end())
        return error(req, 400, "IncompleteBody", "The request body terminated unexpectedly");
      // Stored back into the declaration, because handle() echoes the value in a successful reply.
      d.value = it->second;
      if (!validChecksumValue(d))
        return error(req, 400, "InvalidRequest", "Value for " + name + " trailing header is invalid.");
    }
    std::string computed;
    // Reuses the digest taken on arrival when it is of the same algorithm. An empty optional
    // compares unequal, so chunked bodies, whose received bytes include framing, do not take this
    // path.
    if (checksumAsReceived(req) == d.algorithm && !req.bodyDigest.empty()) {
      computed = req.bodyDigest;
    } else if (d.algorithm == ChecksumAlgorithm::kSha256 && !awsChunked && req.bodySha256.size() == 64) {
      // The server's SHA-256 is of the bytes as received and in hexadecimal, so it is converted,
      // and used only when those bytes are the payload itself.
      computed = hexDecode(req.bodySha256);
    } else {
      computed = checksumOf(d.algorithm, payload);
    }
    if (base64Encode(computed) != d.value)
      return error(req, 400, "BadDigest",
                   "The " + std::string(checksumDisplayName(d.algorithm)) +
                       " you specified did not match the calculated checksum.");
    return std::nullopt;
  }
  // The header has a meaning in the vendor dialect alone. S3's way to the same end, If-None-Match
  // with "*", is handled in putObject.
  bool forbidOverwrite(const FakeHttpRequest& req) const {
    return vos() && lower(req.headers.value("x-vos-forbid-overwrite")) == "true";
  }
  // Encoded keys asked for: S3's query parameter, or the vendor's request header.
  bool urlEncoded(const FakeHttpRequest& req) const {
    return req.queryParam("encoding-type") == "url" ||
           (vos() && lower(req.headers.value("encoding-type")) == "url");
  }
  std::string outKey(const FakeHttpRequest& req, const std::string& key) const {
    // Percent-encoding comes first and leaves slashes alone; the result is then escaped for XML,
    // so the client must undo the two in the reverse order.
    return xmlEscape(urlEncoded(req) ? percentEncode(key, "/") : key);
  }
};

std::string FakeObjectStore::Impl::errorDocument(
    const std::string& code, const std::string& message, const std::string& resource,
    const std::string& requestId, const std::vector<std::pair<std::string, std::string>>& extra) const {
  // The names of the extra elements are written as given and must be valid XML names; their values
  // are escaped.
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + xmlEscape(code) +
                    "</Code><Message>" + xmlEscape(message) + "</Message>";
  if (!resource.empty()) doc += "<Resource>" + xmlEscape(resource) + "</Resource>";
  for (const auto& [k, v] : extra) doc += "<" + k + ">" + xmlEscape(v) + "</" + k + ">";
  // With an empty id this leaves "<RequestId></RequestId>", the exact text that finish() in
  // handle() looks for to put in the real one. errorFault passes its id directly instead.
  doc += "<RequestId>" + requestId + "</RequestId><HostId>fake-object-store</HostId></Error>";
  return doc;
}

FakeHttpResponse FakeObjectStore::Impl::error(
    const FakeHttpRequest& req, int status, const std::string& code, const std::string& message,
    const std::string& resource, const std::vector<std::pair<std::string, std::string>>& extra) const {
  FakeHttpResponse r;
  r.status = status;
  // The path of the request stands in for the resource when none is given, and the request id is
  // left open for finish().
  std::string doc = errorDocument(code, message, resource.empty() ? req.path : resource, "", extra);
  // A reply to HEAD has no body. The vendor dialect moves the code and the base64 of the whole
  // document into headers; S3's dialect leaves only the status.
  if (req.method == "HEAD") {
    if (vos()) {
      r.headers.add("x-vos-ec", code);
      r.headers.add("x-vos-err", base64Encode(doc));
    }
  } else {
    r.headers.add("Content-Type", "application/xml");
    r.body = std::move(doc);
  }
  return r;
}

// Writes the headers that GET, HEAD and the metadata query have in common. For a symbolic link
// getObject passes a version made up of the target's data and the link's own metadata.
void FakeObjectStore::Impl::objectHeaders(FakeHttpResponse& r, const Bucket& b,
                                          const Version& v) const {
  r.headers.add("ETag", "\"" + v.etag + "\"");
  r.headers.add("Last-Modified", httpDate(v.lastModified));
  if (!v.contentType.empty()) r.headers.add("Content-Type", v.contentType);
  for (const auto& [k, val] : v.meta) r.headers.add(k, val);
  if (b.versioned) r.headers.add(p() + "version-id", v.versionId);
  // The standard class is left out whether it is unset or spelled in either dialect's way; its
  // absence tells the client that it applies.
  if (!v.storageClass.empty() && v.storageClass != "STANDARD" && v.storageClass != "Standard")
    r.headers.add(p() + "storage-class", v.storageClass);
  if (vos()) {
    r.headers.add("x-vos-hash-crc64ecma", std::to_string(v.crc));
    r.headers.add("x-vos-object-type", v.objectType);
    // An appendable object tells where the next append must begin, which is its present length and
    // what append() will compare against.
    if (v.objectType == "Appendable")
      r.headers.add("x-vos-next-append-position", std::to_string(v.data.size()));
    // Only plain objects tell their MD5. Asking for it may join the parts and read all the bytes,
    // which this test keeps a HEAD of a multipart object from doing.
    if (v.objectType == "Normal") r.headers.add("Content-MD5", v.data.md5());
  }
  if (v.restoreState != 0) r.headers.add(p() + "restore", restoreText(v));
  if (!v.tagging.empty()) {
    // Tags are kept as "k=v" pairs joined with "&", so their number is one more than that of the
    // ampersands: "a=1&b=2" has one and counts 2. An ampersand within a name or value must be
    // percent-encoded for this to hold.
    std::size_t n = 1 + static_cast<std::size_t>(std::count(v.tagging.begin(), v.tagging.end(), '&'));
    r.headers.add(p() + "tagging-count", std::to_string(n));
  }
}

// Works in a fixed order: address, signature, checksum and decoding, digests, optional wait, block
// token, then the routes with the lock held. The work that depends on the payload's size is done
// before the lock, so that requests can overlap. Each way out passes through finish().
FakeHttpResponse FakeObjectStore::Impl::handle(const FakeHttpRequest& req) {
  // Random digits followed by a running number, so ids differ within the process even if the
  // random parts were the same.
  std::string requestId = randomHex(8) + std::to_string(++requestCounter);
  // Addressing.
  std::string host = req.headers.value("Host");
  // Drops the port before comparing with the endpoint. A host beginning with "[" is an IPv6
  // literal whose own colons must not be cut.
  if (!host.empty() && host.front() != '[') host = host.substr(0, host.find(':'));
  std::string bucket, rawKey;
  bool virtualHost = false;
  // Bucket in the host name: the host must end with the endpoint, preceded by a dot and at least
  // one character. With endpoint "s3.test" the host "photos.s3.test" gives 14 - 7 - 1 = 6
  // characters, "photos".
  if (!options.endpoint.empty() && host.size() > options.endpoint.size() + 1 &&
      host.compare(host.size() - options.endpoint.size(), options.endpoint.size(), options.endpoint) == 0 &&
      host[host.size() - options.endpoint.size() - 1] == '.') {
    virtualHost = true;
    bucket = host.substr(0, host.size() - options.endpoint.size() - 1);
    rawKey = req.path.size() > 1 ? req.path.substr(1) : std::string();
  } else {
    // Bucket in the path: "/photos/a%20b" gives the bucket "photos" and the raw key "a%20b". A
    // path without a second slash names a bucket alone and leaves the key empty.
    std::string rest = req.path.size() > 1 ? req.path.substr(1) : std::string();
    std::size_t slash = rest.find('/');
    bucket = percentDecode(rest.substr(0, slash));
    rawKey = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
  }
  // The raw key is kept beside the decoded one, because signature verification is handed the key
  // in both forms.
  std::string key = percentDecode(rawKey);
  ObjectOperation op = classify(req, bucket, key);

  // Completes and records a response: ids, rewrites and the log entry. A return that bypassed it
  // would be missing from operations() and would carry no request id.
  auto finish = [&](FakeHttpResponse r) {
    r.headers.add("x-vos-request-id", requestId);
    if (!vos()) r.headers.add("x-amz-request-id", requestId);
    r.headers.add("x-vos-server-time", std::to_string(1 + requestCounter % 7));
    if (!r.body.empty() && r.status >= 300) {
      std::size_t at = r.body.find("<RequestId></RequestId>");
      // 23 is the length of the empty element being replaced: 11 characters for the opening tag
      // and 12 for the closing one.
      if (at != std::string::npos) r.body.replace(at, 23, "<RequestId>" + requestId + "</RequestId>");
    }
    // The vendor's HEAD errors carry the document in a header, so it is decoded, given the id and
    // encoded again.
    auto it = r.headers.get("x-vos-err");
    if (it) {
      auto doc = base64Decode(*it);
      if (doc) {
        std::string d = *doc;
        std::size_t at = d.find("<RequestId></RequestId>");
        if (at != std::string::npos) d.replace(at, 23, "<RequestId>" + requestId + "</RequestId>");
        r.headers.set("x-vos-err", base64Encode(d));
      }
    }
    if (r.status < 300) {  // only answered with `mu` held
      for (auto& rw : rewrites) {
        // Rules are tried in the order they were added, and the loop stops at the first one
        // applied. One with no uses left is passed over, so a later rule for the same path can
        // take its turn.
        if (rw.remaining == 0) continue;
        if (!(rw.method == "*" || rw.method == req.method) || !startsWith(req.path, rw.prefix)) continue;
        --rw.remaining;
        // Until now the reply may only refer to stored buffers. The body is made the response's
        // own first, so that the rewrite works on it and not on the object.
        r.materializeBody();
        rw.fn(r);
        break;
      }
    }
    // The operation was classified before it was handled; its outcome is filled in just before it
    // is logged.
    op.status = r.status;
    {
      std::lock_guard<std::mutex> opsLock(opsMu);
      // A store serving a long benchmark keeps the newer half of a full log.
      if (operations.size() >= kMaxOperations)
        operations.erase(operations.begin(), operations.begin() + kMaxOperations / 2);
      operations.push_back(op);
    }
    return r;
  };

  // Body: aws-chunked uploads carry the payload inside signed chunks. An object's or part's body is
  // taken over rather than copied (the server hands each request to one handler and does not read
  // its body afterwards); the small XML bodies of the other requests are read in place later.
  std::string body = req.method == "PUT" ? std::move(const_cast<std::string&>(req.body)) : req.body;
  struct RecycleBody {
    std::string& body;
    // Runs on each way out of handle(). When a route has moved the body into the store, only what
    // is left in the variable is handed back.
    ~RecycleBody() { recycleBodyBuffer(std::move(body)); }  // a body refused or not kept
  } recycleBody{body};
  bool awsChunked = isAwsChunked(req);

  // Signature.
  std::map<std::string, ObjectCredential> creds;
  {
    std::lock_guard<std::mutex> lock(mu);
    // Takes a copy so that the signature, which may involve hashing the body, is checked without
    // holding the store's lock.
    creds = credentials;
  }
  // With no credentials configured, signatures are not looked at and requests go through unsigned.
  if (!creds.empty()) {
    SignedRequestView view;
    view.method = req.method;
    view.rawPath = req.path;
    view.rawQuery = req.query;
    view.headers = &req.headers;
    // The server's hash of the received bytes is reused when there is one. It is also why this
    // step comes before decoding: a signature covers the body as sent, framing included.
    view.bodySha256 = req.bodySha256.empty() ? sha256Hex(body) : req.bodySha256;
    view.bucket = bucket;
    view.key = key;
    view.rawKey = rawKey;
    view.virtualHost = virtualHost;
    SignatureVerifierOptions vopts;
    if (options.checkClockSkew) vopts.now = nowSeconds();
    vopts.region = options.region;
    vopts.sldSignedEndpoint = options.sldSignedEndpoint;
    auto verdict = verifyObjectRequest(
        options.dialect, view,
        [&](const std::string& ak) -> std::optional<ObjectCredential> {
          auto it = creds.find(ak);
          if (it == creds.end()) return std::nullopt;
          return it->second;
        },
        vopts);
    if (!verdict.ok) {
      std::vector<std::pair<std::string, std::string>> extra;
      // A mismatch is answered with the text the server would have signed, so a client can compare
      // it with its own and find where they part.
      if (verdict.code == "SignatureDoesNotMatch") {
        extra.emplace_back(vos() ? "AccessKeyId" : "AWSAccessKeyId", verdict.accessKeyId);
        extra.emplace_back("StringToSign", verdict.stringToSign);
        if (!verdict.canonicalRequest.empty())
          extra.emplace_back("CanonicalRequest", verdict.canonicalRequest);
      }
      return finish(error(req, verdict.httpStatus, verdict.code, verdict.message, {}, extra));
    }
  }
  // An additional checksum declared for the payload is verified before anything is stored.
  std::optional<DeclaredChecksum> checksum;
  if (!key.empty() && checksummedPut(req)) {
    auto declared = declaredChecksum(req, awsChunked);
    // One of three outcomes: a refusal to send back, a declaration to verify, or nothing declared,
    // which leaves `checksum` empty.
    if (auto* refused = std::get_if<FakeHttpResponse>(&declared)) return finish(std::move(*refused));
    if (auto* d = std::get_if<DeclaredChecksum>(&declared)) checksum = std::move(*d);
  }
  std::vector<std::pair<std::string, std::string>> trailers;
  // From here on the body is the payload alone. Steps placed above this see the framing, steps
  // below do not.
  if (awsChunked) {
    auto decoded = decodeAwsChunked(body);
    if (!decoded) return finish(error(req, 400, "IncompleteBody", "The aws-chunked body is malformed."));
    trailers = std::move(*decoded);
  }
  // Has to follow the decoding, since the value may stand in a trailer and the digest is of the
  // payload.
  if (checksum) {
    if (auto refused = verifyChecksum(req, *checksum, body, awsChunked, trailers))
      return finish(std::move(*refused));
  }
  // A payload accepted with its checksum answers with it.
  auto withChecksum = [&](FakeHttpResponse r) {
    // Only a success carries the checksum; an error reply from the same route is passed on as it
    // is.
    if (checksum && r.status < 300)
      r.headers.add("x-amz-checksum-" + std::string(checksumName(checksum->algorithm)), checksum->value);
    return r;
  };

  const std::string& m = req.method;
  // The MD5 of an object's or part's payload (Content-MD5 and ETag), taken once and outside the
  // store's lock, so that parts received together are digested together. The server's digest
  // is of the bytes received: an aws-chunked payload is digested once decoded.
  std::string bodyMd5;
  std::uint64_t bodyCrc = 0;
  if (m == "PUT" || (m == "POST" && req.hasQueryParam("append"))) {
    // The server's digest is used when the bytes received are the payload. It must have its full
    // 16 bytes, otherwise the MD5 is computed here.
    bodyMd5 = !awsChunked && req.bodyMd5.size() == 16 ? req.bodyMd5 : md5Raw(body);
    if (vos() && m == "PUT") bodyCrc = crc64(body);  // the vendor's CRC-64, likewise outside the lock
  }
  // Part uploads are counted while handled; the optional wait makes overlapping ones visible.
  struct PartGauge {
    Impl* impl = nullptr;
    // Lowers the count however the request ends. The gauge is declared before the store's lock is
    // taken, so it is destroyed after the lock has been released.
    ~PartGauge() {
      if (impl) impl->partsInFlight.fetch_sub(1);
    }
  } partGauge;
  struct GetGauge {
    Impl* impl = nullptr;
    ~GetGauge() {
      if (impl) impl->getsInFlight.fetch_sub(1);
    }
  } getGauge;
  if (m == "GET" && op.name == "GetObject") {
    getGauge.impl = this;
    int now = getsInFlight.fetch_add(1) + 1;
    // Raises the maximum without a lock: a failed exchange reloads `seen`, and the loop ends when
    // another request has already set a value at least as high.
    for (int seen = maxGetsInFlight.load(); now > seen && !maxGetsInFlight.compare_exchange_weak(seen, now);) {
    }
    // The wait comes before the store's lock. Taken under it, requests would wait one after
    // another and their overlap would not show.
    if (std::int64_t delay = getDelayMs.load(); delay > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  }
  if (m == "PUT" && req.hasQueryParam("partNumber") && req.hasQueryParam("uploadId")) {
    partGauge.impl = this;
    // The same scheme as for reads, with counters of its own, so parts and GETs do not affect each
    // other's maximum.
    int now = partsInFlight.fetch_add(1) + 1;
    for (int seen = maxPartsInFlight.load(); now > seen && !maxPartsInFlight.compare_exchange_weak(seen, now);) {
    }
    if (std::int64_t delay = partDelayMs.load(); delay > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  }
  if (op.name == "GetObject" || op.name == "PutObject" || op.name == "UploadPart" || op.name == "GetObjectMeta" ||
      op.name == "HeadObject") {
    BlockTokenCheck check;
    {
      std::lock_guard<std::mutex> lk(tokenCheckMu);
      // Copied under its own lock and called after that is released, so a check may be replaced
      // while another request is still running the old one.
      check = tokenCheck;
    }
    // Outside the store's lock: the check may consult a namespace of its own.
    if (check) {
      // The check answers a message when it refuses and nothing when it agrees; the message goes
      // out in an AccessDenied error.
      if (auto refused = check(op.name, bucket, key, op.blockToken)) {
        std::lock_guard<std::mutex> lock(mu);
        return finish(error(req, 403, "AccessDenied", *refused));
      }
    }
  }
  // Held until the method returns. The routes below, finish() and the pointers into version lists
  // depend on it, and none of the code called from here may lock `mu` again.
  std::lock_guard<std::mutex> lock(mu);
  // Without a bucket there is one request known, the listing of buckets.
  if (bucket.empty()) {
    if (m != "GET") return finish(error(req, 405, "MethodNotAllowed", "The specified method is not allowed."));
    std::string x = "<ListAllMyBucketsResult><Owner><ID>fakeowner</ID><DisplayName>fake</DisplayName></Owner><Buckets>";
    for (const auto& [name, b] : buckets)
      x += "<Bucket><Name>" + xmlEscape(name) + "</Name><CreationDate>" + isoDate(b.created) +
           "</CreationDate></Bucket>";
    x += "</Buckets></ListAllMyBucketsResult>";
    return finish(xml(200, x));
  }
  auto bit = buckets.find(bucket);
  // Creating a bucket comes before the check that the bucket exists, which would otherwise refuse
  // it. The empty query sets it apart from PUTs that configure an existing bucket.
  if (key.empty() && m == "PUT" && req.query.empty()) {
    if (bit != buckets.end())
      return finish(error(req, 409, "BucketAlreadyOwnedByYou", "Your previous request to create the named bucket succeeded and you already own it."));
    buckets[bucket].created = nowSeconds();
    FakeHttpResponse r;
    r.headers.add("Location", "/" + bucket);
    return finish(r);
  }
  if (bit == buckets.end())
    return finish(error(req, 404, "NoSuchBucket", "The specified bucket does not exist.", "/" + bucket,
                        {{"BucketName", bucket}}));
  Bucket& b = bit->second;
  // Racing writes go before the faults and before the route, so the request meets the bucket as
  // another client has just left it, even when a fault then answers it.
  writeRacing(b, op);
  if (auto faulted = operationFault(req, op)) return finish(std::move(*faulted));

  if (key.empty()) {
    if (m == "HEAD") return finish(FakeHttpResponse::empty(200));
    if (m == "DELETE" && req.query.empty()) {
      // An upload in progress keeps the bucket from being deleted, and so does a key that has
      // nothing left but a delete marker, since that is a version too.
      bool empty = b.uploads.empty();
      for (const auto& [k, versions] : b.keys)
        if (!versions.empty()) empty = false;
      if (!empty) return finish(error(req, 409, "BucketNotEmpty", "The bucket you tried to delete is not empty."));
      buckets.erase(bit);
      return finish(FakeHttpResponse::empty(204));
    }
    if (m == "POST" && req.hasQueryParam("delete")) return finish(deleteMultiple(req, b));
    if (vos() && m == "POST" && req.hasQueryParam("copy")) return finish(batchCopy(req, b));
    if (vos() && m == "PUT" && req.hasQueryParam("bucketArchiveDirectRead")) {
      auto enabled = element(body, "Enabled");
      if (!enabled) return finish(error(req, 400, "MalformedXML", "The XML you provided was not well-formed or did not validate against our published schema."));
      std::string e = lower(*enabled);
      b.archiveDirectRead = e == "true" || e == "1";
      return finish(FakeHttpResponse::empty(200));
    }
    // The query decides among the bucket's GETs, and the first match wins; a request that matches
    // none of them is the first form of the object listing.
    if (m == "GET") {
      if (req.hasQueryParam("uploads")) return finish(listUploads(req, b, bucket));
      if (req.hasQueryParam("versions")) return finish(listObjects(req, b, bucket, 3));
      if (vos() && req.hasQueryParam("bucketInfo")) return finish(bucketInfo(bucket, b));
      if (vos() && req.hasQueryParam("bucketArchiveDirectRead"))
        return finish(xml(200, std::string("<ArchiveDirectReadConfiguration><Enabled>") +
                                   (b.archiveDirectRead ? "true" : "false") +
                                   "</Enabled></ArchiveDirectReadConfiguration>"));
      if (req.hasQueryParam("location"))
        return finish(xml(200, "<LocationConstraint>" + xmlEscape(options.region) + "</LocationConstraint>"));
      if (req.queryParam("list-type") == "2") return finish(listObjects(req, b, bucket, 2));
      return finish(listObjects(req, b, bucket, 1));
    }
    return finish(error(req, 501, "NotImplemented", "A header or query you provided implies functionality that is not implemented."));
  }

  std::string copySource = req.headers.value(p() + "copy-source");
  if (m == "PUT") {
    if (vos() && req.hasQueryParam("symlink")) return finish(putSymlink(req, b, key));
    // Parts come before plain copies, because a part copied from an object carries the copy header
    // as well. The last argument tells uploadPart which of the two it is.
    if (req.hasQueryParam("partNumber") || req.hasQueryParam("uploadId"))
      return finish(withChecksum(uploadPart(req, b, key, std::move(body), bodyMd5, bodyCrc, !copySource.empty())));
    if (!copySource.empty()) return finish(copyObject(req, b, key));
    if (req.hasQueryParam("tagging")) {
      auto it = b.keys.find(key);
      if (it == b.keys.end() || it->second.empty() || it->second.back().deleteMarker)
        return finish(error(req, 404, "NoSuchKey", "The specified key does not exist.", {}, {{"Key", key}}));
      // Builds the stored form from the XML tag set: names and values percent-encoded and joined
      // like a query string. Tags "a"="1" and "b"="x y" become "a=1&b=x%20y". The new set replaces
      // the old one.
      std::string tags;
      for (const auto& t : elements(body, "Tag")) {
        if (!tags.empty()) tags += "&";
        // The vendor sends tags percent-encoded; S3 sends them as they are.
        std::string k = element(t, "Key").value_or(""), v = element(t, "Value").value_or("");
        if (vos()) {
          k = percentDecode(k);
          v = percentDecode(v);
        }
        tags += percentEncode(k) + "=" + percentEncode(v);
      }
      it->second.back().tagging = tags;
      return finish(FakeHttpResponse::empty(200));
    }
    return finish(withChecksum(putObject(req, b, bucket, key, std::move(body), bodyMd5, bodyCrc)));
  }
  if (m == "GET") {
    if (req.hasQueryParam("uploadId")) return finish(listParts(req, b, bucket, key));
    if (vos() && req.hasQueryParam("symlink")) {
      const Version* v = latest(b, key);
      if (auto id = req.queryParam("versionId"); id && !id->empty()) {
        // An id asked for replaces the latest version altogether, so an unknown id, or that of a
        // delete marker, ends as a missing key and not as the newest version.
        v = nullptr;
        auto it = b.keys.find(key);
        if (it != b.keys.end())
          for (const auto& cand : it->second)
            if (cand.versionId == *id && !cand.deleteMarker) v = &cand;
      }
      if (v == nullptr)
        return finish(error(req, 404, "NoSuchKey", "The specified key does not exist.", {}, {{"Key", key}}));
      if (v->symlinkTarget.empty())
        return finish(error(req, 400, "NotSymlink", "The specified object is not a symlink."));
      FakeHttpResponse r;
      r.headers.add("x-vos-symlink-target", percentEncode(v->symlinkTarget));
      r.headers.add("ETag", "\"" + v->etag + "\"");
      r.headers.add("Last-Modified", httpDate(v->lastModified));
      if (b.versioned) r.headers.add("x-vos-version-id", v->versionId);
      return finish(r);
    }
    if (req.hasQueryParam("tagging")) {
      const Version* v = latest(b, key);
      if (v == nullptr) return finish(error(req, 404, "NoSuchKey", "The specified key does not exist.", {}, {{"Key", key}}));
      std::string x = "<Tagging><TagSet>";
      // The stored tags have the form of a query string, so a request made up for the purpose
      // lends its query parser to take them apart and decode them.
      FakeHttpRequest parsed;
      parsed.query = v->tagging;
      for (const auto& [k, val] : parsed.queryParams())
        x += "<Tag><Key>" + xmlEscape(vos() ? percentEncode(k) : k) + "</Key><Value>" +
             xmlEscape(vos() ? percentEncode(val) : val) + "</Value></Tag>";
      x += "</TagSet></Tagging>";
      return finish(xml(200, x));
    }
    return finish(getObject(req, b, key, false));
  }
  if (m == "HEAD") return finish(getObject(req, b, key, true));
  if (m == "DELETE") {
    if (req.hasQueryParam("uploadId")) return finish(abort(req, b));
    if (req.hasQueryParam("tagging")) {
      auto it = b.keys.find(key);
      if (it == b.keys.end() || it->second.empty() || it->second.back().deleteMarker)
        return finish(error(req, 404, "NoSuchKey", "The specified key does not exist.", {}, {{"Key", key}}));
      it->second.back().tagging.clear();
      return finish(FakeHttpResponse::empty(204));
    }
    return finish(deleteObject(req, b, key));
  }
  if (m == "POST") {
    // The order matters little here, as each POST is marked by its own parameter; a POST on a key
    // with none of them falls through to NotImplemented below.
    if (vos() && req.hasQueryParam("append")) return finish(append(req, b, key, std::move(body), bodyMd5));
    if (req.hasQueryParam("restore")) return finish(restore(req, b, key));
    if (req.hasQueryParam("uploads")) return finish(initiate(req, b, bucket, key));
    if (req.hasQueryParam("uploadId")) return finish(complete(req, b, bucket, key));
  }
  return finish(error(req, 501, "NotImplemented", "A header or query you provided implies functionality that is not implemented."));
}

FakeHttpResponse FakeObjectStore::Impl::putObject(const FakeHttpRequest& req, Bucket& b,
                                                  const std::string& bucket, const std::string& key,
                                                  std::string body, const std::string& bodyMd5,
                                                  std::uint64_t bodyCrc) {
  // The checks all stand before store(), so a refused write leaves an earlier object as it was.
  if (auto bad = checkMd5(req, bodyMd5)) return *bad;
  bool exists = latest(b, key) != nullptr;
  if (forbidOverwrite(req) && exists)
    return error(req, 409, "FileAlreadyExists", "The object you specified already exists and can not be overwritten.");
  // The condition holds only if the key is absent; a key whose newest version is a delete marker
  // counts as absent, because latest() says so.
  if (!vos() && req.headers.value("If-None-Match") == "*" && exists)
    return error(req, 412, "PreconditionFailed", "At least one of the pre-conditions you specified did not hold");
  Version v;
  v.etag = toHex(bodyMd5);
  v.crc = bodyCrc;  // only the vendor dialect tells it
  v.data = keepBody(std::move(body));
  // Hands over the digest already known, so a later request for Content-MD5 does not have to read
  // the bytes again.
  v.data.setMd5(bodyMd5);
  v.lastModified = nowSeconds();
  v.meta = userMeta(req);
  v.contentType = req.headers.value("Content-Type");
  v.storageClass = req.headers.value(p() + "storage-class");
  v.tagging = req.headers.value(p() + "tagging");
  store(b, key, std::move(v));
  // Looked up again because the local version was moved away and store() assigned its id.
  const Version& stored = b.keys[key].back();
  FakeHttpResponse r;
  r.headers.add("ETag", "\"" + stored.etag + "\"");
  if (b.versioned) r.headers.add(p() + "version-id", stored.versionId);
  if (vos()) r.headers.add("x-vos-hash-crc64ecma", std::to_string(stored.crc));
  (void)bucket;
  return r;
}

FakeHttpResponse FakeObjectStore::Impl::getObject(const FakeHttpRequest& req, Bucket& b,
                                                  const std::string& key, bool head) {
  const Version* v = nullptr;
  auto it = b.keys.find(key);
  auto versionId = req.queryParam("versionId");
  if (versionId && !versionId->empty()) {
    if (it != b.keys.end())
      for (const auto& cand : it->second)
        if (cand.versionId == *versionId) v = &cand;
    if (v == nullptr)
      return error(req, 404, "NoSuchVersion", "The specified version does not exist.", {}, {{"Key", key}, {"VersionId", *versionId}});
    // Naming a delete marker by its id is an error of its own kind: the version exists but cannot
    // be read.
    if (v->deleteMarker) {
      auto r = error(req, 405, "MethodNotAllowed", "The specified method is not allowed against this resource.");
      r.headers.add(p() + "delete-marker", "true");
      return r;
    }
  } else {
    v = latest(b, key);
    if (v == nullptr) {
      auto r = error(req, 404, "NoSuchKey", "The specified key does not exist.", {}, {{"Key", key}});
      // Tells a deleted key from one that never existed, since both are answered with NoSuchKey.
      if (it != b.keys.end() && !it->second.empty() && it->second.back().deleteMarker)
        r.headers.add(p() + "delete-marker", "true");
      return r;
    }
  }
  // A symbolic link reads as its target (one level), keeping its own type.
  Version linked;
  if (!v->symlinkTarget.empty()) {
    const Version* target = latest(b, v->symlinkTarget);
    if (target == nullptr)
      return error(req, 404, "SymlinkTargetNotExist", "The symlink target object does not exist.", {}, {{"Key", key}});
    // A link to a link is refused rather than followed, so links cannot form a loop.
    if (!target->symlinkTarget.empty())
      return error(req, 404, "InvalidTargetType", "The symlink target object is a symlink.", {}, {{"Key", key}});
    // The reply mixes both: bytes, ETag, dates and storage class come from the target, while the
    // type, version id and metadata are those of the link.
    linked = *target;
    linked.objectType = "Symlink";
    linked.versionId = v->versionId;
    linked.meta = v->meta;
    v = &linked;
  }
  // A HEAD is answered for an archived object, a read is refused until the restore has finished.
  // The bucket's direct-read setting lifts this for the class "Archive" alone. For a link it is
  // the target's class that counts, since it was resolved above.
  if (!head && archivedClass(v->storageClass) && v->restoreState != 2 &&
      !(b.archiveDirectRead && v->storageClass == "Archive"))
    return error(req, 403, "InvalidObjectState", "The operation is not valid for the object's storage class.", {}, {{"Key", key}});
  // Preconditions.
  auto ifMatch = req.headers.get("If-Match");
  if (ifMatch && *ifMatch != "*" && unquote(*ifMatch) != v->etag)
    return error(req, 412, "PreconditionFailed", "At least one of the pre-conditions you specified did not hold");
  auto ifNoneMatch = req.headers.get("If-None-Match");
  // The client already has this content, so the reply is a 304 with the ETag and no bytes. "*"
  // matches whatever is stored.
  if (ifNoneMatch && (*ifNoneMatch == "*" || unquote(*ifNoneMatch) == v->etag)) {
    FakeHttpResponse r = FakeHttpResponse::empty(304);
    r.headers.add("ETag", "\"" + v->etag + "\"");
    return r;
  }

  // The size alone: a HEAD or a ranged read of an object kept in parts joins nothing.
  const std::uint64_t dataSize = v->data.size();
  FakeHttpResponse r;
  objectHeaders(r, b, *v);
  // The metadata query is answered with headers and the length, before ranges are looked at.
  if (vos() && req.hasQueryParam("objectMeta")) {
    r.headContentLength = dataSize;
    return r;
  }
  r.headers.add("Accept-Ranges", "bytes");
  // Both ends are inclusive. An empty object has no last byte, and 0 is used so that the
  // subtraction does not wrap.
  std::uint64_t size = dataSize, first = 0, last = size == 0 ? 0 : size - 1;
  bool ranged = false;
  std::string range = req.headers.value("Range");
  // A list of ranges or another unit is ignored and the whole object is served, as is a range that
  // cannot be parsed.
  if (!range.empty() && startsWith(range, "bytes=") && range.find(',') == std::string::npos) {
    std::string spec = range.substr(6);
    std::size_t dash = spec.find('-');
    bool valid = dash != std::string::npos;
    std::uint64_t a = 0, z = 0;
    bool hasA = false, hasZ = false;
    try {
      // The number before the dash is the first byte, the one after it the last; either may be
      // missing. stoull throws on text that is no number or too large, and the range then counts
      // as invalid.
      if (valid && dash > 0) { a = std::stoull(spec.substr(0, dash)); hasA = true; }
      if (valid && dash + 1 < spec.size()) { z = std::stoull(spec.substr(dash + 1)); hasZ = true; }
    } catch (...) {
      valid = false;
    }
    // A reversed range such as "5-2" is treated as malformed and ignored, which is different from
    // a well-formed one beyond the end of the object.
    if (valid && (hasA || hasZ) && !(hasA && hasZ && z < a)) {
      bool satisfiable;
      if (!hasA) {  // suffix: the last z bytes
        satisfiable = z > 0 && size > 0;
        // With 10 bytes stored, "bytes=-3" gives 10 - 3 = 7 as the first byte and 9 as the last. A
        // suffix longer than the object is the whole object.
        first = z >= size ? 0 : size - z;
        last = size == 0 ? 0 : size - 1;
      } else {
        satisfiable = a < size;
        first = a;
        // An end beyond the object is cut back: "bytes=4-99" of 10 bytes gives 4 to 9, six bytes.
        // Without an end the range runs to the last byte.
        last = hasZ ? std::min<std::uint64_t>(z, size == 0 ? 0 : size - 1) : (size == 0 ? 0 : size - 1);
      }
      bool standard = !vos() || lower(req.headers.value("x-vos-range-behavior")) == "standard";
      if (!satisfiable) {
        if (standard) {
          auto e = error(req, 416, "InvalidRange", "The requested range is not satisfiable");
          // Tells the client the real size, from which it can work out a range that fits.
          e.headers.add("Content-Range", "bytes */" + std::to_string(size));
          return e;
        }
        // The vendor's legacy behaviour: an unsatisfiable range gives the whole object.
      } else {
        ranged = true;
      }
    }
  }
  if (ranged) {
    r.status = 206;
    r.headers.add("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                       std::to_string(size));
    if (head) {
      // A HEAD sends no bytes but must announce the length that a GET of the same range would
      // have.
      r.headContentLength = last - first + 1;
    } else {
      // Served from the stored object, not copied per request.
      v->data.serve(r, first, last - first + 1);
    }
    return r;
  }
  if (head)
    r.headContentLength = size;
  else
    v->data.serve(r, 0, size);
  return r;
}

namespace {
struct CopySource {
  std::string bucket, key, versionId;
};
// Splits "/b1/dir/a%20b?versionId=v1" into the bucket "b1", the key "dir/a b" and the version
// "v1". The leading slash may be missing. A header without both a bucket and a key gives nullopt,
// and the callers answer InvalidArgument.
std::optional<CopySource> parseCopySource(const std::string& header) {
  std::string s = header;
  std::string versionId;
  std::size_t q = s.find("?versionId=");
  if (q != std::string::npos) {
    // The version is cut off before decoding, so an encoded question mark within the key is not
    // mistaken for it. 11 is the length of "?versionId=".
    versionId = percentDecode(s.substr(q + 11));
    s = s.substr(0, q);
  }
  s = percentDecode(s);
  if (!s.empty() && s.front() == '/') s.erase(0, 1);
  std::size_t slash = s.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 >= s.size()) return std::nullopt;
  return CopySource{s.substr(0, slash), s.substr(slash + 1), versionId};
}
}  // namespace

// Source and target may lie in different buckets. The new version shares the source's bytes, so
// copying costs nothing by size and leaves a multipart object in its parts.
FakeHttpResponse FakeObjectStore::Impl::copyObject(const FakeHttpRequest& req, Bucket& b,
                                                   const std::string& key) {
  auto src = parseCopySource(req.headers.value(p() + "copy-source"));
  if (!src) return error(req, 400, "InvalidArgument", "Copy Source must mention the source bucket and key: sourcebucket/sourcekey");
  auto sb = buckets.find(src->bucket);
  if (sb == buckets.end()) return error(req, 404, "NoSuchBucket", "The specified bucket does not exist.");
  const Version* sv = nullptr;
  // A version named by id must exist and not be a delete marker; otherwise the source is what a
  // plain read would see.
  if (!src->versionId.empty()) {
    auto it = sb->second.keys.find(src->key);
    if (it != sb->second.keys.end())
      for (const auto& cand : it->second)
        if (cand.versionId == src->versionId && !cand.deleteMarker) sv = &cand;
  } else {
    sv = latest(sb->second, src->key);
  }
  if (sv == nullptr) return error(req, 404, "NoSuchKey", "The specified key does not exist.", {}, {{"Key", src->key}});
  if (forbidOverwrite(req) && latest(b, key) != nullptr)
    return error(req, 409, "FileAlreadyExists", "The object you specified already exists and can not be overwritten.");
  // An archived object is read, and so copied, only once restored.
  if (archivedClass(sv->storageClass) && sv->restoreState != 2 &&
      !(sb->second.archiveDirectRead && sv->storageClass == "Archive"))
    return error(req, 403, "InvalidObjectState", "The operation is not valid for the object's storage class.", {}, {{"Key", src->key}});
  Version v = *sv;
  // By default the copy inherits metadata and content type; with "replace" both are taken from
  // this request, and an absent header then clears the old value.
  if (lower(req.headers.value(p() + "metadata-directive")) == "replace") {
    v.meta = userMeta(req);
    v.contentType = req.headers.value("Content-Type");
  } else if (&sb->second == &b && src->key == key && src->versionId.empty() &&
             req.headers.value(p() + "storage-class").empty()) {
    return error(req, 400, "InvalidRequest", "This copy request is illegal because it is trying to copy an object to itself without changing the object's metadata, storage class, website redirect location or encryption attributes.");
  }
  // Tags have a directive of their own, independent of the one for metadata.
  if (lower(req.headers.value(p() + "tagging-directive")) == "replace")
    v.tagging = req.headers.value(p() + "tagging");
  std::string sc = req.headers.value(p() + "storage-class");
  if (!sc.empty()) v.storageClass = sc;
  // The copy is a new object: no restore of its own.
  v.restoreState = 0;
  v.restoreExpiry = 0;
  v.lastModified = nowSeconds();
  v.deleteMarker = false;
  store(b, key, std::move(v));
  const Version& stored = b.keys[key].back();
  FakeHttpResponse r = xml(200, "<CopyObjectResult><LastModified>" + isoDate(stored.lastModified) +
                                    "</LastModified><ETag>&quot;" + stored.etag +
                                    "&quot;</ETag></CopyObjectResult>");
  // S3 names the copy's ETag in the body only.
  if (vos()) r.headers.add("ETag", "\"" + stored.etag + "\"");
  r.headers.add("Last-Modified", httpDate(stored.lastModified));
  if (b.versioned) r.headers.add(p() + "version-id", stored.versionId);
  if (!sv->versionId.empty() && sb->second.versioned)
    r.headers.add(p() + "copy-source-version-id", sv->versionId);
  // Metadata is kept under full header names, so this one entry can be looked up and repeated in
  // the copy's reply when the object has it.
  auto crc32 = stored.meta.find(p() + "meta-hash-crc32ecma");
  if (crc32 != stored.meta.end()) r.headers.add(crc32->first, crc32->second);
  if (vos()) r.headers.add("x-vos-hash-crc64ecma", std::to_string(stored.crc));
  return r;
}

FakeHttpResponse FakeObjectStore::Impl::deleteObject(const FakeHttpRequest& req, Bucket& b,
                                                     const std::string& key) {
  // A delete succeeds with 204 whether or not the key was there; the branches below only add
  // headers.
  FakeHttpResponse r = FakeHttpResponse::empty(204);
  auto versionId = req.queryParam("versionId");
  auto it = b.keys.find(key);
  // Naming a version removes it for good. If it was the newest, whether an object or a marker, the
  // one before it becomes current again.
  if (versionId && !versionId->empty()) {
    if (it != b.keys.end()) {
      auto& list = it->second;
      for (auto v = list.begin(); v != list.end(); ++v) {
        if (v->versionId != *versionId) continue;
        if (v->deleteMarker) r.headers.add(p() + "delete-marker", "true");
        list.erase(v);
        break;
      }
      // A key without versions is removed, so that the bucket can become empty and listings need
      // not step over it.
      if (list.empty()) b.keys.erase(it);
    }
    r.headers.add(p() + "version-id", *versionId);
    return r;
  }
  if (b.versioned) {
    // In a versioned bucket nothing is removed: a marker becomes the newest version and hides the
    // older ones. It gets empty data so that its size can be asked like that of another version.
    Version marker;
    marker.deleteMarker = true;
    marker.lastModified = nowSeconds();
    marker.data = std::make_shared<const std::string>();
    store(b, key, std::move(marker));
    r.headers.add(p() + "delete-marker", "true");
    r.headers.add(p() + "version-id", b.keys[key].back().versionId);
  } else if (it != b.keys.end()) {
    b.keys.erase(it);
  }
  return r;
}

FakeHttpResponse FakeObjectStore::Impl::deleteMultiple(const FakeHttpRequest& req, Bucket& b) {
  if (auto bad = checkMd5(req, md5Raw(req.body))) return *bad;
  auto deleteBody = elements(req.body, "Delete");
  if (deleteBody.empty())
    return error(req, 400, "MalformedXML", "The XML you provided was not well-formed or did not validate against our published schema.");
  // In quiet mode the successes are left out of the reply; errors are still named.
  bool quiet = lower(element(deleteBody.front(), "Quiet").value_or("false")) == "true";
  auto objects = elements(deleteBody.front(), "Object");
  // Between 1 and 1000 keys are accepted in a request; outside that the whole request is refused
  // before a key is deleted.
  if (objects.empty() || objects.size() > 1000)
    return error(req, 400, "MalformedXML", "The XML you provided was not well-formed or did not validate against our published schema.");
  bool urlKeys = vos() && lower(req.headers.value("encoding-type")) == "url";
  std::string x = "<DeleteResult>";
  for (const auto& o : objects) {
    std::string key = element(o, "Key").value_or("");
    if (urlKeys) key = percentDecode(key);
    std::string versionId = element(o, "VersionId").value_or("");
    // The reply shows the key in the form in which the client sent it, encoded again when encoded
    // keys were announced.
    std::string shown = xmlEscape(urlKeys ? percentEncode(key, "/") : key);
    // Neither deleted nor mentioned in the reply, so the client can only notice by looking at what
    // it gets back.
    if (b.skipDeletes.count(key) != 0) continue;
    auto fail = b.failDeletes.find(key);
    // A key that fails is reported and the loop goes on with the next; the reply as a whole stays
    // a 200.
    if (key.empty() || fail != b.failDeletes.end()) {
      std::string code = key.empty() ? "InvalidArgument" : fail->second;
      x += "<Error><Key>" + shown + "</Key>" +
           (versionId.empty() ? "" : "<VersionId>" + xmlEscape(versionId) + "</VersionId>") +
           "<Code>" + code + "</Code><Message>" + (code == "AccessDenied" ? "Access Denied" : code) +
           "</Message></Error>";
      continue;
    }
    // Passes each key to deleteObject through a small request of its own, so single and multiple
    // deletes follow the same rules. The version id is encoded because it is read back through the
    // query parser.
    FakeHttpRequest one;
    one.method = "DELETE";
    if (!versionId.empty()) one.query = "versionId=" + percentEncode(versionId);
    auto r = deleteObject(one, b, key);
    if (quiet) continue;
    x += "<Deleted><Key>" + shown + "</Key>";
    if (!versionId.empty()) x += "<VersionId>" + xmlEscape(versionId) + "</VersionId>";
    // Set both when a marker was created and when one was removed. The new marker's id is given
    // only in the first case, where the client named no version.
    if (r.headers.value(p() + "delete-marker") == "true") {
      x += "<DeleteMarker>true</DeleteMarker>";
      if (versionId.empty())
        x += "<DeleteMarkerVersionId>" + r.headers.value(p() + "version-id") + "</DeleteMarkerVersionId>";
    }
    x += "</Deleted>";
  }
  x += "</DeleteResult>";
  return xml(200, x);
}

FakeHttpResponse FakeObjectStore::Impl::initiate(const FakeHttpRequest& req, Bucket& b,
                                                 const std::string& bucket, const std::string& key) {
  // Checked here so that a client learns of a conflict before sending its parts, and again in
  // complete(), as the key may be written in between.
  if (forbidOverwrite(req) && latest(b, key) != nullptr)
    return error(req, 409, "FileAlreadyExists", "The object you specified already exists and can not be overwritten.");
  Upload u;
  u.key = key;
  u.uploadId = randomHex(16);
  u.initiated = nowSeconds();
  u.storageClass = req.headers.value(p() + "storage-class");
  u.contentType = req.headers.value("Content-Type");
  u.meta = userMeta(req);
  u.tagging = req.headers.value(p() + "tagging");
  // Copied first, because the upload is moved into the map in the next statement while the id is
  // still needed for the reply.
  std::string id = u.uploadId;
  b.uploads[id] = std::move(u);
  return xml(200, "<InitiateMultipartUploadResult><Bucket>" + xmlEscape(bucket) + "</Bucket><Key>" +
                      outKey(req, key) + "</Key><UploadId>" + id +
                      "</UploadId></InitiateMultipartUploadResult>");
}

FakeHttpResponse FakeObjectStore::Impl::uploadPart(const FakeHttpRequest& req, Bucket& b,
                                                   const std::string& key, std::string body,
                                                   const std::string& bodyMd5, std::uint64_t bodyCrc,
                                                   bool copy) {
  std::string uploadId = req.queryParam("uploadId").value_or("");
  auto u = b.uploads.find(uploadId);
  // An upload belongs to the key it was started for; its id used with another key is treated as
  // unknown.
  if (u == b.uploads.end() || u->second.key != key)
    return error(req, 404, "NoSuchUpload", "The specified upload does not exist. The upload ID may be invalid, or the upload may have been aborted or completed.", {}, {{"UploadId", uploadId}});
  // Text that is no number leaves this at zero, which the range check below refuses together with
  // numbers out of bounds.
  int partNumber = 0;
  try {
    partNumber = std::stoi(req.queryParam("partNumber").value_or(""));
  } catch (...) {
  }
  if (partNumber < 1 || partNumber > 10000)
    return error(req, 400, "InvalidArgument", "Part number must be an integer between 1 and 10000, inclusive", {}, {{"ArgumentName", "partNumber"}});
  Part part;
  part.lastModified = nowSeconds();
  if (copy) {
    auto src = parseCopySource(req.headers.value(p() + "copy-source"));
    if (!src) return error(req, 400, "InvalidArgument", "Copy Source must mention the source bucket and key: sourcebucket/sourcekey");
    auto sb = buckets.find(src->bucket);
    if (sb == buckets.end()) return error(req, 404, "NoSuchBucket", "The specified bucket does not exist.");
    const Version* sv = nullptr;
    if (!src->versionId.empty()) {
      auto it = sb->second.keys.find(src->key);
      if (it != sb->second.keys.end())
        for (const auto& cand : it->second)
          if (cand.versionId == src->versionId && !cand.deleteMarker) sv = &cand;
    } else {
      sv = latest(sb->second, src->key);
    }
    if (sv == nullptr) return error(req, 404, "NoSuchKey", "The specified key does not exist.", {}, {{"Key", src->key}});
    // Conditions on the source.
    std::string pre = p() + "copy-source-";
    // The four conditions share one answer. Each is tested alone, and the first that does not hold
    // refuses the copy; a date that cannot be parsed leaves its condition out.
    auto failed = [&] {
      return error(req, 412, "PreconditionFailed", "At least one of the pre-conditions you specified did not hold");
    };
    if (auto v = req.headers.get(pre + "if-match"); v && unquote(*v) != sv->etag) return failed();
    if (auto v = req.headers.get(pre + "if-none-match"); v && unquote(*v) == sv->etag) return failed();
    if (auto v = req.headers.get(pre + "if-unmodified-since")) {
      auto t = parseHttpDate(*v);
      if (t && sv->lastModified > *t) return failed();
    }
    if (auto v = req.headers.get(pre + "if-modified-since")) {
      auto t = parseHttpDate(*v);
      // A source changed in the very second named does not count as modified since then, so
      // equality fails here but passes the unmodified condition above.
      if (t && sv->lastModified <= *t) return failed();
    }
    // Takes the source whole, which joins its parts if it came from a multipart upload.
    const std::string& data = *sv->data;
    std::string range = req.headers.value(pre + "range");
    if (!range.empty()) {
      std::uint64_t a = 0, z = 0;
      bool ok = startsWith(range, "bytes=");
      if (ok) {
        std::string spec = range.substr(6);
        std::size_t dash = spec.find('-');
        try {
          // Unlike the Range of a GET, both ends are required: neither "bytes=5-" nor "bytes=-5"
          // is accepted.
          ok = dash != std::string::npos && dash > 0 && dash + 1 < spec.size();
          if (ok) {
            a = std::stoull(spec.substr(0, dash));
            z = std::stoull(spec.substr(dash + 1));
          }
        } catch (...) {
          ok = false;
        }
      }
      // The last byte must lie inside the source; the range is refused rather than cut back. For a
      // source of 10 bytes "bytes=0-9" passes and "bytes=0-10" does not.
      if (!ok || z < a || z >= data.size())
        return error(req, 400, "InvalidArgument", "The x-amz-copy-source-range value must be of the form bytes=first-last where first and last are the zero-based offsets of the first and last bytes to copy", {}, {{"ArgumentName", pre + "range"}});
      part.data = std::make_shared<const std::string>(data.substr(a, z - a + 1));
    } else {
      // A copy of the whole source shares its buffer; only a range, above, needs new memory.
      part.data = sv->data;
    }
  } else {
    if (auto bad = checkMd5(req, bodyMd5)) return *bad;
    part.data = keepBody(std::move(body));
  }
  part.etag = copy ? md5Hex(*part.data) : toHex(bodyMd5);
  // A copied part is digested here under the lock, while one sent by the client brings the digests
  // made before the lock was taken.
  part.crc = !vos() ? 0 : copy ? crc64(*part.data) : bodyCrc;  // only the vendor dialect tells it
  // The values for the reply are taken out before the part is moved into the upload.
  std::uint64_t crc = part.crc;
  std::string etag = part.etag;
  std::int64_t lm = part.lastModified;
  u->second.parts[partNumber] = std::move(part);
  FakeHttpResponse r;
  if (copy) {
    r = xml(200, "<CopyPartResult><LastModified>" + isoDate(lm) + "</LastModified><ETag>&quot;" +
                     etag + "&quot;</ETag></CopyPartResult>");
  }
  r.headers.add("ETag", "\"" + etag + "\"");
  if (vos()) r.headers.add("x-vos-hash-crc64ecma", std::to_string(crc));
  return r;
}

FakeHttpResponse FakeObjectStore::Impl::complete(const FakeHttpRequest& req, Bucket& b,
                                                 const std::string& bucket, const std::string& key) {
  // Everything is validated first and the upload is changed only at the end, so a refused
  // completion can be tried again with the same parts.
  std::string uploadId = req.queryParam("uploadId").value_or("");
  auto u = b.uploads.find(uploadId);
  if (u == b.uploads.end() || u->second.key != key)
    return error(req, 404, "NoSuchUpload", "The specified upload does not exist. The upload ID may be invalid, or the upload may have been aborted or completed.", {}, {{"UploadId", uploadId}});
  auto root = elements(req.body, "CompleteMultipartUpload");
  auto parts = root.empty() ? std::vector<std::string>() : elements(root.front(), "Part");
  if (parts.empty())
    return error(req, 400, "MalformedXML", "The XML you provided was not well-formed or did not validate against our published schema.");
  std::string md5s;
  int previous = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    int number = 0;
    try {
      number = std::stoi(element(parts[i], "PartNumber").value_or(""));
    } catch (...) {
      return error(req, 400, "MalformedXML", "The XML you provided was not well-formed or did not validate against our published schema.");
    }
    // Numbers must rise strictly from above zero, which refuses a part named twice as well as one
    // out of order. Gaps such as 1, 3, 7 are accepted.
    if (number <= previous)
      return error(req, 400, "InvalidPartOrder", "The list of parts was not in ascending order. The parts list must be specified in order by part number.");
    previous = number;
    std::string etag = unquote(element(parts[i], "ETag").value_or(""));
    auto part = u->second.parts.find(number);
    // The ETag must match the part as it is now; if the part was sent again in the meantime, the
    // older ETag is refused.
    if (part == u->second.parts.end() || part->second.etag != etag)
      return error(req, 400, "InvalidPart", "One or more of the specified parts could not be found.  The part may not have been uploaded, or the specified entity tag may not match the part's entity tag.", {}, {{"UploadId", uploadId}, {"PartNumber", std::to_string(number)}, {"ETag", etag}});
  }
  // The last part may be of any size, so the loop stops before it; an upload of a single part is
  // not checked at all.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    int number = std::stoi(element(parts[i], "PartNumber").value_or("0"));
    if (u->second.parts.at(number).data->size() < options.minPartSize)
      return error(req, 400, "EntityTooSmall", "Your proposed upload is smaller than the minimum allowed object size.");
  }
  if (forbidOverwrite(req) && latest(b, key) != nullptr)
    return error(req, 409, "FileAlreadyExists", "The object you specified already exists and can not be overwritten.");
  // The object is its parts, not a copy of them; its CRC-64 is combined from theirs.
  std::vector<std::shared_ptr<const std::string>> pieces;
  std::uint64_t crc = 0;
  for (const auto& text : parts) {
    int number = std::stoi(element(text, "PartNumber").value_or("0"));
    const Part& part = u->second.parts.at(number);
    pieces.push_back(part.data);
    // Starts from zero, which combining leaves at the first part's own CRC, and then extends by
    // one part after the other, using lengths and CRCs without reading the bytes.
    if (vos()) crc = crc64Combine(crc, part.crc, part.data->size());
    // Turns the hexadecimal ETag back into the 16 raw bytes of the MD5, because the object's ETag
    // is made from raw digests.
    std::string hex = part.etag, raw;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
      raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    md5s += raw;
  }
  Version v;
  // The usual form for multipart objects: the MD5 of the parts' digests strung together, then a
  // dash and the number of parts. Three parts give 48 bytes to hash and an ETag ending in "-3".
  v.etag = md5Hex(md5s) + "-" + std::to_string(parts.size());
  v.crc = crc;
  v.data = ObjectData::ofParts(std::move(pieces));
  v.lastModified = nowSeconds();
  v.meta = u->second.meta;
  v.contentType = u->second.contentType;
  v.storageClass = u->second.storageClass;
  v.tagging = u->second.tagging;
  v.objectType = "Multipart";
  // Only after the metadata has been copied out of it, since this invalidates the iterator. Parts
  // uploaded but not named in the request are dropped with it.
  b.uploads.erase(u);
  store(b, key, std::move(v));
  const Version& stored = b.keys[key].back();
  std::string scheme = options.tls ? "https://" : "http://";
  FakeHttpResponse r = xml(200, "<CompleteMultipartUploadResult><Location>" + scheme + "127.0.0.1:" +
                                    std::to_string(server->port()) + "/" + xmlEscape(bucket) + "/" +
                                    xmlEscape(percentEncode(key, "/")) + "</Location><Bucket>" +
                                    xmlEscape(bucket) + "</Bucket><Key>" + outKey(req, key) +
                                    "</Key><ETag>&quot;" + stored.etag +
                                    "&quot;</ETag></CompleteMultipartUploadResult>");
  if (b.versioned) r.headers.add(p() + "version-id", stored.versionId);
  if (vos()) r.headers.add("x-vos-hash-crc64ecma", std::to_string(stored.crc));
  return r;
}

FakeHttpResponse FakeObjectStore::Impl::abort(const FakeHttpRequest& req, Bucket& b) {
  std::string uploadId = req.queryParam("uploadId").value_or("");
  // erase answers how many entries it removed, so an id that is unknown, completed or already
  // aborted gives the error.
  if (b.uploads.erase(uploadId) == 0)
    return error(req, 404, "NoSuchUpload", "The specified upload does not exist. The upload ID may be invalid, or the upload may have been aborted or completed.", {}, {{"UploadId", uploadId}});
  return FakeHttpResponse::empty(204);
}

namespace {
// Reads a count or marker from the query. A missing or empty value gives the fallback; a bad one
// also sets the flag, which is not cleared here, so a caller may read several parameters and test
// once.
std::uint64_t intParam(const FakeHttpRequest& req, const char* name, std::uint64_t fallback,
                       bool* bad) {
  auto v = req.queryParam(name);
  if (!v || v->empty()) return fallback;
  try {
    std::size_t used = 0;
    long long n = std::stoll(*v, &used);
    // Trailing characters and negative numbers are sent down the same path as text that does not
    // parse: "10x" is read as 10 but uses two of its three characters.
    if (used != v->size() || n < 0) throw std::invalid_argument("neg");
    return static_cast<std::uint64_t>(n);
  } catch (...) {
    *bad = true;
    return fallback;
  }
}
const char* kOwner = "<Owner><ID>fakeowner</ID><DisplayName>fake</DisplayName></Owner>";
}  // namespace

FakeHttpResponse FakeObjectStore::Impl::listParts(const FakeHttpRequest& req, Bucket& b,
                                                  const std::string& bucket, const std::string& key) {
  std::string uploadId = req.queryParam("uploadId").value_or("");
  auto u = b.uploads.find(uploadId);
  if (u == b.uploads.end() || u->second.key != key)
    return error(req, 404, "NoSuchUpload", "The specified upload does not exist. The upload ID may be invalid, or the upload may have been aborted or completed.", {}, {{"UploadId", uploadId}});
  bool bad = false;
  std::uint64_t marker = intParam(req, "part-number-marker", 0, &bad);
  // The page size is what the client asks for, cut to the store's own cap, so tests can force
  // short pages.
  std::uint64_t maxParts = std::min<std::uint64_t>(intParam(req, "max-parts", 1000, &bad), listPageCap.load());
  if (bad) return error(req, 400, "InvalidArgument", "Invalid listing argument.");
  std::string items;
  std::uint64_t count = 0, next = 0;
  bool truncated = false;
  for (const auto& [n, part] : u->second.parts) {
    if (static_cast<std::uint64_t>(n) <= marker) continue;
    // The page counts as truncated only when a further part has been found. With parts 1, 2, 3 and
    // a page of 2, the third part stops the loop and the next marker is 2; asking again from 2
    // gives part 3.
    if (count == maxParts) {
      truncated = true;
      break;
    }
    items += "<Part><PartNumber>" + std::to_string(n) + "</PartNumber><LastModified>" +
             isoDate(part.lastModified) + "</LastModified><ETag>&quot;" + part.etag +
             "&quot;</ETag><Size>" + std::to_string(part.data->size()) + "</Size></Part>";
    next = static_cast<std::uint64_t>(n);
    ++count;
  }
  std::string sc = u->second.storageClass.empty() ? "STANDARD" : u->second.storageClass;
  return xml(200, "<ListPartsResult><Bucket>" + xmlEscape(bucket) + "</Bucket><Key>" + outKey(req, key) +
                      "</Key><UploadId>" + uploadId + "</UploadId><Initiator><ID>fakeowner</ID>"
                      "<DisplayName>fake</DisplayName></Initiator>" + kOwner + "<StorageClass>" + sc +
                      "</StorageClass><PartNumberMarker>" + std::to_string(marker) +
                      "</PartNumberMarker><NextPartNumberMarker>" + std::to_string(next) +
                      "</NextPartNumberMarker><MaxParts>" + std::to_string(maxParts) +
                      "</MaxParts><IsTruncated>" + (truncated ? "true" : "false") + "</IsTruncated>" +
                      items + "</ListPartsResult>");
}

FakeHttpResponse FakeObjectStore::Impl::listUploads(const FakeHttpRequest& req, Bucket& b,
                                                    const std::string& bucket) {
  bool bad = false;
  std::uint64_t maxUploads = std::min<std::uint64_t>(intParam(req, "max-uploads", 1000, &bad), 1000);
  if (bad) return error(req, 400, "InvalidArgument", "Invalid listing argument.");
  std::string prefix = req.queryParam("prefix").value_or("");
  std::string delimiter = req.queryParam("delimiter").value_or("");
  std::string keyMarker = req.queryParam("key-marker").value_or("");
  std::string idMarker = req.queryParam("upload-id-marker").value_or("");
  // Uploads in key order, then by initiation.
  std::vector<const Upload*> all;
  for (const auto& [id, u] : b.uploads) all.push_back(&u);
  std::sort(all.begin(), all.end(), [](const Upload* x, const Upload* y) {
    return std::tie(x->key, x->initiated, x->uploadId) < std::tie(y->key, y->initiated, y->uploadId);
  });
  std::string items, prefixes, nextKey, nextId, lastPrefix;
  std::uint64_t count = 0;
  bool truncated = false;
  for (const Upload* u : all) {
    if (!startsWith(u->key, prefix)) continue;
    if (!keyMarker.empty()) {
      if (u->key < keyMarker) continue;
      if (u->key == keyMarker && (idMarker.empty() || u->uploadId <= idMarker)) continue;
    }
    // The common prefix under which this key is folded: with prefix "a/" and delimiter "/", the
    // key "a/b/c" has its next delimiter at 3 and folds into "a/b/". It stays empty for a key with
    // no delimiter after the prefix.
    std::string cp;
    if (!delimiter.empty()) {
      std::size_t at = u->key.find(delimiter, prefix.size());
      if (at != std::string::npos) cp = u->key.substr(0, at + delimiter.size());
    }
    // Keys are sorted, so those of one prefix follow each other and comparing with the last one
    // named is enough. A prefix at or before the marker belongs to an earlier page.
    if (!cp.empty() && (cp == lastPrefix || (!keyMarker.empty() && cp <= keyMarker))) continue;
    if (count == maxUploads) {
      truncated = true;
      break;
    }
    ++count;
    if (!cp.empty()) {
      lastPrefix = cp;
      prefixes += "<CommonPrefixes><Prefix>" + outKey(req, cp) + "</Prefix></CommonPrefixes>";
      // After a prefix the marker is the prefix itself, with no upload id.
      nextKey = cp;
      nextId.clear();
      continue;
    }
    items += "<Upload><Key>" + outKey(req, u->key) + "</Key><UploadId>" + u->uploadId +
             "</UploadId><Initiator><ID>fakeowner</ID><DisplayName>fake</DisplayName></Initiator>" +
             kOwner + "<StorageClass>" + (u->storageClass.empty() ? "STANDARD" : u->storageClass) +
             "</StorageClass><Initiated>" + isoDate(u->initiated) + "</Initiated></Upload>";
    nextKey = u->key;
    nextId = u->uploadId;
  }
  return xml(200, "<ListMultipartUploadsResult><Bucket>" + xmlEscape(bucket) + "</Bucket><KeyMarker>" +
                      outKey(req, keyMarker) + "</KeyMarker><UploadIdMarker>" + xmlEscape(idMarker) +
                      "</UploadIdMarker><NextKeyMarker>" + (truncated ? outKey(req, nextKey) : "") +
                      "</NextKeyMarker><NextUploadIdMarker>" + (truncated ? nextId : "") +
                      "</NextUploadIdMarker>" + "<Prefix>" + outKey(req, prefix) + "</Prefix>" +
                      (delimiter.empty() ? "" : "<Delimiter>" + outKey(req, delimiter) + "</Delimiter>") +
                      "<MaxUploads>" + std::to_string(maxUploads) + "</MaxUploads><IsTruncated>" +
                      (truncated ? "true" : "false") + "</IsTruncated>" + items + prefixes +
                      "</ListMultipartUploadsResult>");
}

// kind 1: list v1, 2: list v2, 3: versions.
namespace {

// The least string after every string that starts with `prefix` (empty: none is).
std::string prefixSuccessor(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xff) prefix.pop_back();
  // Raising the last byte gives the bound: "dir/" becomes "dir0", since "/" is 0x2F and "0" is
  // 0x30. Bytes of 0xFF cannot be raised and were dropped above, so "a\xff" becomes "b".
  if (!prefix.empty()) prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

}  // namespace

// Serves the three listings with one walk. They differ in how the start is given, in whether
// delete markers and older versions show, and in the reply's layout.
FakeHttpResponse FakeObjectStore::Impl::listObjects(const FakeHttpRequest& req, Bucket& b,
                                                    const std::string& bucket, int kind) {
  bool bad = false;
  std::uint64_t maxKeys = std::min<std::uint64_t>(intParam(req, "max-keys", 1000, &bad), listPageCap.load());
  if (bad) return error(req, 400, "InvalidArgument", "Provided max-keys not an integer or within integer range");
  std::string prefix = req.queryParam("prefix").value_or("");
  std::string delimiter = req.queryParam("delimiter").value_or("");
  // Start position: entries strictly after (startKey, startVersion).
  std::string startKey, versionMarker, token;
  bool versionStart = false;
  if (kind == 1) {
    startKey = req.queryParam("marker").value_or("");
  } else if (kind == 2) {
    startKey = req.queryParam("start-after").value_or("");
    if (auto t = req.queryParam("continuation-token"); t && !t->empty()) {
      token = *t;
      auto decoded = base64Decode(*t);
      // A continuation token is the base64 of "ct:" and the last name of the page before; the mark
      // refuses a token of another origin. When there is one, it takes the place of start-after.
      if (!decoded || !startsWith(*decoded, "ct:"))
        return error(req, 400, "InvalidArgument", "The continuation token provided is incorrect", {}, {{"ArgumentName", "continuation-token"}});
      startKey = decoded->substr(3);
    }
  } else {
    startKey = req.queryParam("key-marker").value_or("");
    versionMarker = req.queryParam("version-id-marker").value_or("");
    // With both markers the listing resumes within the versions of that key; with the key alone it
    // starts after all of them.
    versionStart = !startKey.empty() && !versionMarker.empty();
  }

  std::vector<Entry> page;
  // Named beside the page: neither counted against max-keys nor moving a marker.
  std::vector<Entry> extras;
  std::string lastRepeated;
  bool truncated = false;
  std::string lastPrefix;
  // A page visits the keys it names and one key per common prefix, whatever the bucket holds
  // before the start or under those prefixes: the walk starts at the later of the prefix and the
  // marker, and steps over a common prefix's keys at once.
  std::uint64_t visited = 0;
  // Keys before both the prefix and the marker cannot appear, so the walk begins at the greater of
  // the two. Each turn of the loop counts as one key visited, including those skipped.
  for (auto it = b.keys.lower_bound(std::max(prefix, startKey)); it != b.keys.end(); ++visited) {
    const std::string& key = it->first;
    // The keys that share a prefix are adjacent in the map, so the first that lacks it ends the
    // listing.
    if (!startsWith(key, prefix)) break;
    if (it->second.empty() || (kind != 3 && it->second.back().deleteMarker)) {
      ++it;
      continue;
    }
    std::string cp;
    if (!delimiter.empty()) {
      std::size_t at = key.find(delimiter, prefix.size());
      if (at != std::string::npos) cp = key.substr(0, at + delimiter.size());
    }
    if (!cp.empty()) {
      // The prefix was named on an earlier page when the marker is that prefix or a key beneath
      // it: with marker "dir/m" the prefix "dir/" sorts before it and is not repeated.
      const bool beforeStart = !startKey.empty() && cp <= startKey;
      if (b.repeatPrefixesAtMarker && beforeStart && cp != lastRepeated) {
        // The prefix is named again from its first key after the marker on.
        if (key > startKey) {
          lastRepeated = cp;
          extras.push_back({cp, nullptr, true, false});
        }
        // This fault mode advances key by key, as it must find the first key beyond the marker;
        // the ordinary path below jumps.
        ++it;
        continue;
      }
      if (cp != lastPrefix && !beforeStart) {
        // Tested before adding, so the flag is set only when there is a further entry to show on a
        // next page.
        if (page.size() == maxKeys) {
          truncated = true;
          break;
        }
        lastPrefix = cp;
        page.push_back({cp, nullptr, true, false});
      }
      // Steps over the keys beneath the prefix with one lookup: after "dir/" the walk continues at
      // the first key not less than "dir0". An empty successor means that nothing can follow.
      const std::string after = prefixSuccessor(cp);
      it = after.empty() ? b.keys.end() : b.keys.lower_bound(after);
      continue;
    }
    const auto& versions = it->second;
    // Advanced here so that the branches below may continue freely. `key` and `versions` still
    // refer to the map's node, which advancing does not disturb.
    ++it;
    if (kind != 3) {
      // lower_bound may land on the marker itself, which the client has already received.
      if (key == startKey) continue;
      if (page.size() == maxKeys) {
        truncated = true;
        break;
      }
      page.push_back({key, &versions.back(), false, true});
      continue;
    }
    // Versions, newest first.
    bool skipping = versionStart && key == startKey;
    if (key == startKey && !versionStart) continue;
    for (std::size_t i = versions.size(); i-- > 0;) {
      const Version& v = versions[i];
      if (skipping) {
        // The marker version is itself skipped; the next older one is the first to be named.
        if (v.versionId == versionMarker) skipping = false;
        continue;
      }
      if (page.size() == maxKeys) {
        truncated = true;
        break;
      }
      // The newest version stands last in the list, so it is the one at the highest index.
      page.push_back({key, &v, false, i + 1 == versions.size()});
    }
    if (truncated) break;
  }

  listingVisits.fetch_add(visited, std::memory_order_relaxed);

  // Stray entries for this prefix: an existing key's entry carries its object, any other one an
  // empty standard object.
  static const Version kStrayVersion = [] {
    Version v;
    v.data = std::make_shared<const std::string>();
    v.etag = "d41d8cd98f00b204e9800998ecf8427e";
    return v;
  }();
  for (auto it = b.strays.begin(); it != b.strays.end();) {
    if (it->prefix != prefix) {
      ++it;
      continue;
    }
    if (it->asPrefix) {
      extras.push_back({it->entry, nullptr, true, false});
    } else {
      auto found = b.keys.find(it->entry);
      const Version* v = found != b.keys.end() && !found->second.empty() ? &found->second.back() : &kStrayVersion;
      extras.push_back({it->entry, v, false, true});
    }
    // Counted down once for each listing of exactly this prefix; the caller's check for zero times
    // keeps it from starting at zero.
    if (--it->remaining == 0) {
      it = b.strays.erase(it);
    } else {
      ++it;
    }
  }

  auto objectXml = [&](const Entry& e, const char* element) {
    const Version& v = *e.version;
    std::string x = std::string("<") + element + "><Key>" + outKey(req, e.key) + "</Key>";
    if (kind == 3) {
      x += "<VersionId>" + v.versionId + "</VersionId><IsLatest>" + (e.latest ? "true" : "false") +
           "</IsLatest>";
    }
    x += "<LastModified>" + isoDate(v.lastModified) + "</LastModified>";
    // A delete marker shows its version and date but neither ETag, size nor storage class.
    if (!v.deleteMarker) {
      x += "<ETag>&quot;" + v.etag + "&quot;</ETag>";
      if (vos()) x += "<Type>" + v.objectType + "</Type>";
      x += "<Size>" + std::to_string(v.data.size()) + "</Size><StorageClass>" +
           (v.storageClass.empty() ? "STANDARD" : v.storageClass) + "</StorageClass>";
      // The vendor's listings carry the restore state the HEAD reply shows.
      if (vos() && v.restoreState != 0) x += "<RestoreInfo>" + xmlEscape(restoreText(v)) + "</RestoreInfo>";
    }
    // The second form of the listing names the owner only on request; the other two do so for each
    // entry.
    if (kind != 2 || req.queryParam("fetch-owner") == "true") x += kOwner;
    x += std::string("</") + element + ">";
    return x;
  };

  std::string items, prefixes;
  // Strays and repeated prefixes come first in the reply, so they can stand out of order with the
  // page.
  std::vector<Entry> named = extras;
  named.insert(named.end(), page.begin(), page.end());
  for (const auto& e : named) {
    if (e.isPrefix)
      prefixes += "<CommonPrefixes><Prefix>" + outKey(req, e.key) + "</Prefix></CommonPrefixes>";
    else if (kind == 3)
      items += objectXml(e, e.version->deleteMarker ? "DeleteMarker" : "Version");
    else
      items += objectXml(e, "Contents");
  }
  std::string common = "<Name>" + xmlEscape(bucket) + "</Name><Prefix>" + outKey(req, prefix) + "</Prefix>";
  std::string delimiterXml = delimiter.empty() ? "" : "<Delimiter>" + outKey(req, delimiter) + "</Delimiter>";
  // A listing with encoded keys says so, whichever way it was asked for.
  std::string encoding = urlEncoded(req) ? "<EncodingType>url</EncodingType>" : "";
  std::string truncXml = std::string("<IsTruncated>") + (truncated ? "true" : "false") + "</IsTruncated>";
  // The last name of the page proper. Next markers and tokens are made from it, so the extra
  // entries cannot shift where the following page starts.
  std::string last = page.empty() ? std::string() : page.back().key;
  if (kind == 1) {
    return xml(200, "<ListBucketResult>" + common + "<Marker>" + outKey(req, startKey) + "</Marker>" +
                        (truncated ? "<NextMarker>" + outKey(req, last) + "</NextMarker>" : "") +
                        "<MaxKeys>" + std::to_string(maxKeys) + "</MaxKeys>" + delimiterXml + encoding +
                        truncXml + items + prefixes + "</ListBucketResult>");
  }
  if (kind == 2) {
    std::string x = "<ListBucketResult>" + common + delimiterXml + "<MaxKeys>" + std::to_string(maxKeys) +
                    "</MaxKeys>" + encoding + "<KeyCount>" + std::to_string(page.size()) + "</KeyCount>" +
                    truncXml;
    if (!token.empty()) x += "<ContinuationToken>" + xmlEscape(token) + "</ContinuationToken>";
    if (truncated) x += "<NextContinuationToken>" + base64Encode("ct:" + last) + "</NextContinuationToken>";
    if (auto sa = req.queryParam("start-after"); sa && !sa->empty())
      x += "<StartAfter>" + outKey(req, *sa) + "</StartAfter>";
    return xml(200, x + items + prefixes + "</ListBucketResult>");
  }
  std::string nextVersion;
  // A page ending in a common prefix has no version to resume from, so the version marker stays
  // empty and the next page starts after the prefix.
  if (truncated && !page.empty() && !page.back().isPrefix) nextVersion = page.back().version->versionId;
  return xml(200, "<ListVersionsResult>" + common + "<KeyMarker>" + outKey(req, startKey) +
                      "</KeyMarker><VersionIdMarker>" + xmlEscape(versionMarker) + "</VersionIdMarker>" +
                      (truncated ? "<NextKeyMarker>" + outKey(req, last) + "</NextKeyMarker><NextVersionIdMarker>" +
                                       nextVersion + "</NextVersionIdMarker>"
                                 : "") +
                      "<MaxKeys>" + std::to_string(maxKeys) + "</MaxKeys>" + delimiterXml + encoding +
                      truncXml + items + prefixes + "</ListVersionsResult>");
}

FakeHttpResponse FakeObjectStore::Impl::append(const FakeHttpRequest& req, Bucket& b,
                                               const std::string& key, std::string body,
                                               const std::string& bodyMd5) {
  if (auto bad = checkMd5(req, bodyMd5)) return *bad;
  std::uint64_t position = 0;
  try {
    // The position is required: a missing one is empty text, which stoull refuses like other text
    // that is no number.
    position = std::stoull(req.queryParam("position").value_or(""));
  } catch (...) {
    return error(req, 400, "InvalidArgument", "The position of append is invalid.");
  }
  const Version* current = latest(b, key);
  if (current != nullptr && current->objectType != "Appendable")
    return error(req, 409, "ObjectNotAppendable", "The object is not appendable.");
  std::uint64_t length = current == nullptr ? 0 : current->data.size();
  // The client must name the present length, which is 0 for a new object. Of two clients appending
  // at the same position, the second is refused and told the position to use.
  if (position != length) {
    auto r = error(req, 409, "PositionNotEqualToLength", "Position is not equal to file length.");
    r.headers.add("x-vos-next-append-position", std::to_string(length));
    return r;
  }
  Version v;
  if (current != nullptr) {
    v = *current;
    // Carries on from the CRC of the existing bytes, so only the appended ones are read for it.
    v.crc = crc64(body, current->crc);
    // Makes a new buffer, because the old one may be shared with copies of the object, older
    // versions or a reply still being sent.
    v.data = std::make_shared<const std::string>(*current->data + body);
  } else {
    v.objectType = "Appendable";
    // Taken before the body is moved into the object in the next statement.
    v.crc = crc64(body);
    v.data = keepBody(std::move(body));
    v.meta = userMeta(req);
    v.contentType = req.headers.value("Content-Type");
    v.storageClass = req.headers.value("x-vos-storage-class");
  }
  // The digest of the joined content, not of the piece just sent, so each append reads the whole
  // object.
  v.etag = md5Hex(*v.data);
  v.lastModified = nowSeconds();
  store(b, key, std::move(v));
  const Version& stored = b.keys[key].back();
  FakeHttpResponse r;
  r.headers.add("ETag", "\"" + stored.etag + "\"");
  r.headers.add("x-vos-next-append-position", std::to_string(stored.data.size()));
  r.headers.add("x-vos-hash-crc64ecma", std::to_string(stored.crc));
  if (b.versioned) r.headers.add("x-vos-version-id", stored.versionId);
  return r;
}

FakeHttpResponse FakeObjectStore::Impl::putSymlink(const FakeHttpRequest& req, Bucket& b,
                                                   const std::string& key) {
  std::string target = percentDecode(req.headers.value("x-vos-symlink-target"));
  // Only a missing target is refused. Whether the target exists is found out when the link is
  // read, so a link may be made before its target.
  if (target.empty()) return error(req, 400, "InvalidArgument", "The symlink target is missing.");
  if (forbidOverwrite(req) && latest(b, key) != nullptr)
    return error(req, 409, "FileAlreadyExists", "The object you specified already exists and can not be overwritten.");
  Version v;
  v.symlinkTarget = target;
  v.objectType = "Symlink";
  v.data = std::make_shared<const std::string>();
  // The ETag is made from the target's name, as the link has no bytes; it changes when the link is
  // pointed elsewhere.
  v.etag = md5Hex(target);
  v.lastModified = nowSeconds();
  v.meta = userMeta(req);
  v.storageClass = req.headers.value("x-vos-storage-class");
  store(b, key, std::move(v));
  const Version& stored = b.keys[key].back();
  FakeHttpResponse r;
  r.headers.add("ETag", "\"" + stored.etag + "\"");
  if (b.versioned) r.headers.add("x-vos-version-id", stored.versionId);
  return r;
}

FakeHttpResponse FakeObjectStore::Impl::restore(const FakeHttpRequest& req, Bucket& b,
                                                const std::string& key) {
  auto it = b.keys.find(key);
  if (it == b.keys.end() || it->second.empty() || it->second.back().deleteMarker)
    return error(req, 404, "NoSuchKey", "The specified key does not exist.", {}, {{"Key", key}});
  Version& v = it->second.back();
  if (!archivedClass(v.storageClass))
    return error(req, 403, "InvalidObjectState", "The operation is not valid for the object's storage class.");
  // An empty body is accepted and leaves the days and tier blank in the recorded request; a body
  // that is present must hold the expected root element.
  if (!req.body.empty() && !elements(req.body, "RestoreRequest").size())
    return error(req, 400, "MalformedXML", "The XML you provided was not well-formed or did not validate against our published schema.");
  if (v.restoreState == 1)
    return error(req, 409, "RestoreAlreadyInProgress", "Object restore is already in progress");
  // Asking again for an object already restored succeeds and changes nothing, the expiry included.
  if (v.restoreState == 2) return FakeHttpResponse::empty(200);
  // The object stays unreadable in this state until finishRestore moves it on; time alone does
  // not.
  v.restoreState = 1;
  auto days = element(req.body, "Days");
  auto tier = element(req.body, "Tier");
  v.restoreRequest = "Days=" + days.value_or("") + " Tier=" + tier.value_or("");
  return FakeHttpResponse::empty(202);
}

FakeHttpResponse FakeObjectStore::Impl::batchCopy(const FakeHttpRequest& req, Bucket& b) {
  // Here the digest is compulsory, while checkMd5 alone would let a request without one pass.
  if (!req.headers.has("Content-MD5"))
    return error(req, 400, "MissingContentMD5", "Missing required header for this request: Content-MD5.");
  if (auto bad = checkMd5(req, md5Raw(req.body))) return *bad;
  auto root = elements(req.body, "Copy");
  if (root.empty())
    return error(req, 400, "MalformedXML", "The XML you provided was not well-formed or did not validate against our published schema.");
  std::string ok, failed;
  for (const auto& o : elements(root.front(), "Object")) {
    std::string source = element(o, "SourceKey").value_or("");
    std::string target = element(o, "TargetKey").value_or("");
    const Version* sv = latest(b, source);
    auto forced = b.failCopies.find(source);
    // Problems are reported per object and the loop goes on, so one reply can name both successes
    // and failures. A failure set up for the source is told first, then a missing source, then an
    // empty target.
    if (sv == nullptr || target.empty() || forced != b.failCopies.end()) {
      std::string status = forced != b.failCopies.end() ? forced->second
                           : sv == nullptr              ? "NoSuchKey"
                                                        : "InvalidArgument";
      failed += "<Object><SourceKey>" + xmlEscape(source) + "</SourceKey><TargetKey>" + xmlEscape(target) +
                "</TargetKey><ErrorStatus>" + xmlEscape(status) + "</ErrorStatus></Object>";
      continue;
    }
    // Copied before storing: when source and target are the same key, store() may clear or move
    // the list that `sv` points into.
    Version v = *sv;
    v.lastModified = nowSeconds();
    store(b, target, std::move(v));
    ok += "<Object><SourceKey>" + xmlEscape(source) + "</SourceKey><TargetKey>" + xmlEscape(target) +
          "</TargetKey><ETag>&quot;" + b.keys[target].back().etag + "&quot;</ETag></Object>";
  }
  return xml(200, "<BatchCopyResult><Success>" + ok + "</Success><Failed>" + failed +
                      "</Failed></BatchCopyResult>");
}

FakeHttpResponse FakeObjectStore::Impl::bucketInfo(const std::string& bucket, const Bucket& b) {
  // One address serves as both the external and the internal endpoint.
  std::string host = "127.0.0.1:" + std::to_string(server->port());
  return xml(200, "<BucketInfo><Bucket><CreationDate>" + isoDate(b.created) +
                      "</CreationDate><ExtranetEndpoint>" + host + "</ExtranetEndpoint><IntranetEndpoint>" +
                      host + "</IntranetEndpoint><Location>" + xmlEscape(options.region) +
                      "</Location><Name>" + xmlEscape(bucket) +
                      "</Name><StorageClass>Standard</StorageClass><Versioning>" +
                      (b.versioned ? "Enabled" : "") +
                      "</Versioning><DataLakeStorage>Disabled</DataLakeStorage>"
                      "<ServerSideEncryptionRule><SSEAlgorithm>None</SSEAlgorithm>"
                      "</ServerSideEncryptionRule></Bucket></BucketInfo>");
}

FakeObjectStore::FakeObjectStore() : FakeObjectStore(Options{}) {}

// Builds the server and connects it to the store: requests that no route of the server takes go to
// handle().
FakeObjectStore::FakeObjectStore(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  // Keyed by access key id; of two entries with the same id the later one counts.
  for (const auto& c : impl_->options.credentials) impl_->credentials[c.accessKeyId] = c;
  FakeHttpServer::Options http;
  http.tls = impl_->options.tls;
  http.certificates = impl_->options.certificates;
  http.port = impl_->options.port;
  http.bodyMd5 = true;
  // Called by the server to learn whether a digest should be taken as a body arrives; null means
  // none. The pointers to Impl captured here and below stay good because Impl owns the server and
  // outlives its requests.
  http.bodyDigest = [impl = impl_.get()](const FakeHttpRequest& req) -> std::unique_ptr<FakeBodyDigest> {
    auto algorithm = impl->checksumAsReceived(req);
    if (!algorithm) return nullptr;
    return std::make_unique<ChecksumWhileReceived>(*algorithm);
  };
  impl_->server = std::make_unique<FakeHttpServer>(http);
  Impl* impl = impl_.get();
  impl_->server->fallback([impl](const FakeHttpRequest& req) { return impl->handle(req); });
}

// Stops the server before the members are destroyed, since its handlers use the store's state
// through a plain pointer.
FakeObjectStore::~FakeObjectStore() { impl_->server->stop(); }

FakeHttpServer& FakeObjectStore::server() { return *impl_->server; }
ObjectDialect FakeObjectStore::dialect() const { return impl_->options.dialect; }
std::string FakeObjectStore::endpoint() const {
  return "127.0.0.1:" + std::to_string(impl_->server->port());
}

// Adds a route on the server itself, so reading the journal passes by handle(): it needs no
// signature and is not entered among the operations. Each line has the method, target, status and
// number of body bytes.
void FakeObjectStore::serveJournal() {
  FakeHttpServer& http = server();
  http.route("GET", "/_fake/journal", [&http](const FakeHttpRequest&) {
    FakeHttpResponse response;
    for (const auto& entry : http.journal()) {
      response.body += entry.method + " " + entry.target + " " + std::to_string(entry.status) + " " +
                       std::to_string(entry.responseBodyBytes) + "\n";
    }
    return response;
  }, true);
}

std::string FakeObjectStore::baseUrl() const { return impl_->server->baseUrl(); }

void FakeObjectStore::addCredential(ObjectCredential credential) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->credentials[credential.accessKeyId] = std::move(credential);
}

// On a bucket that exists already this keeps the objects and resets the versioning setting and
// creation time.
void FakeObjectStore::createBucket(const std::string& bucket, bool versioned) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto& b = impl_->buckets[bucket];
  b.versioned = versioned;
  b.created = nowSeconds();
}

bool FakeObjectStore::hasBucket(const std::string& bucket) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->buckets.count(bucket) != 0;
}

// Writes directly, without a request: no operation is logged, and no fault or overwrite rule
// applies. The bucket must have been created, otherwise it throws.
void FakeObjectStore::putObject(const std::string& bucket, const std::string& key, std::string data,
                                std::map<std::string, std::string> userMetadata) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->buckets.find(bucket);
  if (it == impl_->buckets.end()) throw std::invalid_argument("no bucket " + bucket);
  Version v = plainVersion(std::move(data));
  // The names are expected in full, with the dialect's prefix, since they are sent back as headers
  // just as they stand here, only lowered.
  for (auto& [k, val] : userMetadata) v.meta[lower(k)] = val;
  impl_->store(it->second, key, std::move(v));
}

// Returns a copy, which joins a multipart object first. For looking at a part of a large object
// objectRange is the cheaper way.
std::optional<std::string> FakeObjectStore::objectData(const std::string& bucket,
                                                       const std::string& key) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->buckets.find(bucket);
  if (it == impl_->buckets.end()) return std::nullopt;
  const Version* v = impl_->latest(it->second, key);
  if (v == nullptr) return std::nullopt;
  return *v->data;
}

std::optional<std::pair<std::shared_ptr<const std::string>, std::string_view>> FakeObjectStore::objectRange(
    const std::string& bucket, const std::string& key, std::uint64_t offset, std::uint64_t length) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->buckets.find(bucket);
  if (it == impl_->buckets.end()) return std::nullopt;
  const Version* v = impl_->latest(it->second, key);
  // Comparing the length with what is left avoids a sum that could wrap. For 10 bytes and offset 8
  // two are left, so a length of 3 is refused; offset 10 with length 0 is accepted.
  if (v == nullptr || offset > v->data.size() || length > v->data.size() - offset) return std::nullopt;
  return v->data.range(offset, length);
}

std::optional<std::uint64_t> FakeObjectStore::objectSize(const std::string& bucket, const std::string& key) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->buckets.find(bucket);
  if (it == impl_->buckets.end()) return std::nullopt;
  const Version* v = impl_->latest(it->second, key);
  if (v == nullptr) return std::nullopt;
  // Known without the bytes, so an object kept in parts stays that way.
  return v->data.size();
}

std::optional<std::string> FakeObjectStore::objectETag(const std::string& bucket, const std::string& key) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->buckets.find(bucket);
  if (it == impl_->buckets.end()) return std::nullopt;
  const Version* v = impl_->latest(it->second, key);
  if (v == nullptr) return std::nullopt;
  return v->etag;
}

std::map<std::string, std::string> FakeObjectStore::objectMetadata(const std::string& bucket,
                                                                   const std::string& key) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->buckets.find(bucket);
  if (it == impl_->buckets.end()) return {};
  const Version* v = impl_->latest(it->second, key);
  return v == nullptr ? std::map<std::string, std::string>() : v->meta;
}

std::string FakeObjectStore::objectContentType(const std::string& bucket, const std::string& key) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->buckets.find(bucket);
  if (it == impl_->buckets.end()) return {};
  const Version* v = impl_->latest(it->second, key);
  return v == nullptr ? std::string() : v->contentType;
}

// Changes the newest version in place: no new version appears and the modification time stays. An
// unknown bucket or key is ignored.
void FakeObjectStore::setContentType(const std::string& bucket, const std::string& key,
                                     const std::string& contentType) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto b = impl_->buckets.find(bucket);
  if (b == impl_->buckets.end()) return;
  auto it = b->second.keys.find(key);
  if (it == b->second.keys.end() || it->second.empty()) return;
  it->second.back().contentType = contentType;
}

std::vector<std::string> FakeObjectStore::listKeys(const std::string& bucket) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::vector<std::string> out;
  auto it = impl_->buckets.find(bucket);
  if (it == impl_->buckets.end()) return out;
  // Gives the keys a plain listing would show, in byte order, without those hidden by a delete
  // marker.
  for (const auto& [k, versions] : it->second.keys)
    if (!versions.empty() && !versions.back().deleteMarker) out.push_back(k);
  return out;
}

void FakeObjectStore::removeObject(const std::string& bucket, const std::string& key) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->buckets.find(bucket);
  if (it == impl_->buckets.end()) return;
  Bucket& b = it->second;
  // Follows the rule of deleteObject for a request without a version: a marker in a versioned
  // bucket, removal of the key in another.
  if (b.versioned) {
    Version marker;
    marker.deleteMarker = true;
    marker.lastModified = nowSeconds();
    marker.data = std::make_shared<const std::string>();
    impl_->store(b, key, std::move(marker));
  } else {
    b.keys.erase(key);
  }
}

std::size_t FakeObjectStore::versionCount(const std::string& bucket, const std::string& key) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->buckets.find(bucket);
  if (it == impl_->buckets.end()) return 0;
  auto k = it->second.keys.find(key);
  // Delete markers are versions and are counted too.
  return k == it->second.keys.end() ? 0 : k->second.size();
}

void FakeObjectStore::setPartUploadDelay(std::chrono::milliseconds delay) { impl_->partDelayMs = delay.count(); }

void FakeObjectStore::setGetDelay(std::chrono::milliseconds delay) { impl_->getDelayMs = delay.count(); }

int FakeObjectStore::maxGetsInFlight() const { return impl_->maxGetsInFlight.load(); }

std::uint64_t FakeObjectStore::listingKeysVisited() const { return impl_->listingVisits.load(); }

// Kept between 1 and 1000. A cap of zero would give pages without entries, from which a client
// could not move on.
void FakeObjectStore::setListPageCap(std::uint64_t cap) { impl_->listPageCap = std::clamp<std::uint64_t>(cap, 1, 1000); }

int FakeObjectStore::maxPartUploadsInFlight() const { return impl_->maxPartsInFlight.load(); }

// Resets to the number being handled now rather than to zero, so parts still under way are
// reflected in the new maximum.
void FakeObjectStore::resetPartUploadStats() { impl_->maxPartsInFlight = impl_->partsInFlight.load(); }

std::size_t FakeObjectStore::uploadsInProgress(const std::string& bucket) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto it = impl_->buckets.find(bucket);
  return it == impl_->buckets.end() ? 0 : it->second.uploads.size();
}

bool FakeObjectStore::finishRestore(const std::string& bucket, const std::string& key,
                                    std::chrono::seconds keepFor) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto b = impl_->buckets.find(bucket);
  if (b == impl_->buckets.end()) return false;
  auto it = b->second.keys.find(key);
  // Only a restore that was started can finish; for a key in another state the answer is false and
  // nothing changes.
  if (it == b->second.keys.end() || it->second.empty() || it->second.back().restoreState != 1) return false;
  it->second.back().restoreState = 2;
  // The expiry is what the restore header will show; the state stays as set here when that time
  // has passed.
  it->second.back().restoreExpiry = nowSeconds() + keepFor.count();
  return true;
}

std::string FakeObjectStore::storageClassOf(const std::string& bucket, const std::string& key) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  const Version* v = impl_->latest(bucket, key);
  return v ? v->storageClass : std::string();
}

std::string FakeObjectStore::restoreRequestOf(const std::string& bucket, const std::string& key) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  const Version* v = impl_->latest(bucket, key);
  // The text stays in the version after the restore has finished, but is told only while it is
  // under way.
  return v && v->restoreState == 1 ? v->restoreRequest : std::string();
}

std::string FakeObjectStore::taggingOf(const std::string& bucket, const std::string& key) const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  const Version* v = impl_->latest(bucket, key);
  return v ? v->tagging : std::string();
}

void FakeObjectStore::setStorageClass(const std::string& bucket, const std::string& key,
                                      const std::string& storageClass) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto b = impl_->buckets.find(bucket);
  if (b == impl_->buckets.end()) return;
  auto it = b->second.keys.find(key);
  if (it == b->second.keys.end() || it->second.empty()) return;
  it->second.back().storageClass = storageClass;
  // A new class starts without a restore, so an object put into an archive class is unreadable
  // until it is restored, whatever was done before.
  it->second.back().restoreState = 0;
}

void FakeObjectStore::failDeletesOf(const std::string& bucket, const std::string& key,
                                    std::string code) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  // Adds the bucket if it does not exist yet, as do the other methods here that reach it through
  // operator[].
  impl_->buckets[bucket].failDeletes[key] = std::move(code);
}

void FakeObjectStore::failBatchCopiesOf(const std::string& bucket, const std::string& sourceKey,
                                        std::string errorStatus) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  auto& fails = impl_->buckets[bucket].failCopies;
  // An empty status withdraws an earlier setting and lets copies of that source succeed again.
  if (errorStatus.empty())
    fails.erase(sourceKey);
  else
    fails[sourceKey] = std::move(errorStatus);
}

// Makes a function to pass to rewriteResponses. The strings are moved into it, so it does not
// depend on the caller's variables.
std::function<void(FakeHttpResponse&)> FakeObjectStore::setHeader(std::string name, std::string value) {
  return [name = std::move(name), value = std::move(value)](FakeHttpResponse& r) { r.headers.set(name, value); };
}

std::function<void(FakeHttpResponse&)> FakeObjectStore::replaceBody(std::string body) {
  return [body = std::move(body)](FakeHttpResponse& r) {
    r.body = body;
    // The announced length belonged to the old content and is removed with it.
    r.headContentLength.reset();
  };
}

// Applies to the next `count` successful responses that match; errors do not use it up. Rules
// added earlier go first.
void FakeObjectStore::rewriteResponses(std::string method, std::string pathPrefix,
                                       std::function<void(FakeHttpResponse&)> rewrite,
                                       std::size_t count) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->rewrites.push_back({std::move(method), std::move(pathPrefix), std::move(rewrite), count});
}

std::function<void(FakeHttpResponse&)> FakeObjectStore::wrongCrc64() {
  return [](FakeHttpResponse& r) {
    for (const char* name : {"x-vos-hash-crc64ecma"}) {
      auto v = r.headers.get(name);
      std::uint64_t n = 0;
      try {
        n = v ? std::stoull(*v) : 0;
      } catch (...) {
      }
      // XOR with a constant other than zero gives a value different from the one sent. When the
      // header is missing or not a number, the constant itself is sent.
      r.headers.set(name, std::to_string(n ^ 0x5a5a5a5aull));
    }
  };
}

// Names the operation from the method and query alone, before anything is checked. Faults, racing
// writes, the token check and the log all go by this name, so a change here changes what they
// match.
ObjectOperation FakeObjectStore::Impl::classify(const FakeHttpRequest& req, const std::string& bucket,
                                               const std::string& key) const {
  ObjectOperation op;
  op.bucket = bucket;
  op.key = key;
  op.blockToken = req.headers.value("x-vos-hdfs-block-token");
  // For a parameter given more than once the last value stays.
  for (auto& [k, v] : req.queryParams()) op.params[k] = v;
  const std::string& m = req.method;
  auto has = [&](const char* name) { return req.hasQueryParam(name); };
  // Requests without a key concern a bucket or the list of buckets; those that are not a listing
  // or a multiple delete are lumped together as "Other".
  if (key.empty()) {
    if (m == "GET" && has("versions")) {
      op.name = "ListObjectVersions";
    } else if (m == "GET" && has("uploads")) {
      op.name = "Multipart";
    } else if (m == "GET" && req.queryParam("list-type") == "2") {
      op.name = "ListObjectsV2";
    } else if (m == "GET" && !bucket.empty() &&
               !(has("bucketInfo") || has("location") || has("bucketArchiveDirectRead"))) {
      op.name = "ListObjects";
    } else if (m == "POST" && has("delete")) {
      op.name = "DeleteMultipleObjects";
      bool urlKeys = vos() && lower(req.headers.value("encoding-type")) == "url";
      for (const auto& o : elements(req.body, "Object")) {
        std::string k = xmlUnescape(element(o, "Key").value_or(""));
        op.keys.push_back(urlKeys ? percentDecode(k) : k);
      }
    } else {
      op.name = "Other";
    }
    return op;
  }
  const bool copy = req.headers.has(p() + "copy-source");
  if (m == "HEAD") {
    op.name = has("objectMeta") ? "GetObjectMeta" : "HeadObject";
  } else if (m == "GET") {
    op.name = has("objectMeta") ? "GetObjectMeta"
              : has("uploadId") ? "Multipart"
              : (has("symlink") || has("tagging")) ? "Other"
                                                    : "GetObject";
  } else if (m == "PUT") {
    // A part copied from an object is named like a part sent with its bytes, since the part
    // parameters are tested before the copy header.
    op.name = (has("partNumber") || has("uploadId")) ? "UploadPart"
              : has("tagging")                      ? "PutObjectTagging"
              : has("symlink")                      ? "Other"
              : copy                                ? "CopyObject"
                                                    : "PutObject";
  } else if (m == "DELETE") {
    op.name = has("uploadId") ? "Multipart" : has("tagging") ? "Other" : "DeleteObject";
  } else if (m == "POST") {
    op.name = (has("uploads") || has("uploadId")) ? "Multipart" : has("restore") ? "RestoreObject" : "Other";
  } else {
    op.name = "Other";
  }
  return op;
}

std::optional<FakeHttpResponse> FakeObjectStore::Impl::operationFault(const FakeHttpRequest& req,
                                                                     const ObjectOperation& op) {
  for (auto& f : operationFaults) {
    // The first matching fault with uses left answers the request. Faults used up stay in the list
    // and are passed over, so several set for the same operation take effect one after another.
    if (f.remaining == 0 || f.name != op.name || f.bucket != op.bucket || !operationNames(op, f.key)) continue;
    --f.remaining;
    return error(req, f.status, f.code, f.code == "AccessDenied" ? "Access Denied" : f.code);
  }
  return std::nullopt;
}

void FakeObjectStore::Impl::writeRacing(Bucket& b, const ObjectOperation& op) {
  for (auto& w : racingWrites) {
    if (w.done || w.name != op.name || w.bucket != op.bucket || !operationNames(op, w.key)) continue;
    // Marked before the data is moved out, so the entry is not matched again with an emptied
    // string. Unlike a fault, all waiting writes that match are made for one request.
    w.done = true;
    store(b, w.key, plainVersion(std::move(w.data)));
  }
}

std::string ObjectOperation::describe() const {
  std::string out = name;
  // A multiple delete is described by how many keys it named, not by their names.
  if (name == "DeleteMultipleObjects") return out + " " + std::to_string(keys.size());
  if (startsWith(name, "List")) {
    auto param = [&](const char* p) {
      auto it = params.find(p);
      if (it != params.end() && !it->second.empty()) out += std::string(" ") + p + "=" + it->second;
    };
    // The prefix is shown even when empty, the other parameters only when they have a value, as in
    // "ListObjectsV2 prefix=a/ max-keys=2".
    out += " prefix=" + (params.count("prefix") ? params.at("prefix") : std::string());
    for (const char* p : {"delimiter", "marker", "start-after", "continuation-token", "key-marker",
                          "version-id-marker", "max-keys"})
      param(p);
    return out;
  }
  return key.empty() ? out : out + " " + key;
}

void FakeObjectStore::skipDeletesOf(const std::string& bucket, const std::string& key) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->buckets[bucket].skipDeletes.insert(key);
}

void FakeObjectStore::addStrayListingEntry(const std::string& bucket, const std::string& prefix, std::string entry,
                                           bool asPrefix, std::size_t times) {
  // An entry stored with zero uses would wrap when listObjects counts it down and would then
  // hardly ever be removed.
  if (times == 0) return;
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->buckets[bucket].strays.push_back({prefix, std::move(entry), asPrefix, times});
}

void FakeObjectStore::setRepeatPrefixesAtMarker(const std::string& bucket, bool on) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->buckets[bucket].repeatPrefixesAtMarker = on;
}

// Counted for the process as a whole, not per store, so a test should compare the value before and
// after what it measures.
std::uint64_t FakeObjectStore::wholeObjectPasses() { return gWholeObjectPasses.load(std::memory_order_relaxed); }

std::vector<ObjectOperation> FakeObjectStore::operations() const {
  std::lock_guard<std::mutex> lock(impl_->opsMu);
  // A copy of the log, oldest first; requests that finish later do not show in it.
  return impl_->operations;
}

std::size_t FakeObjectStore::countOperations(std::string_view name) const {
  std::lock_guard<std::mutex> lock(impl_->opsMu);
  // "*" stands for operations of whatever name. Since a full log drops its older half, the count
  // covers what is still held.
  if (name == "*") return impl_->operations.size();
  return static_cast<std::size_t>(std::count_if(impl_->operations.begin(), impl_->operations.end(),
                                                [&](const ObjectOperation& o) { return o.name == name; }));
}

void FakeObjectStore::clearOperations() {
  std::lock_guard<std::mutex> lock(impl_->opsMu);
  impl_->operations.clear();
}

void FakeObjectStore::setBlockTokenCheck(BlockTokenCheck check) {
  std::lock_guard<std::mutex> lock(impl_->tokenCheckMu);
  // An empty function switches the check off again.
  impl_->tokenCheck = std::move(check);
}

// Answers the next `times` matching operations with this error. An empty key matches whatever key
// is named, while the bucket has to be given.
void FakeObjectStore::failOperation(std::string name, std::string bucket, std::string key, int status,
                                    std::string code, std::size_t times) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->operationFaults.push_back({std::move(name), std::move(bucket), std::move(key), std::move(code), status, times});
}

// The data becomes an ordinary object without metadata at the moment the named operation is about
// to be handled, which lets a test place a write between two steps of a client.
void FakeObjectStore::writeBeforeNext(std::string name, std::string bucket, std::string key, std::string data) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->racingWrites.push_back({std::move(name), std::move(bucket), std::move(key), std::move(data)});
}

// Makes a fault for the server to send by itself. Such a reply does not pass through finish(), so
// the request id is made here and put into both the document and the headers.
FakeFault FakeObjectStore::errorFault(int status, const std::string& code,
                                      const std::string& message) const {
  std::string requestId = randomHex(8);
  std::string doc = impl_->errorDocument(code, message, "", requestId, {});
  FakeHttpHeaders headers{{"Content-Type", "application/xml"}, {"x-vos-request-id", requestId}};
  if (!impl_->vos()) headers.add("x-amz-request-id", requestId);
  return FakeFault::withStatus(status, doc, headers);
}

}  // namespace qvo::testing
