// An in-memory object store on the fake HTTP server, speaking the vendor dialect ("x-vos-"
// headers) or the S3 dialect ("x-amz-" headers): objects, ranges, copy, delete (one and many),
// multipart uploads, listings v1, v2 and versions, user metadata, CRC-64 and Content-MD5, error
// documents, with every request's signature checked by its own verifiers. The vendor dialect also
// has append, symbolic links, tagging, bucket info, the archive-direct-read switch, batch copy and
// a restore state machine (restore exists in both dialects) reflected in HEAD and in the listings.
// Every reply carries "x-vos-request-id" and "x-vos-server-time", in both dialects.
//
//   FakeObjectStore store({.dialect = ObjectDialect::kS3,
//                          .credentials = {{"AK", "SECRET", "", false}}});
//   store.createBucket("alpha");
//   // client: endpoint store.endpoint() ("127.0.0.1:PORT"), path style, or virtual host
//   // "alpha.localhost:PORT" mapped to 127.0.0.1.
//   store.server().addFaults("PUT", "/", {FakeObjectStore::errorFault(503, "SlowDown", "...")});
//
// Addressing: a Host of "<bucket>.<endpoint>" (any port) names the bucket; otherwise the first
// path segment does. Keys are percent-decoded (the vendor sends "/" as %2F, S3 keeps it).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/fake_http_server.h"
#include "testing/object_signature_verifier.h"

namespace qvo::testing {

// One request as the store operation it asks for (see FakeObjectStore::operations).
struct ObjectOperation {
  // "HeadObject", "GetObjectMeta", "GetObject", "PutObject", "CopyObject", "DeleteObject",
  // "DeleteMultipleObjects", "ListObjects", "ListObjectsV2", "ListObjectVersions",
  // "UploadPart", "Multipart" (initiate, complete, abort, list), "RestoreObject",
  // "PutObjectTagging", or "Other".
  std::string name;
  std::string bucket;
  std::string key;                            // decoded; empty for bucket operations
  std::map<std::string, std::string> params;  // decoded query parameters
  std::vector<std::string> keys;              // DeleteMultipleObjects: the keys of the body
  int status = 0;                             // the status answered
  std::string blockToken;                     // the "x-vos-hdfs-block-token" header, "" when absent
  // Compact text for sequence assertions: "HeadObject a/b", "GetObjectMeta a/",
  // "ListObjects prefix=a/ max-keys=1" (marker, start-after, continuation-token, key-marker and
  // delimiter shown when not empty), "DeleteMultipleObjects 1000", "PutObject a/".
  std::string describe() const;
};

class FakeObjectStore {
 public:
  struct Options {
    ObjectDialect dialect = ObjectDialect::kS3;
    bool tls = false;
    std::optional<TestCertificates> certificates;
    // Keys the store accepts. Empty: requests are not authenticated at all.
    std::vector<ObjectCredential> credentials;
    // Virtual-host suffix: a Host "<bucket>.<endpoint>[:port]" addresses <bucket>.
    std::string endpoint = "localhost";
    // Signing region SigV4 requests must name, as the service insists on its own: empty by default,
    // the region the library signs for an endpoint whose region it cannot tell.
    std::string region;
    std::string sldSignedEndpoint;  // see SignatureVerifierOptions
    bool checkClockSkew = true;     // refuse request dates more than 15 minutes off
    std::uint64_t minPartSize = 0;  // every part but the last must be at least this large
    std::uint16_t port = 0;
  };

  FakeObjectStore();
  explicit FakeObjectStore(Options options);
  ~FakeObjectStore();
  FakeObjectStore(const FakeObjectStore&) = delete;
  FakeObjectStore& operator=(const FakeObjectStore&) = delete;

  // The HTTP server underneath: faults, journal, certificates, port.
  FakeHttpServer& server();
  // From now on GET /_fake/journal answers the requests the server served so far, one line each:
  // method, target, status and the response body bytes sent (for the store run as a process).
  void serveJournal();
  ObjectDialect dialect() const;
  std::string endpoint() const;  // "127.0.0.1:PORT"
  std::string baseUrl() const;   // "http(s)://127.0.0.1:PORT"

  void addCredential(ObjectCredential credential);
  void createBucket(const std::string& bucket, bool versioned = false);
  bool hasBucket(const std::string& bucket) const;

  // Direct access for test set-up and assertions (no signature, no journal).
  void putObject(const std::string& bucket, const std::string& key, std::string data,
                 std::map<std::string, std::string> userMetadata = {});
  std::optional<std::string> objectData(const std::string& bucket, const std::string& key) const;
  // `length` bytes at `offset` of the latest version (none when they do not lie inside it): a view
  // of the buffer it is kept in and its owner (stored bytes are never changed), or a copy of those
  // bytes alone when they span buffers.
  std::optional<std::pair<std::shared_ptr<const std::string>, std::string_view>> objectRange(
      const std::string& bucket, const std::string& key, std::uint64_t offset, std::uint64_t length) const;
  // The latest version's size, without copying its bytes.
  std::optional<std::uint64_t> objectSize(const std::string& bucket, const std::string& key) const;
  // The latest version's ETag, without quotes.
  std::optional<std::string> objectETag(const std::string& bucket, const std::string& key) const;
  // User metadata of the latest version: lower-cased header names, e.g. "x-amz-meta-a".
  std::map<std::string, std::string> objectMetadata(const std::string& bucket,
                                                    const std::string& key) const;
  // Content-Type of the latest version ("" when none was stored); set it directly.
  std::string objectContentType(const std::string& bucket, const std::string& key) const;
  void setContentType(const std::string& bucket, const std::string& key, const std::string& contentType);
  std::vector<std::string> listKeys(const std::string& bucket) const;  // latest, sorted
  // Removes a key as an unversioned DELETE does (a delete marker in a versioned bucket).
  void removeObject(const std::string& bucket, const std::string& key);
  std::size_t versionCount(const std::string& bucket, const std::string& key) const;
  std::size_t uploadsInProgress(const std::string& bucket) const;
  // Part uploads (PUT with partNumber and uploadId) handled at the same time: the most seen since
  // the store started or the last reset. Each waits `delay` before it is handled, so that uploads
  // a client runs in parallel overlap here.
  void setPartUploadDelay(std::chrono::milliseconds delay);
  int maxPartUploadsInFlight() const;
  void resetPartUploadStats();
  // Object GETs (not listings) handled at the same time, the most seen since the store started;
  // each waits `delay` before it is handled (outside the store's lock), so that reads a client
  // runs together overlap here.
  void setGetDelay(std::chrono::milliseconds delay);
  int maxGetsInFlight() const;
  // Listings (v1, v2, versions) and part listings answer at most `cap` entries a page (1 to
  // 1000; 1000 by default), whatever max-keys or max-parts ask, as a service with a lower limit.
  void setListPageCap(std::uint64_t cap);
  // Keys the object listings of this store walked over since it started: the keys a page names,
  // one key per common prefix it names and the key that ends it, never the keys before its start
  // or under a common prefix, so that a page costs the same in a bucket of any size.
  std::uint64_t listingKeysVisited() const;
  // The next delete-multiple naming this key reports it failed with `code` (kept until cleared).
  void failDeletesOf(const std::string& bucket, const std::string& key,
                     std::string code = "AccessDenied");

  // Delete-multiple requests naming this key leave it in place and name it nowhere in their
  // reply (neither Deleted nor Error), as a store that drops entries would.
  void skipDeletesOf(const std::string& bucket, const std::string& key);

  // The next `times` listings (v1, v2 or versions) in `bucket` whose prefix is exactly `prefix` also
  // name `entry`, as a service that answers with keys it was not asked for: a key (the object of
  // an existing one, otherwise an empty one) or, with asPrefix, a common prefix. It need not lie
  // under the prefix, is not counted against max-keys and moves no marker.
  void addStrayListingEntry(const std::string& bucket, const std::string& prefix, std::string entry,
                            bool asPrefix = false, std::size_t times = 1);
  // Listings with a delimiter that start inside a sub-directory's keys (the marker at or after
  // the sub-directory's common prefix, before its last key) name that common prefix again, as
  // some services do; not counted against max-keys. Off by default.
  void setRepeatPrefixesAtMarker(const std::string& bucket, bool on);

  // Reads of stored objects in this process (all stores) that went over all of an object's bytes:
  // joining an object kept in its parts or digesting one. A read, whole or ranged, of an object as
  // it was uploaded (in one piece or in parts) makes none; copies and appends may.
  static std::uint64_t wholeObjectPasses();

  // Every request the store itself answered, in arrival order, as the operation it asks for
  // (operation faults included; faults scripted on server() answer before the store and are
  // only in the server's journal). A full log (200,000 entries) drops its older half.
  std::vector<ObjectOperation> operations() const;
  // Requests of one operation name ("*": all).
  std::size_t countOperations(std::string_view name) const;
  void clearOperations();
  // The next `times` requests of operation `name` in `bucket` that name `key` (the object key;
  // a listing's prefix; any key of a delete-multiple body; empty: any request of that
  // operation) are answered with `status` and the dialect's error document of `code`.
  void failOperation(std::string name, std::string bucket, std::string key, int status,
                     std::string code, std::size_t times = 1);

  // Block tokens, checked as a store that serves a namespace's blocks does: `check(operation,
  // bucket, key, token)` sees every GetObject, PutObject, UploadPart, GetObjectMeta and HeadObject
  // with the "x-vos-hdfs-block-token" header's value ("" when absent) and answers nullopt to let it
  // through or the reason of a refusal, answered as 403 "AccessDenied" with that reason (never the
  // token) as the message, before anything is read or stored. An empty check checks nothing.
  using BlockTokenCheck = std::function<std::optional<std::string>(
      const std::string& operation, const std::string& bucket, const std::string& key, const std::string& token)>;
  void setBlockTokenCheck(BlockTokenCheck check);

  // The next request of operation `name` in `bucket` naming `key` (as failOperation matches it)
  // finds `data` stored at `key` just before it is handled, as if another client had written it
  // in between: a race between a client's check and its write, made deterministic.
  void writeBeforeNext(std::string name, std::string bucket, std::string key, std::string data);

  // Batch copies (vendor "?copy") list this source key among the failed pairs with `errorStatus`
  // until cleared with an empty status.
  void failBatchCopiesOf(const std::string& bucket, const std::string& sourceKey,
                         std::string errorStatus = "InternalError");

  // Archived objects: set a storage class directly ("Archive", "ColdArchive", "GLACIER", ...), and
  // end a restore in progress, restored for `keepFor` (false when none is in progress). A restore
  // request moves an archived object to "restoring"; HEAD shows the state in x-*-restore.
  void setStorageClass(const std::string& bucket, const std::string& key,
                       const std::string& storageClass);
  bool finishRestore(const std::string& bucket, const std::string& key,
                     std::chrono::seconds keepFor = std::chrono::hours(24));
  // The latest version's class ("" for standard), the request of its restore in progress
  // ("Days=3 Tier=Bulk", an element the request left out is empty; "" when none is in progress),
  // and its tags ("k=v&k2=v2", each side percent-encoded; "" when none).
  std::string storageClassOf(const std::string& bucket, const std::string& key) const;
  std::string restoreRequestOf(const std::string& bucket, const std::string& key) const;
  std::string taggingOf(const std::string& bucket, const std::string& key) const;

  // Changes the next `count` successful responses to requests matching method ("*" any) and
  // path prefix, after the store built them (e.g. a wrong CRC-64 header).
  void rewriteResponses(std::string method, std::string pathPrefix,
                        std::function<void(FakeHttpResponse&)> rewrite, std::size_t count = 1);
  // A rewrite that corrupts the CRC-64 header of the dialect.
  static std::function<void(FakeHttpResponse&)> wrongCrc64();
  // A rewrite that sets one header (e.g. "x-vos-qos-delay-time").
  static std::function<void(FakeHttpResponse&)> setHeader(std::string name, std::string value);
  // A rewrite that replaces the body (an Error document or unparsable XML in a 200 reply).
  static std::function<void(FakeHttpResponse&)> replaceBody(std::string body);

  // A scripted fault that answers with the service's error document.
  FakeFault errorFault(int status, const std::string& code, const std::string& message) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace qvo::testing
