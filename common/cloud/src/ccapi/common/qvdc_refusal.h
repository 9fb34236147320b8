// The refusal of an operation the object store does not offer (yet): 4001 "current store not
// support <operation in words> yet." on the handle context.
#pragma once

#include <memory>
#include <string>

class QvoStoreHandleCtx;

namespace qvdc {

// "getFileStatus" -> "get file status".
std::string operationWords(const char* camelName);
void refuseOperation(const std::shared_ptr<QvoStoreHandleCtx>& ctx, const char* camelName);

}  // namespace qvdc
