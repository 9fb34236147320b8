// Error codes of the RPC layer. Values below 1000 are system errno numbers (EHOSTDOWN, EINVAL,
// ECANCELED, ...); the RPC layer's own codes follow the numbering its peers use on the wire.
#pragma once

#include <cerrno>
#include <string>

namespace qvrt::net {

enum Errno : int {
  ENOSERVICE = 1001,          // no such service
  ENOMETHOD = 1002,           // no such method
  EREQUEST = 1003,            // bad request
  ERPCAUTH = 1004,            // authentication failed
  ETOOMANYFAILS = 1005,       // too many sub-channels failed
  EPCHANNELDESTROYED = 1006,  // parallel channel destroyed
  EBACKUPREQUEST = 1007,      // backup request sent
  ERPCTIMEDOUT = 1008,        // RPC call timed out
  EFAILEDSOCKET = 1009,       // the connection broke during the call
  EHTTP = 1010,               // bad HTTP call
  EOVERCROWDED = 1011,        // too many bytes waiting to be written
  EEOF = 1014,                // end of stream
  EUNUSED = 1015,             // unused code
  ESSL = 1016,                // TLS failure
  EREJECT = 1018,             // request rejected
  EINTERNAL = 2001,           // internal error of the server
  ERESPONSE = 2002,           // bad reply
  ELOGOFF = 2003,             // the server is stopping
  ELIMIT = 2004,              // concurrency limit reached
  ECLOSE = 2005,              // the server closed the connection
};

// Text of an RPC or system error code, e.g. "RPC call is timed out" for ERPCTIMEDOUT.
std::string errorText(int code);

}  // namespace qvrt::net
