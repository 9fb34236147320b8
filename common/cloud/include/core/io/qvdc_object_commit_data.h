// The pending-commit record of the magic committer: what a job committer needs to complete (or
// abort) an upload the magic writer left open. Stored as one line of JSON, ASCII only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QvdcObjectCommitData {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  static constexpr int32_t kVersion = 2;

  QvdcObjectCommitData() = default;
  virtual ~QvdcObjectCommitData() = default;

  void setUri(const StrPtr& v) { setIf(uri, v); }
  void setDestinationKey(const StrPtr& v) { setIf(destinationKey, v); }
  void setBucket(const StrPtr& v) { setIf(bucket, v); }
  void setUploadId(const StrPtr& v) { setIf(uploadId, v); }
  void setChecksum(const StrPtr& v) { setIf(checksum, v); }
  void addEtag(const StrPtr& v) {
    if (v) etags.push_back(*v);
  }
  void addLength(int64_t n) { length += n; }
  void setLength(int64_t n) { length = n; }
  // created = saved = ms; date = the local time of ms / 1000 as "%Y-%m-%d %H:%M:%S".
  void touch(int64_t ms);

  // The JSON document; false with the reason in *error ("illegal unicode character", "illegal
  // codepoint") when a text is not valid UTF-8.
  bool toJson(std::string* out, std::string* error) const;

  int32_t VERSION = kVersion;
  int64_t serialVersionUID = 0x10000 + kVersion;
  int32_t version = kVersion;
  std::string filename;
  std::string uri;
  std::string uploadId;
  std::string bucket;
  std::string destinationKey;
  int64_t created = 0;
  int64_t saved = 0;
  std::string date;
  std::string jobId;
  std::string taskId;
  std::string text;
  std::vector<std::string> etags;
  std::string checksum;
  std::map<std::string, std::string> extraData;
  int64_t length = 0;

 private:
  static void setIf(std::string& field, const StrPtr& v) {
    if (v) field = *v;
  }
};

// Appends the JSON string form of text (quoted, escaped, non-ASCII as \uXXXX); false with the
// reason when text is not valid UTF-8.
bool qvdcJsonEscape(const std::string& text, std::string* out, std::string* error);
