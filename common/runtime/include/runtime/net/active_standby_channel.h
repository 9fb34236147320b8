// A channel over the sub-channels of one logical service (one per server address) that spreads
// calls in round-robin order and moves them away from a sub-channel whose last call failed at the
// transport level. The channel keeps, across calls, a ring of the sub-channels that failed last
// (capacity: sub-channels - 1, so one is always eligible): those are skipped unless they are the
// last candidate of a round. A sub-channel whose server is stopping (ELOGOFF) is also left out of
// selection altogether until its health check, every ha_channel_check_interval seconds, succeeds.
// Each call is sent once, on one sub-channel: the channel never retries.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>

#include "runtime/net/channel_base.h"

namespace qvrt::net {

struct ChannelOptions;
class ExcludedServers;
class SelectiveChannel;

namespace flags {
// Seconds between health checks of a sub-channel of an active/standby channel taken out of
// selection.
inline std::atomic<int> ha_channel_check_interval{1};
}  // namespace flags

class ActiveStandbyChannel : public ChannelBase {
 public:
  using ChannelHandle = std::uint64_t;

  ActiveStandbyChannel();
  ~ActiveStandbyChannel() override;
  ActiveStandbyChannel(const ActiveStandbyChannel&) = delete;
  ActiveStandbyChannel& operator=(const ActiveStandbyChannel&) = delete;

  // The call as a whole runs under the options' time-out; protocol, connection type and
  // authentication are each sub-channel's own. 0, or -1 when already initialised.
  int Init(const ChannelOptions* options);
  bool initialized() const;

  // Adds a sub-channel and takes ownership of it (also when the add fails); its handle goes to
  // `handle` when not null. -1 before Init, for null, or for a sub-channel already added. Any
  // add with two or more sub-channels present starts a new, empty exclusion ring of capacity
  // sub-channels - 1; calls in flight keep the ring they started with.
  int AddChannel(ChannelBase* sub_channel, ChannelHandle* handle);
  // Removes a sub-channel and destroys it once calls in flight on it have ended. The ring keeps
  // its capacity.
  void RemoveAndDestroyChannel(ChannelHandle handle);

  // Synchronous when `done` is null. EINVAL "ActiveStandbyChannel=<address> is not initialized
  // yet" before Init; ENODATA without sub-channels and EHOSTDOWN when none is usable, with
  // "Failed to select channel: " and the code's text; otherwise the outcome of the sub-call.
  void CallMethod(const google::protobuf::MethodDescriptor* method, google::protobuf::RpcController* controller,
                  const google::protobuf::Message* request, google::protobuf::Message* response,
                  google::protobuf::Closure* done) override;

  // 0 when some sub-channel is selectable, else -1 (also before Init).
  int CheckHealth() override;
  // "ActiveStandbyChannel[" then the number of sub-channels (verbose: each one's description,
  // separated by blanks) or "uninitialized", then "]".
  void Describe(std::ostream& os, bool verbose) const override;

  // The number of sub-channels.
  int getTotalChannel() const;
  // The current exclusion ring (null before Init).
  std::shared_ptr<ExcludedServers> excludedServers() const;
  // True while a sub-channel is out of selection until its health check succeeds.
  bool isOutOfSelection(ChannelHandle handle) const;

  // Whether a sub-call's error code puts its sub-channel into the exclusion ring: the codes of
  // the system and of the transport (below 4000) and 27000 to 27099.
  static bool excludesSubChannel(int code);

 private:
  struct State;
  std::unique_ptr<SelectiveChannel> inner_;
  // Shared with the sub-call hook, which may run after the channel is gone.
  std::shared_ptr<State> state_;
};

}  // namespace qvrt::net
