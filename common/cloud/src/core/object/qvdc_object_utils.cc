/*
 * Supplies the hashing, encoding and time formatting that object requests and their signing rely
 * on. Text and memory digests run on OpenSSL contexts kept per thread, while files and running
 * digests feed the incremental Digest class piece by piece. The internal helpers return raw bytes,
 * and the public methods pass these on or wrap them as hex or base64. An empty result from a
 * digest or MAC helper means failure, since even empty input has a digest of full length. The
 * fetched algorithm objects are the state shared between threads.
 */
#include "core/object/qvdc_object_utils.h"

#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <algorithm>
#include <cctz/time_zone.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/qvcom_file_util.h"
#include "core/vev2_glog.h"

namespace {

constexpr size_t kFilePiece = 1048576;
// convertGMTtoTimeStamp only compares against this format; the parsing itself uses the short one
// below, which has no weekday.
constexpr const char* kHeadTimeFormat = "%a, %d %h %Y %H:%M:%S GMT";
constexpr const char* kShortHeadTimeFormat = "%d %h %Y %H:%M:%S GMT";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Lets callers treat null as empty text. The returned reference is valid only while the string
// behind s lives.
const std::string& textOf(const QvoSharedString& s) {
  static const std::string empty;
  return s ? *s : empty;
}

std::string hexOf(std::string_view bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // The high half of the byte comes first, so 0x0A gives "0a" or "0A".
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0x0f]);
  }
  return out;
}

// Fetched algorithm objects are shared read-only between threads; contexts are per call.
const EVP_MD* digestOf(const char* name) {
  // Each static is fetched once, under the language's thread-safe initialisation, and kept for the
  // life of the process. A name other than MD5 or SHA1 selects SHA256.
  if (std::string_view(name) == "MD5") {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md;
  }
  if (std::string_view(name) == "SHA1") {
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    return md;
  }
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

EVP_MAC* hmacAlgorithm() {
  static EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}

// Incremental digest; an empty result means failure.
class Digest {
 public:
  explicit Digest(const char* name) : ctx_(EVP_MD_CTX_new()) {
    const EVP_MD* md = digestOf(name);
    // ok_ gathers every setup failure, so the constructor needs no exception; update then does
    // nothing and finish returns empty.
    ok_ = ctx_ != nullptr && md != nullptr && EVP_DigestInit_ex2(ctx_, md, nullptr) == 1;
  }
  ~Digest() { EVP_MD_CTX_free(ctx_); }
  Digest(const Digest&) = delete;
  Digest& operator=(const Digest&) = delete;

  void update(const void* data, size_t n) {
    // Once a step has failed, ok_ stays false and later pieces cannot hide the gap.
    if (ok_ && n > 0) ok_ = EVP_DigestUpdate(ctx_, data, n) == 1;
  }
  // Closes the digest, so it belongs after the last update.
  std::string finish() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_, out, &n) != 1) return {};
    return std::string(reinterpret_cast<char*>(out), n);
  }

 private:
  EVP_MD_CTX* ctx_;
  bool ok_ = false;
};

// One-shot digests on the thread's context of the algorithm, set up again for each (no allocation).
std::string digestOf(const char* name, std::string_view bytes) {
  struct Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
  };
  // Each thread owns one context per algorithm and frees it when the thread ends, so no locking is
  // needed.
  thread_local Context md5, sha1, sha256;
  const std::string_view which(name);
  EVP_MD_CTX* ctx = (which == "MD5" ? md5 : which == "SHA1" ? sha1 : sha256).ctx;
  const EVP_MD* md = digestOf(name);
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // The init call starts the context afresh, so what an earlier or failed call left in it does not
  // matter. Empty input skips the update, as its data pointer may be null.
  if (ctx == nullptr || md == nullptr || EVP_DigestInit_ex2(ctx, md, nullptr) != 1 ||
      (!bytes.empty() && EVP_DigestUpdate(ctx, bytes.data(), bytes.size()) != 1) ||
      EVP_DigestFinal_ex(ctx, out, &n) != 1) {
    return {};
  }
  return std::string(reinterpret_cast<char*>(out), n);
}

// The thread's HMAC context of one digest, its digest set once: a MAC then only sets its key, where
// setting the digest by name looks the algorithm up again on every call.
EVP_MAC_CTX* hmacContext(const char* digest) {
  struct Contexts {
    EVP_MAC_CTX* sha1 = nullptr;
    EVP_MAC_CTX* sha256 = nullptr;
    ~Contexts() {
      EVP_MAC_CTX_free(sha1);
      EVP_MAC_CTX_free(sha256);
    }
  };
  thread_local Contexts contexts;
  // A reference, so that the assignment at the end fills the thread's own slot. A name other than
  // SHA1 uses the SHA256 slot.
  EVP_MAC_CTX*& slot = std::string_view(digest) == "SHA1" ? contexts.sha1 : contexts.sha256;
  if (slot != nullptr) return slot;
  EVP_MAC* mac = hmacAlgorithm();
  EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  if (ctx == nullptr) return nullptr;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>(digest), 0),
                         OSSL_PARAM_construct_end()};
  if (EVP_MAC_CTX_set_params(ctx, params) != 1) {
    EVP_MAC_CTX_free(ctx);
    return nullptr;
  }
  // Stored only after the digest has been set; a failed setup leaves the slot null, and the next
  // call tries again.
  slot = ctx;
  return slot;
}

// HMAC with "SHA1" or "SHA256".
std::string hmacOf(const char* digest, std::string_view key, std::string_view data) {
  EVP_MAC_CTX* ctx = hmacContext(digest);
  if (ctx == nullptr) return {};
  // An empty key is legal for HMAC; OpenSSL wants a non-null pointer for it.
  static const unsigned char kNoKey = 0;
  const auto* keyBytes = key.empty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.data());
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t n = 0;
  // Starting with a new key discards the previous message, while the null parameter list keeps the
  // digest chosen in hmacContext.
  bool ok = EVP_MAC_init(ctx, keyBytes, key.size(), nullptr) == 1 &&
            EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1 &&
            EVP_MAC_final(ctx, out, &n, sizeof(out)) == 1;
  return ok ? std::string(reinterpret_cast<char*>(out), n) : std::string();
}

// Digest of `length` bytes of a file from `start` on, read in 1 MiB pieces; empty on failure.
std::string digestOfFile(const char* algorithm, const char* operation, const QvoSharedString& path, int64_t length,
                         uint64_t start) {
  int fd = QvcomFileUtil::openFile(textOf(path).c_str(), false, false);
  if (fd < 0) {
    LOG(WARNING) << operation << " cannot find file on local disk";
    return {};
  }
  Digest d(algorithm);
  std::vector<char> buffer(kFilePiece);
  // A length of 0 reads nothing and gives the digest of empty input. A length of 2500000 asks for
  // two pieces of 1048576 bytes and a last one of 402848, provided that each read is filled.
  int64_t remaining = length;
  int64_t offset = 0;
  while (remaining > 0) {
    size_t piece = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kFilePiece), remaining));
    int64_t n = QvcomFileUtil::readFile(fd, buffer.data(), static_cast<int64_t>(start) + offset, piece);
    // A file that ends before the requested length fails as a whole, because the digest of a
    // shorter range would not match the body that was announced.
    if (n <= 0) {
      LOG(WARNING) << operation << " reach end of file, readed: " << offset << " , excepted: " << length;
      QvcomFileUtil::closeFile(fd);
      return {};
    }
    // Only the bytes really read are counted, so after a short read the next one continues where
    // it stopped.
    d.update(buffer.data(), static_cast<size_t>(n));
    offset += n;
    remaining -= n;
  }
  QvcomFileUtil::closeFile(fd);
  return d.finish();
}

std::tm brokenDown(int64_t seconds, bool local) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (local) {
    // The _r variants write into the caller's structure, not into a buffer shared between threads.
    localtime_r(&t, &tm);
  } else {
    gmtime_r(&t, &tm);
  }
  return tm;
}

QvoSharedString formatTime(int64_t seconds, bool local, const char* format) {
  // Requests of one second format that second again and again (a date header, its signature):
  // each thread keeps its last UTC text of each of the two signing formats.
  struct Last {
    const char* format = nullptr;
    int64_t seconds = 0;
    std::string text;
  };
  // The format pointer is stored, not its text, so callers must pass string literals or other
  // storage that outlives the thread.
  thread_local Last last[2];
  Last* slot = nullptr;
  // A UTC format takes the slot that already holds it or the first free one. Local times have no
  // slot and are formatted on each call, as would be a third UTC format.
  if (!local) {
    for (Last& l : last) {
      if (l.format == nullptr || std::strcmp(l.format, format) == 0) {
        slot = &l;
        break;
      }
    }
    // A hit needs the same second even for the date-only format, so a new second on the same day
    // formats again.
    if (slot != nullptr && slot->format != nullptr && slot->seconds == seconds) return QvoStrUtil::toPtr(slot->text);
  }
  std::tm tm = brokenDown(seconds, local);
  char buf[64];
  // strftime returns 0 when the text does not fit, which leads to an empty string.
  size_t n = std::strftime(buf, sizeof(buf), format, &tm);
  std::string text(buf, n);
  if (slot != nullptr) *slot = {format, seconds, text};
  return QvoStrUtil::moveToPtr(std::move(text));
}

const cctz::time_zone& utcZone() {
  static const cctz::time_zone zone = cctz::utc_time_zone();
  return zone;
}

}  // namespace

QvoSharedString QvdcObjectUtils::urlEncode(const QvoSharedString& text, const char* extraSafe) {
  return QvoStrUtil::toPtr(urlEncode(std::string_view(textOf(text)), std::string_view(extraSafe ? extraSafe : "")));
}

// Works byte by byte and keeps letters, digits, "-_.~" and whatever extraSafe lists. "a b/c"
// becomes "a%20b%2Fc", or "a%20b/c" when extraSafe is "/". A percent sign is encoded like other
// bytes unless it is listed, so text that is already encoded gets encoded twice. A zero byte is
// always written as %00.
std::string QvdcObjectUtils::urlEncode(std::string_view text, std::string_view extraSafe) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                c == '.' || c == '~' || (c != 0 && extraSafe.find(static_cast<char>(c)) != std::string_view::npos);
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0f]);
    }
  }
  return out;
}

// No extra characters are kept, so a slash in the key becomes %2F.
QvoSharedString QvdcObjectUtils::encodeCopySource(const QvoSharedString& key) { return urlEncode(key, ""); }

// Four characters for each started group of three bytes: 1 and 3 bytes need 4, 4 bytes need 8. No
// terminating zero is counted, and base64Encode writes none.
int QvdcObjectUtils::base64EncodeMaxLength(int n) { return n <= 0 ? 0 : 4 * ((n + 2) / 3); }

// The caller provides at least base64EncodeMaxLength(n) characters in out; the return value is the
// number written. Three bytes form a 24-bit number that is cut into four 6-bit indexes: 4D 61 6E
// gives 19, 22, 5 and 46, which is "TWFu".
int QvdcObjectUtils::base64Encode(const unsigned char* data, int n, char* out) {
  int w = 0;
  int i = 0;
  for (; i + 2 < n; i += 3) {
    uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out[w++] = kBase64Alphabet[(v >> 18) & 63];
    out[w++] = kBase64Alphabet[(v >> 12) & 63];
    out[w++] = kBase64Alphabet[(v >> 6) & 63];
    out[w++] = kBase64Alphabet[v & 63];
  }
  // One or two bytes are left over. The missing ones count as zero bits and padding fills the
  // group: 4D alone gives "TQ==", 4D 61 gives "TWE=".
  if (i < n) {
    uint32_t v = uint32_t{data[i]} << 16;
    if (i + 1 < n) v |= uint32_t{data[i + 1]} << 8;
    out[w++] = kBase64Alphabet[(v >> 18) & 63];
    out[w++] = kBase64Alphabet[(v >> 12) & 63];
    out[w++] = i + 1 < n ? kBase64Alphabet[(v >> 6) & 63] : '=';
    out[w++] = '=';
  }
  return w;
}

std::string QvdcObjectUtils::base64Encode(std::string_view bytes) {
  // Lengths pass through int here, so both the input and the encoded length have to fit in one.
  std::string out(static_cast<size_t>(base64EncodeMaxLength(static_cast<int>(bytes.size()))), '\0');
  int n = base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), out.data());
  out.resize(static_cast<size_t>(n));
  return out;
}

// Returns the 16 raw bytes, not hex; null data counts as empty input whatever the length says.
QvoSharedString QvdcObjectUtils::md5(const char* data, size_t length) {
  return QvoStrUtil::moveToPtr(digestOf("MD5", std::string_view(data ? data : "", data ? length : 0)));
}

QvoSharedString QvdcObjectUtils::md5WithFile(const QvoSharedString& path, int64_t length, uint64_t offset) {
  return QvoStrUtil::moveToPtr(digestOfFile("MD5", "md5WithFile", path, length, offset));
}

// Defined here because Digest is local to this file. A null pointer marks a digest that was not
// asked for.
struct QvdcRunningDigests::Impl {
  std::unique_ptr<Digest> sha256;
  std::unique_ptr<Digest> md5;
};

QvdcRunningDigests::QvdcRunningDigests(bool sha256, bool md5) : impl_(std::make_unique<Impl>()) {
  if (sha256) impl_->sha256 = std::make_unique<Digest>("SHA256");
  if (md5) impl_->md5 = std::make_unique<Digest>("MD5");
}

QvdcRunningDigests::~QvdcRunningDigests() = default;

// Pieces must arrive in body order, since both digests run over the bytes as one stream.
void QvdcRunningDigests::update(const char* data, size_t length) {
  if (impl_->sha256) impl_->sha256->update(data, length);
  if (impl_->md5) impl_->md5->update(data, length);
}

std::shared_ptr<const QvdcBodyDigests> QvdcRunningDigests::finish() {
  auto out = std::make_shared<QvdcBodyDigests>();
  if (impl_->sha256) {
    std::string digest = impl_->sha256->finish();
    // The size check filters out a failed digest, whose result is empty; its field is then simply
    // not filled in.
    if (digest.size() == 32) out->sha256Hex = QvoStrUtil::moveToPtr(hexOf(digest, false));
  }
  if (impl_->md5) {
    std::string digest = impl_->md5->finish();
    if (digest.size() == 16) out->md5Base64 = QvoStrUtil::moveToPtr(QvdcObjectUtils::base64Encode(digest));
  }
  // Dropping the digests makes the object inert: later updates do nothing, and a second finish
  // returns a result without digests.
  impl_->sha256.reset();
  impl_->md5.reset();
  return out;
}

QvoSharedString QvdcObjectUtils::contentMd5(const QvoSharedString& body) {
  return contentMd5(std::string_view(textOf(body)));
}

QvoSharedString QvdcObjectUtils::contentMd5(std::string_view body) {
  std::string digest = digestOf("MD5", body);
  // An empty body still has a 16-byte digest and gets a regular value; the empty string stands for
  // failure only.
  if (digest.size() != 16) return QvoStrUtil::toPtr();
  return QvoStrUtil::moveToPtr(base64Encode(digest));
}

QvoSharedString QvdcObjectUtils::contentMd5(const QvoSharedString& path, int64_t length, uint64_t offset) {
  // A missing or too short file gives no digest, and so an empty string here.
  std::string digest = digestOfFile("MD5", "md5WithFile", path, length, offset);
  if (digest.size() != 16) return QvoStrUtil::toPtr();
  return QvoStrUtil::moveToPtr(base64Encode(digest));
}

QvoSharedString QvdcObjectUtils::HMAC_SHA1(const QvoSharedString& data, const QvoSharedString& key) {
  // The public methods with capital names take data before key, while hmacOf takes the key first,
  // so the arguments swap places.
  std::string mac = hmacOf("SHA1", textOf(key), textOf(data));
  if (mac.empty()) return QvoStrUtil::toPtr();
  return QvoStrUtil::moveToPtr(base64Encode(mac));
}

QvoSharedString QvdcObjectUtils::HMAC_SHA256(const QvoSharedString& data, const QvoSharedString& key) {
  return QvoStrUtil::moveToPtr(hmacOf("SHA256", textOf(key), textOf(data)));
}

// Returns raw bytes, so that one result can serve as the key of the next call, as V4 signing keys
// are derived. The result is empty on failure.
std::string QvdcObjectUtils::hmacSha256(std::string_view key, std::string_view data) {
  return hmacOf("SHA256", key, data);
}

std::string QvdcObjectUtils::hmacSha256Hex(std::string_view key, std::string_view data) {
  return hexOf(hmacOf("SHA256", key, data), false);
}

std::string QvdcObjectUtils::lowerHex(std::string_view bytes) { return hexOf(bytes, false); }

std::string QvdcObjectUtils::sha256Hex(std::string_view bytes) { return hexOf(digestOf("SHA256", bytes), false); }

QvoSharedString QvdcObjectUtils::HMAC_SHA256_HEX(const QvoSharedString& data, const QvoSharedString& key, bool upper) {
  return QvoStrUtil::moveToPtr(hexOf(hmacOf("SHA256", textOf(key), textOf(data)), upper));
}

QvoSharedString QvdcObjectUtils::SHA256(const QvoSharedString& text) {
  return QvoStrUtil::moveToPtr(digestOf("SHA256", textOf(text)));
}

QvoSharedString QvdcObjectUtils::SHA256_HEX(const QvoSharedString& text, bool upper) {
  return SHA256_HEX(std::string_view(textOf(text)), upper);
}

QvoSharedString QvdcObjectUtils::SHA256_HEX(std::string_view bytes, bool upper) {
  return QvoStrUtil::moveToPtr(hexOf(digestOf("SHA256", bytes), upper));
}

QvoSharedString QvdcObjectUtils::SHA256_HEX(const QvoSharedString& path, int64_t length, bool upper,
                                            uint64_t offset) {
  std::string digest = digestOfFile("SHA256", "SHA256_HEX", path, length, offset);
  // Failure stays visible as an empty string, whereas an empty range of a readable file gives the
  // full 64 hex digits.
  return QvoStrUtil::moveToPtr(digest.empty() ? std::string() : hexOf(digest, upper));
}

QvoSharedString QvdcObjectUtils::toHEX(const QvoSharedString& bytes, bool upper) {
  return QvoStrUtil::moveToPtr(hexOf(textOf(bytes), upper));
}

QvoSharedString QvdcObjectUtils::stripExcessSpaces(const QvoSharedString& text) {
  if (QvoStrUtil::isEmpty(text)) return text;
  QvoStrUtil::trim(text);
  // Without a double space the caller gets the same pointer back; a new string is made only when
  // runs have to be collapsed.
  if (text->find("  ") == std::string::npos) return text;
  std::string out = *text;
  stripExcessSpaces(out);
  return QvoStrUtil::moveToPtr(std::move(out));
}

// Cleans only the part from `from` on, so a value can be appended to a longer text and tidied in
// place. "k:  a   b " with from 2 becomes "k:a b".
void QvdcObjectUtils::stripExcessSpaces(std::string& text, size_t from) {
  constexpr const char* kWhiteSpace = " \t\n\v\f\r";
  const size_t last = text.find_last_not_of(kWhiteSpace);
  // Nothing but white space follows `from`, so the text is cut there; the minimum keeps a position
  // beyond the end from growing the string.
  if (last == std::string::npos || last < from) {
    text.resize(std::min(from, text.size()));
    return;
  }
  text.resize(last + 1);
  text.erase(from, text.find_first_not_of(kWhiteSpace, from) - from);
  if (text.find("  ", from) == std::string::npos) return;
  // Compacts in place: out never runs ahead of in, so no unread character is overwritten. Only
  // runs of spaces shrink, and other white space inside the text stays.
  size_t out = from;
  for (size_t in = from; in < text.size(); ++in) {
    const char c = text[in];
    if (c == ' ' && out > from && text[out - 1] == ' ') continue;
    text[out++] = c;
  }
  text.resize(out);
}

QvoSharedString QvdcObjectUtils::getGmtStrTime(int64_t seconds) {
  // Fixed English names keep the header independent of the process locale, which strftime would
  // follow.
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Zero stands for the current time, so the epoch itself cannot be formatted here.
  if (seconds == 0) seconds = nowSeconds();
  std::tm tm = brokenDown(seconds, false);
  char buf[64];
  // The precision pads with zeros: 86400 gives "Fri, 02 Jan 1970 00:00:00 GMT".
  int n = std::snprintf(buf, sizeof(buf), "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT", kDays[tm.tm_wday % 7], tm.tm_mday,
                        kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return QvoStrUtil::toPtr(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
}

QvoSharedString QvdcObjectUtils::getISO8601Time(int64_t seconds, bool local) {
  // In UTC, 86400 gives "19700102T000000Z".
  return formatTime(seconds, local, "%Y%m%dT%H%M%SZ");
}

QvoSharedString QvdcObjectUtils::getyyyymmddTime(int64_t seconds, bool local) {
  return formatTime(seconds, local, "%Y%m%d");
}

int64_t QvdcObjectUtils::convertGMTtoTimeStamp(const std::string& text, const std::string& format) {
  std::string input = text;
  std::string parseFormat = format;
  // The weekday is cut off and therefore not checked against the date. "Fri, 02 Jan 1970 00:00:00
  // GMT" leaves " 02 Jan 1970 00:00:00 GMT", whose leading blank cctz skips. Text without a comma,
  // or with its first comma at either end, is parsed whole.
  if (format == kHeadTimeFormat) {
    parseFormat = kShortHeadTimeFormat;
    size_t comma = text.find(',');
    if (comma != std::string::npos && comma != 0 && comma + 1 != text.size()) input = text.substr(comma + 1);
  }
  std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds> tp;
  if (!cctz::parse(parseFormat, input, utcZone(), &tp)) {
    LOG(WARNING) << "Failed to parse time " << text << " format " << format;
    // Zero marks a failed parse, and a caller cannot tell it from the epoch itself.
    return 0;
  }
  return tp.time_since_epoch().count();
}

int64_t QvdcObjectUtils::nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::vector<std::string> QvdcObjectUtils::sortedNames(const QvdcQueryParams& params) {
  std::vector<std::string> names;
  names.reserve(params.size());
  for (const auto& [name, value] : params) names.push_back(name);
  // std::string compares byte by byte, so upper case sorts before lower case: "B" comes before
  // "a".
  std::sort(names.begin(), names.end());
  return names;
}
