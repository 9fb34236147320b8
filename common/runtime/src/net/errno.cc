/*
 * Turns an error code into readable text, trying the library's own codes first, then the system's
 * errno range, then a generic message with the number.
 */
#include "runtime/net/errno.h"

#include <cstring>

namespace qvrt::net {

std::string errorText(int code) {
  // This runs before the range check, so a code listed here keeps its text even if it lies between
  // 1 and 999.
  switch (code) {
    case 0: return "OK";
    case ENOSERVICE: return "No such service";
    case ENOMETHOD: return "No such method";
    case EREQUEST: return "Bad request";
    case ERPCAUTH: return "Authentication failed";
    case ETOOMANYFAILS: return "Too many sub channels failed";
    case EPCHANNELDESTROYED: return "ParallelChannel is destroyed";
    case EBACKUPREQUEST: return "Sending backup request";
    case ERPCTIMEDOUT: return "RPC call is timed out";
    case EFAILEDSOCKET: return "Broken socket";
    case EHTTP: return "Bad http call";
    case EOVERCROWDED: return "The server is overcrowded";
    case EEOF: return "Got EOF";
    case EUNUSED: return "The socket was not needed";
    case ESSL: return "SSL related error";
    case EREJECT: return "Reject by policy";
    case EINTERNAL: return "General internal error";
    case ERESPONSE: return "Bad response";
    case ELOGOFF: return "Server is stopping";
    case ELIMIT: return "Reached server's max_concurrency";
    case ECLOSE: return "Close socket initiatively";
    default: break;
  }
  // Code 2 gets the system's text for ENOENT, while -1 falls through to "Unknown error -1". The
  // result is copied into a string because buf dies on return.
  if (code > 0 && code < 1000) {
    char buf[256];
    // GNU strerror_r returns the text (possibly not in buf).
    return std::string(strerror_r(code, buf, sizeof buf));
  }
  return "Unknown error " + std::to_string(code);
}

}  // namespace qvrt::net
