// The file-system client calls of listings, summaries, mkdir and truncate. Set up by the caller as
// every file-system client call (the request object over the filled table, the file-store context,
// the parsed path and the cache set); execute returns with the outcome recorded, so waitFinish
// returns at once.
//
// Listings and summaries follow the cache set's metadata policy: ALWAYS (or a path in a
// magic-commit staging area, for listings) asks the backend file store, ONCE the namespace
// service; NEVER and TTL take no road and end in 11007 "Meta policy <n> keeps no metadata", so
// that the unified store serves the operation on the backend.
#pragma once

#include <cstdint>
#include <memory>

#include "client/qvfsx_client_call_base.h"

class QvfsxFileletStatusListProto;
class QvfsxFileletSummaryProto;

// Lists one directory (request: a client list table) from the namespace service, through a
// rebuilt namespace list request (3010, cmd true), or from the backend file store, whose listing
// is read page by page to its end. The result list is absent until a listing succeeded.
class QvfsxClientListObjectCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientListObjectCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientListObjectCall() override = default;

  void execute() override;
  const std::shared_ptr<QvfsxFileletStatusListProto>& getResult() const { return _result; }
  // The result's bytes are this call's own encoding of the backend's entries (not a peer's reply).
  bool isResultEncodedHere() const { return _encodedHere; }

 private:
  void listFromNamespace(const std::shared_ptr<QvfsxRequestHeaderProto>& header, const Bytes& headerData,
                         const Bytes& path, bool recursive);
  void listFromBackend(bool recursive);

  std::shared_ptr<QvfsxFileletStatusListProto> _result;
  bool _encodedHere = false;
};

// The content summary of a path (request: a namespace summary table) from the namespace service
// (3007, the request unchanged) or from the backend file store. The summary is absent until one
// was obtained.
class QvfsxClientGetContentSummaryCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientGetContentSummaryCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientGetContentSummaryCall() override = default;

  void execute() override;
  // The namespace road's send; the answer arrives through processReply or processError.
  void executeServerMode();
  void processReply(Bytes bytes) override;
  const std::shared_ptr<QvfsxFileletSummaryProto>& getSummary() const { return _summary; }

 private:
  void summaryFromBackend();

  std::shared_ptr<QvfsxFileletSummaryProto> _summary;
};

// Creates a directory at the namespace service (3039, the request unchanged) for DISTRIBUTED and
// DHT cache sets; the local strategy gives 11007 "Local cache", others 13005.
class QvfsxClientMkdirCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientMkdirCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientMkdirCall() override = default;

  void execute() override;
  void processReply(Bytes bytes) override;
  // True once the namespace service created the directory.
  bool getResult() const { return _result; }

 private:
  bool _result = false;
};

// Truncates a file at the namespace service (3027, the request unchanged) for DISTRIBUTED cache
// sets, once the backend file store of the path said it can truncate. A reply that does not
// decode fails with 13007 "truncate reply is corrupted.".
class QvfsxClientTruncateCall : public QvfsxClientCallBase {
 public:
  explicit QvfsxClientTruncateCall(const std::shared_ptr<QvfsxClientMain>& runtime);
  ~QvfsxClientTruncateCall() override = default;

  void execute() override;
  // The namespace service's truncate result.
  bool getResult() const { return _result; }

 private:
  bool _result = false;
};
