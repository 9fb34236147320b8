// The status of a call that an exception ended: 3005 with the exception's own text. Used where a
// call's run reaches its top (the C interface's exports, the runs of asynchronous calls), so that
// no exception leaves the library and the caller still gets a status and its completion.
#pragma once

#include <exception>
#include <string>

class QvoHandleCtx;

// The exception's text: what() of a standard exception, "unknown exception" for anything else.
std::string qvoExceptionText(const std::exception_ptr& error);

// Puts 3005 with the exception's text on ctx (nothing when ctx is null) and logs it at ERROR
// severity after `where`. Never throws: out of memory while reporting, the code stays with a
// fixed text or none.
void qvoSetExceptionStatus(QvoHandleCtx* ctx, const char* where, const std::exception_ptr& error) noexcept;
