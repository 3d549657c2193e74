#pragma once
// Progress of the file moving in either direction of a session: the record the
// pages see, the process-wide current progress and transfer-active flag, and
// the per-session tracker that decides when a step is stored and emitted.
//
// Steps (receiving: file started, chunk received, file received; sending: first
// chunk sent, chunk sent, file sent) return the record to publish, or nothing
// when the 100 ms throttle of their direction holds them back. `publish`
// stores the record as the current progress and emits `transfer_progress`.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "records/front_end_records.h"
#include "transfer/files/progress_math.h"

namespace quillet::transfer::tcp {

using records::TransferProgress;

// The record in declared field order (the command's answer).
std::string transfer_progress_json(const TransferProgress& p);
// The record as the `transfer_progress` event's payload: keys in ascending order.
std::string transfer_progress_payload(const TransferProgress& p);

// ---- the process-wide current progress ----

// Stores the record; the transfer-active flag becomes (pct < 100) first.
void set_current_progress(TransferProgress p);
// Empties the slot; the flag becomes false first.
void clear_current_progress();
// Empties the slot when it holds the 100 % of a finished file, which the end
// of an outgoing transfer leaves there. A new offer does this before it goes
// out: that record belongs to no transfer under way, and a window opening while
// the peer has not answered must not take it for the new transfer's progress.
// Any other record is of a file still moving (in some session) and stays.
void forget_finished_progress();
// A copy of the held record, if any.
std::optional<TransferProgress> get_current_transfer_progress();
// The command's answer: the record in declared order, or null.
std::string get_current_transfer_progress_json();
// Whether a file is on its way (read by the discovery scans).
bool transfer_active();

// ---- the per-session tracker ----

using SteadyClock = std::chrono::steady_clock;

// The progress fields a session keeps (shared by both directions).
struct ProgressFields {
  uint64_t& sample_bytes;                    // bytes moved since the last speed sample
  SteadyClock::time_point& sample_time;      // when that sample was taken
  double& speed;                             // smoothed bytes per second; 0: no sample yet
  SteadyClock::time_point& last_send_emit;   // the last throttled sending event
  SteadyClock::time_point& last_recv_emit;   // the last throttled receiving event
};

// The progress steps over a session's fields.
class ProgressTracker {
 public:
  explicit ProgressTracker(ProgressFields fields) : f_(fields) {}

  // Speed sample: restarted when the peer accepts an outgoing transfer and at
  // every incoming file_start; callers add the bytes they move.
  void restart_speed_sample(SteadyClock::time_point now);
  void add_sample_bytes(uint64_t n) { f_.sample_bytes += n; }
  double speed() const { return f_.speed; }

  TransferProgress file_started(const std::string& name, uint64_t size) const;
  std::optional<TransferProgress> chunk_received(const std::string& name, uint64_t done, uint64_t size,
                                                 SteadyClock::time_point now);
  TransferProgress file_received(const std::string& name, uint64_t done, uint64_t size) const;
  TransferProgress first_chunk_sent(const std::string& name, uint64_t sent, uint64_t size) const;
  std::optional<TransferProgress> chunk_sent(const std::string& name, uint64_t sent, uint64_t size,
                                             SteadyClock::time_point now);
  TransferProgress file_sent(const std::string& name, uint64_t size) const;

 private:
  void take_speed_sample(SteadyClock::time_point now);
  // Whether a throttled step may go out now; moves the emission time if so.
  static bool pass_throttle(SteadyClock::time_point& last_emit, uint8_t pct, SteadyClock::time_point now);

  ProgressFields f_;
};

// Stores the record as the current progress and emits it to every window.
using EmitFn = std::function<void(const std::string& event, const std::string& payload_json)>;
void publish_progress(const TransferProgress& p, const EmitFn& emit);

}  // namespace quillet::transfer::tcp
