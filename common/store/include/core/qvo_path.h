// Parsed form of a path URI as stores see it: scheme, user info, host and port (the host split into
// bucket and endpoint at its first dot), the path and a query that directly follows the authority.
//
// Composed texts (root, normalised text, parent) keep the user info as given, password included:
// they are values that back ends receive. Log lines and status messages use toPrintable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class QvoHandleCtx;

// The texts of one path in one block: the text to parse and the parts a parse finds in it.
struct QvoPathTexts {
  std::string text;
  std::string scheme;
  std::string userInfo;
  std::string host;
  std::string bucket;
  std::string endpoint;
  std::string path;
  std::string query;
  bool claimed = false;  // the parts belong to a parse
};

class QvoPath {
 public:
  using StrPtr = std::shared_ptr<std::string>;

  // init must be called next.
  explicit QvoPath(StrPtr text);
  // The text is texts->text; the parts are held in the same block (which may be one element of
  // storage shared by many paths, owned through the aliasing pointer).
  explicit QvoPath(std::shared_ptr<QvoPathTexts> texts);
  // The text is `text` (the parse reads it, never writes it; null reads as empty); the parts are
  // held in `texts`, as above.
  QvoPath(StrPtr text, std::shared_ptr<QvoPathTexts> texts);
  virtual ~QvoPath() = default;

  // A part of at most this many characters is written into the path's own texts (where a string
  // holds it without an allocation) rather than held as another path's: a copy costs less than
  // the reference counts of a pointer held, taken and dropped with each path and its copies.
  static constexpr std::size_t kInlineChars = 15;

  // Parses the text; an unusable text only clears the valid flag, the context is never changed.
  virtual void init(const std::shared_ptr<QvoHandleCtx>& ctx);
  // As init, for the many paths of one listing: a part (scheme, user info, host, bucket,
  // endpoint) longer than kInlineChars and equal to the parsed sibling's is held as the sibling's
  // text, not a copy.
  void initLike(const std::shared_ptr<QvoHandleCtx>& ctx, const QvoPath& sibling);
  // As init, for the many paths under one directory, without scanning the text again: when this
  // text begins with the text `prefix` parsed, and that parse found its path part at a "/" with at
  // least one more character after it, every part but the path is the prefix's (a copy when it
  // has at most kInlineChars characters, else held as the prefix's text) and the path is the rest
  // of this text. Otherwise changes nothing and is false.
  bool initUnder(const std::shared_ptr<QvoHandleCtx>& ctx, const QvoPath& prefix);
  // As initUnder for the text of `prefix` followed by `rest`, without that text being made:
  // toString composes it when asked. The text this path was made with is neither read nor changed
  // (until toString replaces it; init parses it). False (nothing changed) where initUnder would
  // decline.
  bool initBelow(const QvoPath& prefix, std::string_view rest);

  bool isValid() const { return _valid; }
  // True once init has run.
  bool isParsed() const { return _parsed; }

  // Each part is handed out as a pointer that keeps the text it points at alive.
  StrPtr getScheme() const { return part(kScheme, _scheme, &QvoPathTexts::scheme); }
  StrPtr getHost() const { return part(kHost, _host, &QvoPathTexts::host); }
  StrPtr getBucket() const {
    return (_inTexts & kBucketIsHost) != 0 ? getHost() : part(kBucket, _bucket, &QvoPathTexts::bucket);
  }
  StrPtr getEndpoint() const { return part(kEndpoint, _endpoint, &QvoPathTexts::endpoint); }
  StrPtr getUserInfo() const { return part(kUserInfo, _userInfo, &QvoPathTexts::userInfo); }
  StrPtr getRawPath() const { return part(kPath, _path, &QvoPathTexts::path); }
  // The text getRawPath points at, without a pointer made for it.
  const std::string& rawPathText() const { return text(kPath, _path, &QvoPathTexts::path); }
  StrPtr getQuery() const { return part(kQuery, _query, &QvoPathTexts::query); }
  int32_t getPort() const { return _port; }

  // Empty when invalid; "/" stays; otherwise without one trailing "/".
  StrPtr getPath() const;
  // Empty when invalid or the path is "/"; otherwise the path without its leading "/".
  StrPtr getObjectKey() const;
  // scheme "://" [userinfo "@"] host [":" port]; empty when invalid.
  StrPtr getRoot() const;
  // Root followed by the path; the stored text becomes that value. Empty when invalid. Safe to
  // call from several threads at once.
  StrPtr toString();
  // Root followed by the path with a password in the user info shown as "***", for log lines
  // and status messages; empty when invalid or never parsed. Changes nothing.
  std::string toPrintable() const;
  // Root followed by the parent of the path; empty when invalid.
  StrPtr getParent() const;
  // When valid, makes value (with "/" put in front when missing) the path.
  void setPath(const StrPtr& value);

 protected:
  // For derived paths that split the host their own way.
  void setBucketAndEndpoint(StrPtr bucket, StrPtr endpoint) {
    _bucket = std::move(bucket);
    _endpoint = std::move(endpoint);
    _inTexts &= static_cast<uint8_t>(~(kBucket | kEndpoint | kBucketIsHost));
  }

 private:
  // A part whose bit is set in _inTexts is its slot of _texts (no pointer of its own is held: a
  // path of a listing then costs no reference count per part); otherwise it is the pointer held.
  enum : uint8_t {
    kScheme = 1,
    kHost = 2,
    kBucket = 4,
    kEndpoint = 8,
    kUserInfo = 16,
    kPath = 32,
    kQuery = 64,
    kBucketIsHost = 128,  // the bucket is the host, whichever text that is
    kAllInTexts = kScheme | kHost | kBucket | kEndpoint | kUserInfo | kPath | kQuery,
  };

  StrPtr part(uint8_t bit, const StrPtr& held, std::string QvoPathTexts::*slot) const {
    return (_inTexts & bit) != 0 ? StrPtr(_texts, &((*_texts).*slot)) : held;
  }
  // The text of a part, without a pointer made for it.
  const std::string& text(uint8_t bit, const StrPtr& held, std::string QvoPathTexts::*slot) const {
    return (_inTexts & bit) != 0 ? (*_texts).*slot : *held;
  }
  // The part `bit` of `from`, written into this path's texts when short, else held as from's text.
  void takePart(const QvoPath& from, uint8_t bit, StrPtr QvoPath::*member, std::string QvoPathTexts::*slot);
  // The text parsed: _text, or when that is null the text of the block of texts.
  const std::string& ownText() const { return _text != nullptr ? *_text : _texts->text; }
  // A new block of texts for a parse; a text held in the old block stays held.
  void freshTexts();
  // Every part but the path (held in this path's texts) as `prefix` has it; `pathAt` as _pathAt.
  void takeAllButPath(const QvoPath& prefix, uint32_t pathAt);
  void parse(const QvoPath* like);
  // Appends the root, with room for `more` characters after it.
  void appendRoot(std::string& out, std::size_t more) const;

  std::shared_ptr<QvoPathTexts> _texts;
  bool _valid = true;
  bool _parsed = false;
  uint8_t _inTexts = kAllInTexts;
  // Where the parse found the path part at a "/"; kNoPathAt otherwise.
  static constexpr uint32_t kNoPathAt = UINT32_MAX;
  uint32_t _pathAt = kNoPathAt;
  StrPtr _text;  // null: the text is _texts->text (no count taken on the block for it)
  StrPtr _scheme;
  StrPtr _host;
  int32_t _port = 0;
  StrPtr _bucket;
  StrPtr _endpoint;
  StrPtr _userInfo;
  StrPtr _path;
  StrPtr _query;
};
