// Builds unified store contexts for tests: options, store URI, handle contexts and start-up.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/common/unified_store_context.h"
#include "core/qvo_store_handle_ctx.h"

using OOptions = std::map<std::string, std::string>;

std::shared_ptr<UnifiedStoreContext> oMakeContext(const std::string& storeUri, const OOptions& options);
// A fresh handle context on the context (status 0, no store, no stream context).
std::shared_ptr<QvoStoreHandleCtx> oHandle(const std::shared_ptr<UnifiedStoreContext>& context);
// Starts the context for `user`; the returned handle context holds the start-up status.
std::shared_ptr<QvoStoreHandleCtx> oInit(const std::shared_ptr<UnifiedStoreContext>& context,
                                        const std::string& user = "alice");
std::shared_ptr<std::string> oStr(const std::string& text);
std::string oMessage(const std::shared_ptr<QvoStoreHandleCtx>& ctx);
