// Static helpers of the cache client: object keys, backend paths, slashes, blocklet ids and
// locations (qvfsx_util_path.cc), and data sizes, URL decoding, addresses, user, time, byte
// orders, permission texts, random numbers and the cluster probe (qvfsx_util.cc).
//
// Texts pass as shared strings; null ("missing") and empty are different values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/qvo_str_util.h"

class QvfsxPath;
class QvfsxBlockletGroupListProto;
class QvfsxCloudCredentialProto;
class QvfsxFileStoreConf;
class QvfsxFileStoreOpContext;
class QvoAuthCredentialsProviderOptions;
class QvfsxSimpleBlockletInfoProto;

class QvfsxUtil {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  QvfsxUtil() = delete;

  static constexpr const char* DATA_CACHE_TMP_FILE_PREFIX = "zidarizivi_";

  // ---- path-kind tests: prefix tests of the whole text ----
  static bool isHdfsPath(const StrPtr& text);
  static bool isLocalPath(const StrPtr& text);
  static bool isObjectPath(const StrPtr& text);

  // ---- object keys and URLs ----
  static StrPtr pathToVosPath(const StrPtr& path);
  static StrPtr pathToS3Path(const StrPtr& path) { return pathToVosPath(path); }
  static StrPtr getVosKey(const StrPtr& dir, const StrPtr& name);
  static StrPtr getVosFullPath(const StrPtr& bucket, const StrPtr& dir, const StrPtr& name);
  static StrPtr getMetadataDumpVosKey(const StrPtr& base, const StrPtr& dir, const StrPtr& name, int32_t n);
  static QvoStringsPtr getComponents(const StrPtr& path);

  // ---- slashes ----
  static bool hasTrailingSlash(const StrPtr& text);
  static StrPtr maybeAddTrailingSlash(const StrPtr& text);
  static StrPtr ensureSlash(const StrPtr& text);
  static StrPtr stripSlash(const StrPtr& text);
  static StrPtr stripSlashDeep(const StrPtr& text);
  // Trailing slashes removed; "/" and a text of slashes only give "/"; missing or empty give "".
  static StrPtr pathToLegalPath(const StrPtr& path);
  static StrPtr getParent(const StrPtr& path);
  // Shortens `path` itself by its trailing slashes.
  static StrPtr getLastSection(const StrPtr& path);
  // The last character of the prefix stands for any character: /a/b/ accepts /a/bc.
  static bool acceptPath(const StrPtr& path, const StrPtr& prefix);
  // `base` (a URI, or a path) followed by the names of `rest`, each after exactly one "/": the
  // "/"s ending base's path and the empty names of rest do not count, a "/" ending rest is kept
  // (one "/" ends the result when rest has no names but base's path or rest ends with one). Null
  // when a name of rest is "." or "..": the result would not name a path below base.
  static StrPtr joinBelow(const std::string& base, std::string_view rest);

  // ---- backend paths ----
  static std::shared_ptr<QvfsxPath> getRemoteUrl(const StrPtr& url);
  static StrPtr getBackendFullPath(const StrPtr& url);
  static StrPtr getBackendPath(const StrPtr& url);

  // ---- blocklet ids and locations ----
  static StrPtr getBlockletId(const StrPtr& fileId, int32_t index);
  static StrPtr blockletId2BlobId(const StrPtr& id);
  static StrPtr blockletId2BlockletIdx(const StrPtr& id);
  static StrPtr generateBlockletLocation(const StrPtr& address, const StrPtr& suffix);
  static StrPtr generateBlockletLocation(const StrPtr& address, int32_t number);
  static void parseBlockletLocation(const StrPtr& location, StrPtr& address, int32_t& number);
  static std::shared_ptr<QvfsxBlockletGroupListProto> convertSimpleBlock(
      const std::vector<std::shared_ptr<QvfsxSimpleBlockletInfoProto>>& infos);
  static StrPtr getDataCacheTmpFileName(const StrPtr& name);

  // ---- general ----
  static std::string bytesToSized(int64_t n);
  // Bytes of "64", "64k", "64kb", "64m", "64g" (trimmed, any case); 0 for an empty text. An
  // invalid text or a value beyond the signed 64-bit range gives -1 after a message on stderr.
  static int64_t parseDataSizeString(std::string text);
  // Decodes "+" and %XX into out (at least strlen(in) + 1 bytes); the count written, or -1 at a
  // bad escape.
  static int32_t urlDecode(const char* in, char* out);
  // 0 with out replaced, or -1 with out untouched.
  static int32_t urlDecode(const std::string& in, std::string& out);
  static StrPtr makeAddress(const StrPtr& hosts, int32_t port);
  static std::string makeAddress(const std::string& host, int32_t port);
  static StrPtr getIp(const StrPtr& address);
  static StrPtr getCurrentPath();
  // The effective user's name into `user`; false (with `user` untouched and the reason in
  // `error`) when the system has no password record for it.
  static bool getLocalUser(std::string& user, std::string* error = nullptr);
  static int32_t getTid();
  static int64_t getCurrentMilliSeconds();
  static std::string logTime();
  static std::string getDay();
  static char* encodeBigEndian64(char* buf, uint64_t value);
  static uint64_t decodeBigEndian64(const char* buf);
  static char* encodeLitEndian64(std::string& text, uint64_t value);
  static std::string getRwxPermission(int16_t mode);
  static std::string judgePermission(char digit);
  static int64_t thread_safe_rand_range_int64(int64_t low, int64_t high);
  static double thread_safe_rand_range_double(double low, double high);
  static void thread_safe_shuffle(std::vector<int32_t>& list);
  static void thread_safe_shuffle(std::vector<StrPtr>& list);
  static void thread_safe_shuffle(std::vector<int64_t>& list);
  // Probes the managed-cluster environment variables and paths on every call.
  static bool isPYX();

  // ---- backend settings of a path (qvfsx_util_store_conf.cc) ----
  // A path qualifies when it is valid and has a bucket; otherwise these give false and leave
  // their output untouched.
  using ConfPtr = std::shared_ptr<QvfsxFileStoreConf>;
  using CredentialPtr = std::shared_ptr<QvoAuthCredentialsProviderOptions>;
  static bool getRegionFromStoreConf(const std::shared_ptr<QvfsxPath>& path, StrPtr& region, const ConfPtr& conf);
  static bool getEndpointFromStoreConf(const std::shared_ptr<QvfsxPath>& path, std::string& endpoint,
                                       const ConfPtr& conf);
  // A provider endpoint (format "JSON") wins over static keys.
  static bool getCredentialsFromStoreConf(const std::shared_ptr<QvfsxPath>& path, CredentialPtr& options,
                                          const ConfPtr& conf);
  // "vozedevo.vos.signer.version", else "zidarizivi.vos.signer.version"; 0 when neither is set
  // (or is "none", or does not begin with a number that fits 32 bits).
  static int32_t getVosSignerVersionFromStoreConf(const ConfPtr& conf);
  static void fillFileStoreConf(const std::shared_ptr<QvfsxPath>& path, std::shared_ptr<QvfsxFileStoreOpContext>& ctx,
                                const ConfPtr& conf);
  static std::shared_ptr<QvfsxCloudCredentialProto> genCloudCredential(const StrPtr& id, const StrPtr& secret);
  // Null when the part the record needs is absent or does not verify, and for a provider
  // endpoint that is not an http(s) URL (a peer chose it). A provider over plain HTTP to a host
  // other than loopback logs one warning per endpoint.
  static CredentialPtr convertCloudCredentialInfo(const std::shared_ptr<QvfsxCloudCredentialProto>& credential);
};

uint64_t getTidInternal();

// Rotation over the replica addresses of one transfer: each address is handed out once, starting
// after a clock-drawn position.
class TransferTry {
 public:
  using StrPtr = std::shared_ptr<std::string>;
  explicit TransferTry(const StrPtr& text);
  explicit TransferTry(std::shared_ptr<std::vector<StrPtr>> addresses);
  // For tests: a fixed start position.
  TransferTry(std::shared_ptr<std::vector<StrPtr>> addresses, int32_t startIndex);

  StrPtr nextAddress();
  bool contains(const StrPtr& address) const;
  void reset();
  int32_t getReplica() const;

 private:
  void drawStart();

  std::shared_ptr<std::vector<StrPtr>> addresses;
  int32_t startIndex = 0;
  int32_t triedCount = 0;
};
