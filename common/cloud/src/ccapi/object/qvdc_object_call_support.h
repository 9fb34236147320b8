// Steps every object call shares: the object-store handle context and per-call HTTP options of one
// run, the walk over the record's per-call option keys, and the refusal of vendor-only operations
// on the S3 dialect.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "ccapi/common/qvdc_store_handle_ctx.h"
#include "core/object/qvdc_object_http_options.h"

class QvdcUrl;
class QvoOperationOptions;
class QvoOptions;
class QvoStoreHandleCtx;

namespace qvdc_object {

struct CallSetup {
  std::shared_ptr<QvdcStoreHandleCtx> ctx;            // the caller's context, as the object store's
  std::shared_ptr<QvdcObjectHttpOptions> http;        // fresh for this run
  explicit operator bool() const { return http != nullptr; }
  bool isVendor() const;
};

// The caller's context as the object store's own and new per-call HTTP options (`ioTimeout`: the
// store's I/O time-out instead of the request time-out). An empty setup, with 1001 in ctx, when
// ctx is not an object-store handle context of a started store.
CallSetup setUp(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const std::shared_ptr<QvoOperationOptions>& options,
                bool ioTimeout);

// The path text resolved by the store context into an object URL. Null, with 1001 "url is not
// valid" in the context and its message logged at WARNING, when the text does not parse.
std::shared_ptr<QvdcUrl> resolvePath(const CallSetup& setup, const std::shared_ptr<std::string>& uri);

// Walks the record's own option map in key order and hands each key the call knows to `known`
// (which returns false for a key it does not know). Unknown keys are ignored; at verbosity 99 a
// line names the key, never its value (per-call options may carry credentials).
void scanOptions(const QvoOptions& options, const std::function<bool(const std::string& key)>& known);

// A vendor store gets a non-empty block token as the "x-vos-hdfs-block-token" header of the
// request; the S3 dialect has no such header and sends none.
const std::string& blockTokenHeader();
template <typename InnerCall>
void passBlockToken(const CallSetup& setup, InnerCall& call, const QvoSharedString& token) {
  if (setup.isVendor() && token != nullptr && !token->empty()) call.setRequestHeader(blockTokenHeader(), token);
}

// Vendor-only operations: on the S3 dialect sets 4001 "The path scheme should be vos, only vos
// support <Operation>." as a new object status of ctx and returns true; nothing may be sent then.
bool refuseOtherDialect(const CallSetup& setup, const char* operation);

// A move or copy stays within one bucket: for two different buckets (absent equals only absent)
// sets 4131 on ctx and returns true; nothing may be sent then.
bool refuseAcrossBuckets(const CallSetup& setup, const QvoSharedString& srcBucket, const QvoSharedString& dstBucket);

}  // namespace qvdc_object
