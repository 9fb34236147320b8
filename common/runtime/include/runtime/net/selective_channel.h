// A channel over sub-channels (one per server, any protocol), picking one per call in round-robin
// order. A sub-channel whose call fails with a "down" code (by default EHOSTDOWN, ENODATA and
// ELOGOFF) is marked down and left out of selection until its health probe (the sub-channel's
// CheckHealth, every health-check interval) succeeds; a sub-channel whose own CheckHealth fails
// is skipped as well. Each call is sent once, on one sub-channel: the channel never retries.
//
// For channels built on top of it: an optional exclusion ring that steers selection across calls
// (skipped unless it is the last candidate of a round), a hook that sees every finished sub-call,
// and the sub-call's controller in the main controller (Controller::sub(0)).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "runtime/net/channel_base.h"

namespace qvrt::net {

class Controller;
struct ChannelOptions;

// A mutex-protected ring of sub-channel handles with a fixed capacity. Adding the handle that was
// added last does nothing; adding to a full ring drops the oldest.
class ExcludedServers {
 public:
  explicit ExcludedServers(std::size_t capacity);
  void Add(std::uint64_t handle);
  bool IsExcluded(std::uint64_t handle) const;
  std::size_t size() const;
  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::vector<std::uint64_t> ring_;
  std::size_t next_ = 0;
  bool has_last_ = false;
  std::uint64_t last_ = 0;
};

struct SelectiveChannelOptions {
  // Timeout of a call as a whole (sub-calls get what is left); negative: none. A controller's own
  // timeout wins.
  std::int64_t timeout_ms = 500;
  // Probe interval of sub-channels marked down.
  std::int64_t health_check_interval_ms = 3000;
  // Sub-call error codes that mark the sub-channel down.
  std::set<int> down_codes;  // empty: EHOSTDOWN, ENODATA, ELOGOFF
};

class SelectiveChannel : public ChannelBase {
 public:
  using ChannelHandle = std::uint64_t;
  // Sees every finished sub-call: the sub-channel it went to and its controller.
  using SubCallHook = std::function<void(ChannelHandle, const Controller&)>;

  SelectiveChannel();
  ~SelectiveChannel() override;
  SelectiveChannel(const SelectiveChannel&) = delete;
  SelectiveChannel& operator=(const SelectiveChannel&) = delete;

  // `lb_name`: "rr" (round robin); "la" is accepted and balances the same way. 0 or -1 (unknown
  // balancer, initialised twice).
  int Init(const char* lb_name, const SelectiveChannelOptions* options);
  // The timeout and connect timeout of `options` (other fields are the sub-channels' business).
  int Init(const char* lb_name, const ChannelOptions* options);
  bool initialized() const;

  // Adds a sub-channel and, on success, takes ownership of it; its handle goes to `handle` when
  // not null. -1 before Init, for null, or for a channel already added.
  int AddChannel(ChannelBase* sub_channel, ChannelHandle* handle);
  // Removes a sub-channel and destroys it once calls in flight on it have ended.
  void RemoveAndDestroyChannel(ChannelHandle handle);
  std::size_t size() const;

  // Synchronous when `done` is null. The main controller gets the sub-call's outcome: error code
  // and text, response attachment (moved, not copied), HTTP response, remote side;
  // Controller::sub(0) is the sub-call's own controller. ENODATA without sub-channels, EHOSTDOWN
  // when all are down.
  void CallMethod(const google::protobuf::MethodDescriptor* method, google::protobuf::RpcController* controller,
                  const google::protobuf::Message* request, google::protobuf::Message* response,
                  google::protobuf::Closure* done) override;

  // 0 when some sub-channel is selectable, else -1 (also before Init).
  int CheckHealth() override;
  // "SelectiveChannel[n]" or, verbose, each sub-channel's description.
  void Describe(std::ostream& os, bool verbose) const override;

  // Selection steered by a ring of recently failed sub-channels; null for none. Calls keep the
  // ring that was current when they started.
  void set_excluded_servers(std::shared_ptr<ExcludedServers> ring);
  std::shared_ptr<ExcludedServers> excluded_servers() const;
  void set_sub_call_hook(SubCallHook hook);

  // Marks a sub-channel down (its probe starts) or tells whether it is.
  void MarkDown(ChannelHandle handle);
  bool IsDown(ChannelHandle handle) const;

  // The next pick, as a call would make it; 0 with the handle, or ENODATA / EHOSTDOWN.
  int Select(const ExcludedServers* excluded, ChannelHandle* handle);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace qvrt::net
