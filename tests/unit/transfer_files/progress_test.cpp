/*
 * Checks how a transfer's progress is reported: by a ProgressTracker built over fields the fixture
 * owns, and by one current-progress slot with its two JSON forms. The tracker is given the sample
 * byte count, the sample time, the smoothed speed and one last-emit time per direction, all
 * starting at t0 as a new session would. chunk_received and chunk_sent return a record only when
 * their direction's throttle lets one out, while file_started, file_received, file_sent and
 * first_chunk_sent always return one. The slot outlives each test, so every slot test clears it
 * before it ends.
 */
#include "transfer/files/progress.h"

#include <gtest/gtest.h>

namespace quillet::transfer::tcp {
namespace {

using namespace std::chrono_literals;

class ProgressTrackerTest : public ::testing::Test {
 protected:
  SteadyClock::time_point t0 = SteadyClock::now();
  // The session's fields, as a session starts them.
  uint64_t sample_bytes = 0;
  // Both last-emit times start at t0, so a direction's first throttled record needs 100 ms from
  // t0, not from any earlier record.
  SteadyClock::time_point sample_time = t0, last_send_emit = t0, last_recv_emit = t0;
  double speed = 0;
  ProgressTracker tracker{{sample_bytes, sample_time, speed, last_send_emit, last_recv_emit}};
};

TEST_F(ProgressTrackerTest, ReceivingThrottleIsHundredMillisecondsButHundredPercentAlwaysGoesOut) {
  // 99 ms after t0 is under the 100 ms wait, so nothing comes out.
  EXPECT_FALSE(tracker.chunk_received("f", 10, 1000, t0 + 99ms));
  auto first = tracker.chunk_received("f", 20, 1000, t0 + 100ms);
  ASSERT_TRUE(first);
  // 20 of 1000 bytes gives 2 %.
  EXPECT_EQ(first->pct, 2);
  EXPECT_EQ(first->direction, "receiving");
  EXPECT_FALSE(tracker.chunk_received("f", 30, 1000, t0 + 199ms));
  // 100 % is never held back, and it restarts the wait.
  EXPECT_TRUE(tracker.chunk_received("f", 1000, 1000, t0 + 150ms));
  // The 100 % record at 150 ms reset the wait, so the next record is due at 250 ms and 249 ms is
  // still held.
  EXPECT_FALSE(tracker.chunk_received("f", 1000, 2000, t0 + 249ms));
  EXPECT_TRUE(tracker.chunk_received("f", 1000, 2000, t0 + 250ms));
}

TEST_F(ProgressTrackerTest, FirstSentChunkIsNeverThrottledAndLeavesTheThrottleAlone) {
  // No time is passed here, and 262144 of 1 GiB rounds down to 0 %.
  auto first = tracker.first_chunk_sent("f", 262144, 1 << 30);
  EXPECT_EQ(first.pct, 0);
  EXPECT_EQ(first.eta, "0s");
  EXPECT_EQ(first.direction, "sending");
  // The sending throttle still counts from the session's start.
  EXPECT_FALSE(tracker.chunk_sent("f", 524288, 1 << 30, t0 + 99ms));
  // The send time stayed at t0 after first_chunk_sent, so 100 ms is already enough.
  EXPECT_TRUE(tracker.chunk_sent("f", 786432, 1 << 30, t0 + 100ms));
  EXPECT_FALSE(tracker.chunk_sent("f", 786432, 1 << 30, t0 + 120ms));
}

TEST_F(ProgressTrackerTest, DirectionsAreThrottledSeparately) {
  ASSERT_TRUE(tracker.chunk_received("in", 1, 1000, t0 + 100ms));
  // Only 1 ms after a received record, yet the sending wait is counted on its own from t0.
  EXPECT_TRUE(tracker.chunk_sent("out", 1, 1000, t0 + 101ms));
  // Only 50 ms after the received record at 100 ms.
  EXPECT_FALSE(tracker.chunk_received("in", 2, 1000, t0 + 150ms));
}

TEST_F(ProgressTrackerTest, SpeedIsSampledEveryHalfSecondAndSmoothed) {
  // Opens a sample window at t0; add_sample_bytes counts the bytes that fall inside it.
  tracker.restart_speed_sample(t0);
  tracker.add_sample_bytes(1048576);
  // Within half a second: no sample yet, so no speed and no time left.
  auto early = tracker.chunk_received("f", 1048576, 10 * 1048576, t0 + 400ms);
  ASSERT_TRUE(early);
  EXPECT_EQ(early->speed, "0 B/s");
  EXPECT_EQ(early->eta, "0s");

  // 1 MiB over the 1 s window gives 1 MiB/s, and the 9 MiB still to come take 9 s.
  auto p = tracker.chunk_received("f", 1048576, 10 * 1048576, t0 + 1s);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->speed, "1.0 MB/s");  // the first sample is taken as it is
  EXPECT_EQ(p->eta, "9s");

  tracker.add_sample_bytes(2 * 1048576);
  // The second window holds 2 MiB in 1 s, which the tracker blends with the speed from the first
  // window.
  auto q = tracker.chunk_received("f", 3 * 1048576, 10 * 1048576, t0 + 2s);
  ASSERT_TRUE(q);
  EXPECT_EQ(q->speed, "1.3 MB/s");  // 0.7 x 1 MiB/s + 0.3 x 2 MiB/s
  EXPECT_EQ(q->eta, "5s");          // 7 MiB at 1.3 MiB/s

  EXPECT_EQ(tracker.file_received("f", 10 * 1048576, 10 * 1048576).speed, "1.3 MB/s");
  tracker.restart_speed_sample(t0 + 3s);
  // Restarting the sample also drops the smoothed speed, as the 0 B/s shows.
  EXPECT_EQ(tracker.file_received("f", 1, 1).speed, "0 B/s");
}

TEST_F(ProgressTrackerTest, FixedRecordsOfFileStartAndEnd) {
  EXPECT_EQ(tracker.file_started("a.txt", 5000),
            (TransferProgress{"a.txt", 0, "receiving", 0, 5000, "0 B/s", "0s"}));
  // 100 % at the end whatever was written, also for an empty file.
  EXPECT_EQ(tracker.file_received("a.txt", 4000, 5000).pct, 100);
  EXPECT_EQ(tracker.file_received("e", 0, 0).pct, 100);
  EXPECT_EQ(tracker.file_sent("b.bin", 777),
            (TransferProgress{"b.bin", 100, "sending", 777, 777, "0 B/s", "0s"}));
}

TEST_F(ProgressTrackerTest, GrownFileShowsMoreThanHundredWhenSent) {
  // 1500 of 1000 bytes gives 150 %, and with nothing left the time to go is 0 s.
  auto p = tracker.chunk_sent("g", 1500, 1000, t0 + 1s);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->pct, 150);
  EXPECT_EQ(p->eta, "0s");
}

// The flag is set only while the held record is below 100 %, so a finished or grown record is kept
// without counting as active.
TEST(CurrentProgress, SlotAndTransferActiveFlag) {
  clear_current_progress();
  EXPECT_FALSE(get_current_transfer_progress());
  EXPECT_EQ(get_current_transfer_progress_json(), "null");
  EXPECT_FALSE(transfer_active());

  TransferProgress half{"x", 50, "receiving", 5, 10, "5 B/s", "1s"};
  set_current_progress(half);
  EXPECT_TRUE(transfer_active());
  EXPECT_EQ(get_current_transfer_progress(), half);

  TransferProgress done{"x", 100, "sending", 10, 10, "5 B/s", "0s"};
  set_current_progress(done);
  EXPECT_FALSE(transfer_active());  // held, but no longer active
  EXPECT_EQ(get_current_transfer_progress(), done);

  set_current_progress({"x", 150, "sending", 15, 10, "5 B/s", "0s"});
  EXPECT_FALSE(transfer_active());

  set_current_progress(half);
  clear_current_progress();
  EXPECT_FALSE(get_current_transfer_progress());
  EXPECT_FALSE(transfer_active());
}

// What a new offer forgets: only the 100 % a finished file leaves; a file
// still moving keeps its record and the flag.
TEST(CurrentProgress, ForgettingFinishedProgressKeepsFilesStillMoving) {
  // held is what the slot holds before forgetting; kept says whether it is still there afterwards.
  struct Case {
    std::optional<TransferProgress> held;
    bool kept;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {TransferProgress{"a", 0, "receiving", 0, 10, "0 B/s", "0s"}, true},
      {TransferProgress{"a", 99, "sending", 99, 100, "5 B/s", "0s"}, true},
      {TransferProgress{"a", 100, "sending", 10, 10, "5 B/s", "0s"}, false},
      {TransferProgress{"a", 100, "receiving", 10, 10, "5 B/s", "0s"}, false},
      {TransferProgress{"a", 150, "sending", 15, 10, "5 B/s", "0s"}, true},  // grown, still sent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held ? std::to_string(c.held->pct) : "nothing");
    clear_current_progress();
    if (c.held) set_current_progress(*c.held);
    // The flag is read before forgetting, because the test expects the call to leave it unchanged
    // in every case.
    const bool active = transfer_active();
    forget_finished_progress();
    EXPECT_EQ(get_current_transfer_progress(), c.kept ? c.held : std::nullopt);
    EXPECT_EQ(transfer_active(), active);
  }
  clear_current_progress();
}

TEST(CurrentProgress, CommandAnswerKeepsDeclaredOrderEventPayloadSortsKeys) {
  // The name mixes UTF-8 bytes with quotes: the quotes must come out escaped and the UTF-8 bytes
  // unchanged.
  TransferProgress p{"r\xC3\xA9sum\xC3\xA9 \"1\".pdf", 42, "receiving", 420, 1000, "1.5 MB/s", "1m 5s"};
  EXPECT_EQ(transfer_progress_json(p),
            "{\"filename\":\"r\xC3\xA9sum\xC3\xA9 \\\"1\\\".pdf\",\"pct\":42,\"direction\":\"receiving\","
            "\"transferred_bytes\":420,\"total_bytes\":1000,\"speed\":\"1.5 MB/s\",\"eta\":\"1m 5s\"}");
  // The event payload lists the same fields with their keys in alphabetical order.
  EXPECT_EQ(transfer_progress_payload(p),
            "{\"direction\":\"receiving\",\"eta\":\"1m 5s\",\"filename\":\"r\xC3\xA9sum\xC3\xA9 \\\"1\\\".pdf\","
            "\"pct\":42,\"speed\":\"1.5 MB/s\",\"total_bytes\":1000,\"transferred_bytes\":420}");
  set_current_progress(p);
  EXPECT_EQ(get_current_transfer_progress_json(), transfer_progress_json(p));
  clear_current_progress();
}

TEST(CurrentProgress, PublishStoresAndEmits) {
  std::vector<std::pair<std::string, std::string>> events;
  TransferProgress p{"x", 7, "sending", 7, 100, "0 B/s", "0s"};
  // The callback records each emitted event, so the test can check that exactly one went out and
  // that the slot was set as well.
  publish_progress(p, [&](const std::string& e, const std::string& payload) { events.emplace_back(e, payload); });
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "transfer_progress");
  EXPECT_EQ(events[0].second, transfer_progress_payload(p));
  EXPECT_EQ(get_current_transfer_progress(), p);
  clear_current_progress();
}

}  // namespace
}  // namespace quillet::transfer::tcp
