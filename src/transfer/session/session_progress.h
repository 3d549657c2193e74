#pragma once
// The progress of a session's transfers: its tracker over the session's own
// fields, and the emission of a progress step to the pages.

#include "transfer/files/progress.h"
#include "transfer/session/session.h"

namespace quillet::transfer::tcp {

inline ProgressTracker progress_of(PeerSession& s) {
  return ProgressTracker({s.sample_bytes, s.sample_time, s.speed, s.last_send_emit, s.last_recv_emit});
}

inline void publish(PeerSession& s, const TransferProgress& p) {
  publish_progress(p, [&s](const std::string& event, const std::string& payload) {
    s.app.shell().emit(event, payload);
  });
}

}  // namespace quillet::transfer::tcp
