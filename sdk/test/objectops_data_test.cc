// The object exports of the data family through the C interface against the fake object store,
// in both dialects: put, get (byte count and with metadata), object metadata, listing, delete and
// copy. One table of cases: each runs its export synchronously, then (where it has one) its
// asynchronous twin on the same fresh state, which must call back with the same outcome.
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "objectops_fixture.h"

namespace {

// Checks the object calls of the C interface with a table of cases that is run per URI scheme.
// Each export is wrapped in a lambda that turns status, returned record and stored bytes into an
// Outcome, so unlike results compare as plain text. For a row, the loop prepares the store, runs
// the synchronous lambda and compares it with the column of the current dialect. It then clears
// what was written, prepares again and holds the asynchronous lambda to the synchronous outcome.
// The rows share one store, handle context and buffer, so the cleanup between runs is part of the
// check.
struct Outcome {
  int32_t code = -1;
  std::string message;
  std::string summary;  // what the export handed back and what the store holds afterwards
};

// rfind from position 0 can match at the very start and nowhere else, so a long text is not
// searched. An empty prefix matches any text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A status message without the request ids, which differ from run to run.
std::string withoutRequestIds(const std::string& message) {
  // Runs of 16 or more lowercase hex digits count as ids. Shorter numbers, such as a status of
  // 403, stay in the text and are still compared.
  static const std::regex id("[0-9a-f]{16,}");
  return std::regex_replace(message, id, "<id>");
}

// The three summary helpers that take a result record also free it, so a caller must not touch or
// free the record afterwards. They read what they need into a string first.
class ObjectOpsDataTest : public ObjectOpsTest {
 protected:
  Outcome outcome(const ObjectOpsStatus& s, std::string summary) { return {s.code, s.message, std::move(summary)}; }
  // Looks into the fake directly rather than through the C interface, so it shows the real effect
  // of a call and leaves the status in ctx_ alone. An empty object gives "stored=", which stays
  // distinct from "absent".
  std::string stored(const std::string& key) {
    auto data = fake_->objectData("alpha", key);
    return data ? "stored=" + *data : std::string("absent");
  }
  std::string getResultSummary(qvo_get_object_result_t r, const char* buffer) {
    // A failed call hands back no record, so there is nothing to read or free.
    if (r == nullptr) return "null";
    // The record's size decides how many bytes are taken from the buffer, so the buffer must hold
    // at least that many. For the first five bytes of "hello object" this gives "5:hello".
    std::string s = std::to_string(qvo_getObjectSize(r)) + ":" + std::string(buffer, static_cast<size_t>(qvo_getObjectSize(r)));
    // Just the presence of the ETag goes into the summary, so the table needs no exact value.
    s += objectOpsText(qvo_getObjectETag(r)).empty() ? " no-etag" : " etag";
    // Absence means a null pointer here; an empty text would count as a checksum.
    s += qvo_getObjectChecksumCrc64(r) == nullptr ? " no-crc" : " crc";
    s += qvo_getObjectMtime(r) > 0 ? " mtime" : " no-mtime";
    qvo_freeGetObjectResult(r);
    return s;
  }
  std::string metaSummary(qvo_get_object_meta_result_t r) {
    if (r == nullptr) return "null";
    // For "dir/a" in the vendor dialect the text is "12 Standard etag crc", 12 being the length of
    // "hello object".
    std::string s = std::to_string(qvo_getObjectMetaSize(r)) + " " + objectOpsText(qvo_getObjectMetaStorageClass(r)) +
                    (objectOpsText(qvo_getObjectMetaETag(r)).empty() ? " no-etag" : " etag") +
                    (objectOpsText(qvo_getObjectMetaChecksumCrc64(r)).empty() ? " no-crc" : " crc");
    qvo_freeGetObjectMetaResult(r);
    return s;
  }
  std::string listSummary(qvo_list_objects_result_t r) {
    if (r == nullptr) return "null";
    std::string s = "keys=";
    for (int64_t i = 0; i < qvo_getListObjectsObjectListSize(r); ++i) {
      // The comma follows each key, the last one included, so two keys read "dir/a,dir/b," and an
      // empty list leaves "keys=" bare. The expected texts in the table rely on this.
      s += objectOpsText(qvo_getObjectSummaryKey(qvo_getListObjectsObjectList(r, static_cast<uint64_t>(i)))) + ",";
    }
    s += " prefixes=";
    for (int64_t i = 0; i < qvo_getListObjectsCommonPrefixSize(r); ++i) {
      s += objectOpsText(qvo_getListObjectsCommonPrefix(r, static_cast<uint64_t>(i))) + ",";
    }
    // The count covers keys and common prefixes together: listing "dir/" with delimiter "/" gives
    // two keys and one prefix, so 3.
    s += " count=" + std::to_string(qvo_getListObjectsKeyCount(r));
    // The next marker is read for a truncated page alone; a finished listing ends in "complete".
    s += qvo_getListObjectsTruncated(r) ? " truncated next=" + objectOpsText(qvo_getListObjectsNextMarker(r)) : " complete";
    qvo_freeListObjectsResult(r);
    return s;
  }
};

// One row of the table. prepare runs before each of the two runs, so it must bring about the same
// state both times. The functions capture locals of the test body by reference, so a row must not
// outlive that body.
struct DataCase {
  const char* name;
  std::function<void()> prepare;
  std::function<Outcome()> sync;
  std::function<Outcome()> async;  // empty: no asynchronous twin
  // Expected status code per dialect, 0 for success. The two differ where an export is offered for
  // one scheme alone.
  int32_t vosCode;
  int32_t s3Code;
  std::string messagePrefix;  // of a failure; "" for any
  std::string vosSummary;
  std::string s3Summary;
};

// Rows run in order within one test, so an object left by one row is there for the next until the
// cleanup removes it. The listing rows expect exactly "dir/a" and "dir/b" as keys, so a stray
// "dir/new" would break them.
TEST_P(ObjectOpsDataTest, EveryDataExportRoadRefusalAndError) {
  const std::string refusedMeta = "The path scheme should be vos, only vos support GetObjectMeta.";
  // Faults go first, so that none scripted for an earlier run is left over. Putting the three
  // objects again restores "dir/b" after a delete, but does not remove other keys.
  auto seed = [&] {
    fake_->server().clearFaults();
    fake_->putObject("alpha", "dir/a", "hello object");
    fake_->putObject("alpha", "dir/b", "second");
    fake_->putObject("alpha", "dir/sub/c", "deeper");
  };
  // Must come after seed() in a prepare step, because seed() clears the faults.
  auto fault = [&](const char* method, int status, const char* code) {
    fake_->server().addFaults(method, "/", {fake_->errorFault(status, code, "scripted")});
  };
  // Shared by the get lambdas, which zero it before each call so that bytes of an earlier run
  // cannot pass for a fresh result. Requested lengths must stay within 64.
  char buffer[64] = {};

  // ---- synchronous and asynchronous runs of each export
  auto putSync = [&](const std::string& key) {
    // The length once the call ran; -1 when it failed.
    const int64_t n = qvo_putObject(ctx_, path(key).c_str(), "put bytes", 9, nullptr);
    // The returned length is checked here, since the summary holds the stored bytes alone. "put
    // bytes" is 9 characters long.
    EXPECT_EQ(n, status().code == 0 ? 9 : -1);
    return outcome(status(), stored(key));
  };
  auto putAsync = [&](const std::string& key) {
    ObjectOpsCallback cb;
    // The lambda captures nothing, so it converts to a plain function pointer. It exists to take
    // the callback's own record type and pass the record on to the handler the other exports
    // share; cb arrives there as x.
    qvo_options_t o = callbackOptions(qvo_setPutObjectCallback,
                                      [](qvo_handle_ctx_t c, qvo_put_object_result_t r, void* x) {
                                        ObjectOpsCallback::onHandle(c, r, x);
                                      },
                                      cb);
    // The fields of cb are read after finishAsync and not before, since the callback is what fills
    // them.
    finishAsync(qvo_putObjectAsync(ctx_, path(key).c_str(), "put bytes", 9, o), o, cb);
    // A record on success only.
    EXPECT_EQ(cb.handle != nullptr, cb.status.code == 0);
    std::string s = stored(key);
    // stored() does not consume the record, unlike the summary helpers, so it is freed here.
    if (cb.handle != nullptr) qvo_freePutObjectResult(cb.handle);
    return Outcome{cb.status.code, cb.status.message, s};
  };
  auto getSync = [&](const std::string& key, int64_t offset, int64_t length) {
    std::memset(buffer, 0, sizeof(buffer));
    // The export takes the length before the offset, the reverse of this lambda's parameters:
    // getSync("dir/none", 0, 4) passes 4 and then 0.
    int64_t n = qvo_getObject(ctx_, path(key).c_str(), buffer, length, offset, nullptr);
    // A failed get returns -1, which must not become a string length; the summary is then "-1:"
    // with no bytes after it.
    return outcome(status(), std::to_string(n) + ":" + std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0));
  };
  auto getAsync = [&](const std::string& key, int64_t offset, int64_t length) {
    std::memset(buffer, 0, sizeof(buffer));
    ObjectOpsCallback cb;
    // This callback delivers a byte count and no record, so there is nothing to free afterwards.
    qvo_options_t o = callbackOptions(qvo_setGetObjectCallback, &ObjectOpsCallback::onNumber, cb);
    finishAsync(qvo_getObjectAsync(ctx_, path(key).c_str(), buffer, length, offset, o), o, cb);
    int64_t n = cb.number;
    return Outcome{cb.status.code, cb.status.message,
                   std::to_string(n) + ":" + std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0)};
  };
  auto getMetaSync = [&](const std::string& key, int64_t offset, int64_t length) {
    std::memset(buffer, 0, sizeof(buffer));
    // The call is a statement of its own because C++ fixes no order for the arguments of
    // outcome(): the export has to be finished before status() is read.
    auto r = qvo_getObjectWithMeta(ctx_, path(key).c_str(), buffer, length, offset, nullptr);
    return outcome(status(), getResultSummary(r, buffer));
  };
  auto getMetaAsync = [&](const std::string& key, int64_t offset, int64_t length) {
    std::memset(buffer, 0, sizeof(buffer));
    ObjectOpsCallback cb;
    qvo_options_t o = callbackOptions(qvo_setGetObjectWithMetaCallback,
                                      [](qvo_handle_ctx_t c, qvo_get_object_result_t r, void* x) {
                                        ObjectOpsCallback::onHandle(c, r, x);
                                      },
                                      cb);
    finishAsync(qvo_getObjectAsyncWithMeta(ctx_, path(key).c_str(), buffer, length, offset, o), o, cb);
    // getResultSummary frees the handle and accepts null, so success and failure need no separate
    // handling here.
    return Outcome{cb.status.code, cb.status.message, getResultSummary(cb.handle, buffer)};
  };
  auto objectMetaSync = [&](const std::string& key) {
    return outcome(status(), metaSummary(qvo_getObjectMeta(ctx_, path(key).c_str(), nullptr)));
  };
  auto objectMetaAsync = [&](const std::string& key) {
    ObjectOpsCallback cb;
    qvo_options_t o = callbackOptions(qvo_setGetObjectMetaCallback,
                                      [](qvo_handle_ctx_t c, qvo_get_object_meta_result_t r, void* x) {
                                        ObjectOpsCallback::onHandle(c, r, x);
                                      },
                                      cb);
    finishAsync(qvo_getObjectMetaAsync(ctx_, path(key).c_str(), o), o, cb);
    // The record is consumed by metaSummary, which also turns a missing one into "null".
    return Outcome{cb.status.code, cb.status.message, metaSummary(cb.handle)};
  };
  auto listSync = [&](const std::string& prefix, const char* delimiter, const char* marker, int32_t maxKeys) {
    return outcome(status(), listSummary(qvo_listObjects(ctx_, path(prefix).c_str(), delimiter, marker, maxKeys, nullptr)));
  };
  auto listAsync = [&](const std::string& prefix, const char* delimiter, const char* marker, int32_t maxKeys) {
    ObjectOpsCallback cb;
    qvo_options_t o = callbackOptions(qvo_setListObjectsCallback,
                                      [](qvo_handle_ctx_t c, qvo_list_objects_result_t r, void* x) {
                                        ObjectOpsCallback::onHandle(c, r, x);
                                      },
                                      cb);
    finishAsync(qvo_listObjectsAsync(ctx_, path(prefix).c_str(), delimiter, marker, maxKeys, o), o, cb);
    return Outcome{cb.status.code, cb.status.message, listSummary(cb.handle)};
  };
  auto deleteSync = [&](const std::string& key) {
    auto r = qvo_deleteObject(ctx_, path(key).c_str(), nullptr);
    // Record and stored state are reported side by side, so a failed delete reads "null
    // stored=second" and a good one "record absent".
    std::string s = std::string(r != nullptr ? "record " : "null ") + stored(key);
    if (r != nullptr) qvo_freeDeleteObjectResult(r);
    // stored() does not go through ctx_, so the status read here still belongs to the delete.
    return outcome(status(), s);
  };
  auto deleteAsync = [&](const std::string& key) {
    ObjectOpsCallback cb;
    qvo_options_t o = callbackOptions(qvo_setDeleteObjectCallback,
                                      [](qvo_handle_ctx_t c, qvo_delete_object_result_t r, void* x) {
                                        ObjectOpsCallback::onHandle(c, r, x);
                                      },
                                      cb);
    finishAsync(qvo_deleteObjectAsync(ctx_, path(key).c_str(), o), o, cb);
    std::string s = std::string(cb.handle != nullptr ? "record " : "null ") + stored(key);
    if (cb.handle != nullptr) qvo_freeDeleteObjectResult(cb.handle);
    return Outcome{cb.status.code, cb.status.message, s};
  };
  auto copySync = [&](const std::string& from, const std::string& to) {
    auto r = qvo_copyObject(ctx_, path(from).c_str(), path(to).c_str(), nullptr);
    // The destination is what gets inspected; after a failed copy it must read "absent".
    std::string s = std::string(r != nullptr ? "record " : "null ") + stored(to);
    if (r != nullptr) qvo_freeCopyObjectResult(r);
    return outcome(status(), s);
  };
  auto copyAsync = [&](const std::string& from, const std::string& to) {
    ObjectOpsCallback cb;
    qvo_options_t o = callbackOptions(qvo_setCopyObjectCallback,
                                      [](qvo_handle_ctx_t c, qvo_copy_object_result_t r, void* x) {
                                        ObjectOpsCallback::onHandle(c, r, x);
                                      },
                                      cb);
    finishAsync(qvo_copyObjectAsync(ctx_, path(from).c_str(), path(to).c_str(), o), o, cb);
    std::string s = std::string(cb.handle != nullptr ? "record " : "null ") + stored(to);
    // Freed after its presence has been noted in the summary.
    if (cb.handle != nullptr) qvo_freeCopyObjectResult(cb.handle);
    return Outcome{cb.status.code, cb.status.message, s};
  };

  // Each row lists name, prepare, both runs, the vendor code, the S3 code, the message prefix and
  // the two summaries. A scripted HTTP failure shows up as 6000 plus its status, so 403 gives 6403
  // and 503 gives 6503. A missing key is 3001 for the get and metadata calls, but a missing copy
  // source stays 6404. The range row asks for 6 bytes from offset 6 of "hello object" and so
  // expects "6:object". A row that writes a new key must also have it listed in the cleanup below.
  const std::vector<DataCase> cases = {
      // put
      {"put: a new object", [&] { seed(); }, [&] { return putSync("dir/new"); }, [&] { return putAsync("dir/new"); },
       0, 0, "", "stored=put bytes", "stored=put bytes"},
      {"put: refused by the store", [&] { seed(); fault("PUT", 403, "AccessDenied"); },
       [&] { return putSync("dir/denied"); }, [&] { return putAsync("dir/denied"); }, 6403, 6403, "", "absent",
       "absent"},
      // get as a byte count
      {"get: a range into the caller's buffer", [&] { seed(); }, [&] { return getSync("dir/a", 6, 6); },
       [&] { return getAsync("dir/a", 6, 6); }, 0, 0, "", "6:object", "6:object"},
      {"get: a missing key is not found", [&] { seed(); }, [&] { return getSync("dir/none", 0, 4); },
       [&] { return getAsync("dir/none", 0, 4); }, 3001, 3001, "", "-1:", "-1:"},
      {"get: a store failure", [&] { seed(); fault("GET", 500, "InternalError"); },
       [&] { return getSync("dir/a", 0, 4); }, [&] { return getAsync("dir/a", 0, 4); }, 6500, 6500, "", "-1:", "-1:"},
      // get with the object's metadata
      {"get with meta: range, ETag, CRC-64 and time of the vendor reply",
       [&] { seed(); }, [&] { return getMetaSync("dir/a", 0, 5); }, [&] { return getMetaAsync("dir/a", 0, 5); }, 0, 0,
       "", "5:hello etag crc mtime", "5:hello etag no-crc no-mtime"},
      {"get with meta: a missing key", [&] { seed(); }, [&] { return getMetaSync("dir/none", 0, 5); },
       [&] { return getMetaAsync("dir/none", 0, 5); }, 3001, 3001, "", "null", "null"},
      // object metadata (vendor only)
      {"object meta: size and storage class", [&] { seed(); }, [&] { return objectMetaSync("dir/a"); },
       [&] { return objectMetaAsync("dir/a"); }, 0, 4001, refusedMeta, "12 Standard etag crc", "null"},
      {"object meta: a missing key", [&] { seed(); }, [&] { return objectMetaSync("dir/none"); },
       [&] { return objectMetaAsync("dir/none"); }, 3001, 4001, "", "null", "null"},
      // listing
      {"list: entries and common prefixes of a directory", [&] { seed(); },
       [&] { return listSync("dir/", "/", "", 1000); }, [&] { return listAsync("dir/", "/", "", 1000); }, 0, 0, "",
       "keys=dir/a,dir/b, prefixes=dir/sub/, count=3 complete",
       "keys=dir/a,dir/b, prefixes=dir/sub/, count=3 complete"},
      {"list: a page of one continues after its marker", [&] { seed(); },
       [&] { return listSync("dir/", "", "dir/a", 1); }, [&] { return listAsync("dir/", "", "dir/a", 1); }, 0, 0, "",
       "keys=dir/b, prefixes= count=1 truncated next=dir/b", "keys=dir/b, prefixes= count=1 truncated next=dir/b"},
      {"list: refused by the store", [&] { seed(); fault("GET", 403, "AccessDenied"); },
       [&] { return listSync("dir/", "/", "", 10); }, [&] { return listAsync("dir/", "/", "", 10); }, 6403, 6403, "",
       "null", "null"},
      // delete
      {"delete: the object is gone", [&] { seed(); }, [&] { return deleteSync("dir/b"); },
       [&] { return deleteAsync("dir/b"); }, 0, 0, "", "record absent", "record absent"},
      {"delete: a store failure keeps the object", [&] { seed(); fault("DELETE", 503, "ServiceUnavailable"); },
       [&] { return deleteSync("dir/b"); }, [&] { return deleteAsync("dir/b"); }, 6503, 6503, "", "null stored=second",
       "null stored=second"},
      // copy
      {"copy: the destination holds the source's bytes", [&] { seed(); },
       [&] { return copySync("dir/a", "copies/a"); }, [&] { return copyAsync("dir/a", "copies/a"); }, 0, 0, "",
       "record stored=hello object", "record stored=hello object"},
      {"copy: a missing source", [&] { seed(); }, [&] { return copySync("dir/none", "copies/none"); },
       [&] { return copyAsync("dir/none", "copies/none"); }, 6404, 6404, "", "null absent", "null absent"},
  };

  for (const DataCase& c : cases) {
    // Adds the row's name to any failure below, since the rows share the same checks.
    SCOPED_TRACE(c.name);
    c.prepare();
    Outcome sync = c.sync();
    const int32_t code = vendor() ? c.vosCode : c.s3Code;
    EXPECT_EQ(sync.code, code) << sync.message;
    // Where the two codes differ, the prefix describes the S3 refusal, so a vendor run skips it.
    // With equal codes it holds for both dialects.
    if (code != 0 && !c.messagePrefix.empty() && (c.vosCode == c.s3Code || !vendor())) {
      EXPECT_TRUE(startsWith(sync.message, c.messagePrefix)) << sync.message;
    }
    EXPECT_EQ(sync.summary, vendor() ? c.vosSummary : c.s3Summary);
    if (!c.async) continue;
    // Faults must be gone before the cleanup, or a scripted DELETE failure could hit the cleanup's
    // own requests and leave objects behind.
    fake_->server().clearFaults();
    // These are the keys the rows write beyond the seeded ones. Without this, an asynchronous put
    // that did nothing would still find "stored=put bytes" from the synchronous run and pass. The
    // deletes change the status in ctx_, which does no harm because sync already holds its own
    // copy.
    for (const char* key : {"dir/new", "dir/denied", "copies/a", "copies/none"}) {
      qvo_freeDeleteObjectResult(qvo_deleteObject(ctx_, path(key).c_str(), nullptr));
    }
    // Seeds again and scripts the fault anew, so the second run meets the same conditions as the
    // first.
    c.prepare();
    Outcome async = c.async();
    // Compared with the synchronous run rather than the table, which makes any difference between
    // the two roads visible by itself.
    EXPECT_EQ(async.code, sync.code) << async.message;
    // Two runs are two requests, so their ids differ even when the messages agree.
    EXPECT_EQ(withoutRequestIds(async.message), withoutRequestIds(sync.message));
    EXPECT_EQ(async.summary, sync.summary);
  }
}

// Runs the whole table once for each scheme parameter; vendor() then picks the column of
// expectations.
INSTANTIATE_TEST_SUITE_P(Schemes, ObjectOpsDataTest, OBJECT_OPS_SCHEMES);

}  // namespace
