// Shared pieces of the object stream tests: an object of known bytes in the fake object store of
// one dialect, the store configuration of the readers with chosen settings, and readers over them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ccapi/common/qvdc_store_config.h"
#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/io/qvdc_reader.h"
#include "helpers/rest_test_support.h"

namespace streams_test {

// Bytes that differ at every offset of a long object (no period shorter than 2^32).
std::string objectBytes(int64_t size, uint32_t seed = 1);

// A store configuration for the scheme of `dialect` and bucket "bkt", with `settings` given as key
// suffixes (e.g. {"vectored.read.min.seek.size", "0"}).
std::shared_ptr<QvdcStoreConfig> storeConfig(QvdcObjectType dialect,
                                             const std::map<std::string, std::string>& settings = {});

// "vos://bkt/<key>" or "s3://bkt/<key>".
std::shared_ptr<std::string> objectPath(QvdcObjectType dialect, const std::string& key);

// A handle context carrying an I/O context with the stream uuid `uuid`.
std::shared_ptr<QvdcStoreHandleCtx> streamCtx(const std::string& uuid = "stream-1");

std::string ctxText(const std::shared_ptr<QvoStoreHandleCtx>& ctx);

// A facade over the object `key` of `store`, initialised with the object's length (or `length`).
// Every stream gets a uuid of its own unless `uuid` names one: read-ahead keys its cached blocks by
// the stream's uuid.
std::shared_ptr<QvdcReader> openReader(rest_test::RestStore& store, const std::string& key,
                                       std::shared_ptr<QvdcStoreConfig> config, bool appendable = false,
                                       int64_t length = -1, int32_t fileStatusInterval = -1,
                                       const std::string& uuid = "");

}  // namespace streams_test
