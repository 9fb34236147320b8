// The namespace's file-system tables as the fake reads and writes them (its own schema,
// fbs/cache_fs_wire.fbs). Internal to testing/src/cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "testing/fake_cache_namespace.h"

namespace qvtest::cachewire {

// The check of a request of method `id` as the service makes it (the table verifies, its request
// header names a user); false with the reason.
bool verifyFsRequest(int methodId, std::string_view bytes, std::string* user, std::string* error);

// The fields present in a verified request of method `id`, by name; nothing for bytes that do not
// verify or an unknown method.
CacheFsRequest readFsRequest(int id, const std::string& bytes);

// A filelet-status reply carrying `status` (an encoded filelet status).
std::string fileletStatusReply(const std::string& status, std::optional<std::int32_t> auxValue = std::nullopt);
// An inode-id reply, without the field when `inodeId` is absent.
std::string inodeIdReply(const std::optional<std::string>& inodeId);

}  // namespace qvtest::cachewire
