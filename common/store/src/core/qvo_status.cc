/*
 * Maps errno values to the store's own status codes and builds status objects that pair a code
 * with an optional message.
 */
#include "core/qvo_status.h"

#include <cerrno>

// Values without a case, 0 included, become GENERIC_FAILURE, so call this only after a failure has
// set errno.
int32_t QvoStatusCode::fromErrno(int err) {
  switch (err) {
    case EPERM: return NOT_PERMITTED;
    case ENOENT: return NOT_FOUND;
    case EIO: return IO_ERROR;
    case ENOMEM: return OUT_OF_MEMORY;
    case EACCES: return PERMISSION_DENIED;
    case EEXIST: return ALREADY_EXISTS;
    case ENOTDIR: return PARENT_NOT_DIRECTORY;
    case EISDIR: return IS_DIRECTORY;
    case EINVAL: return INVALID_VALUE;
    case EFBIG: return FILE_TOO_LARGE;
    case ENOSPC: return NO_SPACE;
    case EAGAIN: return TRY_AGAIN;
    case ENOTSUP: return NOT_SUPPORTED;
    case ENOTEMPTY: return NOT_EMPTY;
    default: return GENERIC_FAILURE;
  }
}

// A null text leaves the message absent, which toString prints as "null"; an empty text stays an
// empty message.
QvoStatus::QvoStatus(int32_t code, const char* text)
    : _code(code), _message(text == nullptr ? nullptr : std::make_shared<std::string>(text)) {}

QvoStatus::QvoStatus(int32_t code, const std::string& text)
    : _code(code), _message(std::make_shared<std::string>(text)) {}

// Shares the caller's string instead of copying it, so a later change to that string shows here
// too.
QvoStatus::QvoStatus(int32_t code, std::shared_ptr<std::string> message)
    : _code(code), _message(std::move(message)) {}

std::string QvoStatus::toString() const { return _message == nullptr ? std::string("null") : *_message; }
