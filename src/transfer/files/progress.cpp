/*
 * Keeps one process-wide progress record in a mutex-guarded slot, beside an atomic transfer-active
 * flag, and turns each session's transfer steps into such records. set_current_progress and
 * clear_current_progress set the flag before they lock the slot, while forget_finished_progress
 * changes only the slot. ProgressTracker works through references to a session's own fields. Each
 * chunk step first folds the moved bytes into a smoothed speed, then lets a record out only when
 * its direction's 100 ms throttle has passed or the file is at 100 %. publish_progress stores a
 * record as the current one, then emits it with its keys sorted.
 */
#include "transfer/files/progress.h"

#include <mutex>

#include "json/json.h"

namespace quillet::transfer::tcp {

namespace {

// The direction texts carried in each record's direction field.
const char* const SENDING = "sending";
const char* const RECEIVING = "receiving";

// The slot and the flag. The flag is exchanged before the slot is locked, so a
// reader of the flag may see the new value shortly before the slot holds the
// matching record; it only lets scans stand aside.
std::atomic<bool> TRANSFER_ACTIVE{false};

struct Slot {
  std::mutex mutex;
  std::optional<TransferProgress> value;
};

Slot& current_progress() {
  // Never destroyed: sessions may still report while the process ends.
  static Slot* slot = new Slot;
  return *slot;
}

}  // namespace

std::string transfer_progress_json(const TransferProgress& p) { return records::to_json_text(p); }

std::string transfer_progress_payload(const TransferProgress& p) {
  return json::to_string_sorted(records::to_value(p));
}

void set_current_progress(TransferProgress p) {
  // A record at 100 or above, including a grown file sent past 100 %, leaves the flag false.
  TRANSFER_ACTIVE.exchange(p.pct < 100);
  Slot& slot = current_progress();
  std::lock_guard lock(slot.mutex);
  slot.value = std::move(p);
}

void clear_current_progress() {
  TRANSFER_ACTIVE.exchange(false);
  Slot& slot = current_progress();
  std::lock_guard lock(slot.mutex);
  slot.value.reset();
}

void forget_finished_progress() {
  Slot& slot = current_progress();
  std::lock_guard lock(slot.mutex);
  // The flag already reads false for such a record: only the slot changes. A
  // grown file sent past 100 % is still moving.
  if (slot.value && slot.value->pct == 100) slot.value.reset();
}

std::optional<TransferProgress> get_current_transfer_progress() {
  Slot& slot = current_progress();
  std::lock_guard lock(slot.mutex);
  // The copy is taken under the lock, so a caller never sees a record half replaced.
  return slot.value;
}

std::string get_current_transfer_progress_json() {
  auto p = get_current_transfer_progress();
  // An empty slot answers with the JSON text null.
  return p ? transfer_progress_json(*p) : "null";
}

bool transfer_active() { return TRANSFER_ACTIVE.load(); }

void ProgressTracker::restart_speed_sample(SteadyClock::time_point now) {
  f_.sample_bytes = 0;
  f_.sample_time = now;
  f_.speed = 0.0;
}

void ProgressTracker::take_speed_sample(SteadyClock::time_point now) {
  double elapsed = fractional_seconds(now - f_.sample_time);
  // Under half a second since the last sample, the speed stays as it was and the bytes keep adding
  // up, so no rate is taken over too short a window.
  if (elapsed < 0.5) return;
  double instantaneous = static_cast<double>(f_.sample_bytes) / elapsed;
  // The first sample is taken as it is. After that, a speed of 1000 and a new 2000 B/s give
  // 0.7·1000 + 0.3·2000 = 1300.
  f_.speed = f_.speed == 0.0 ? instantaneous : 0.7 * f_.speed + 0.3 * instantaneous;
  f_.sample_bytes = 0;
  f_.sample_time = now;
}

bool ProgressTracker::pass_throttle(SteadyClock::time_point& last_emit, uint8_t pct,
                                    SteadyClock::time_point now) {
  // A step at 100 % always passes, so a file's last step is never dropped. Any other step 60 ms
  // after the last one is held back.
  if (whole_millis(now - last_emit) >= 100 || pct == 100) {
    last_emit = now;
    return true;
  }
  return false;
}

TransferProgress ProgressTracker::file_started(const std::string& name, uint64_t size) const {
  // Fields follow the record's declared order: name, percent, direction, bytes done, size, speed
  // text, time left.
  return {name, 0, RECEIVING, 0, size, "0 B/s", "0s"};
}

std::optional<TransferProgress> ProgressTracker::chunk_received(const std::string& name, uint64_t done,
                                                                uint64_t size, SteadyClock::time_point now) {
  take_speed_sample(now);
  uint8_t pct = receiving_percentage(done, size);
  if (!pass_throttle(f_.last_recv_emit, pct, now)) return std::nullopt;
  return TransferProgress{name, pct, RECEIVING, done, size, format_speed(f_.speed),
                          format_eta(seconds_left(done, size, f_.speed))};
}

TransferProgress ProgressTracker::file_received(const std::string& name, uint64_t done, uint64_t size) const {
  return {name, 100, RECEIVING, done, size, format_speed(f_.speed), "0s"};
}

TransferProgress ProgressTracker::first_chunk_sent(const std::string& name, uint64_t sent, uint64_t size) const {
  // Not throttled, and it does not move last_send_emit. Time left is "0s" because no speed sample
  // exists yet.
  return {name, sending_percentage(sent, size), SENDING, sent, size, format_speed(f_.speed), "0s"};
}

std::optional<TransferProgress> ProgressTracker::chunk_sent(const std::string& name, uint64_t sent, uint64_t size,
                                                            SteadyClock::time_point now) {
  take_speed_sample(now);
  uint8_t pct = sending_percentage(sent, size);
  if (!pass_throttle(f_.last_send_emit, pct, now)) return std::nullopt;
  return TransferProgress{name, pct, SENDING, sent, size, format_speed(f_.speed),
                          format_eta(seconds_left(sent, size, f_.speed))};
}

TransferProgress ProgressTracker::file_sent(const std::string& name, uint64_t size) const {
  // Bytes done is set to the offered size, whatever was actually sent.
  return {name, 100, SENDING, size, size, format_speed(f_.speed), "0s"};
}

void publish_progress(const TransferProgress& p, const EmitFn& emit) {
  set_current_progress(p);
  // With no emit function the record is still stored as the current progress.
  if (emit) emit("transfer_progress", transfer_progress_payload(p));
}

}  // namespace quillet::transfer::tcp
