/*
 * Attaches an extra sink to a named logger for a LogCapture's lifetime and raises the logger to
 * trace so that records at every level reach it. The destructor detaches that sink and restores
 * the level saved at construction. Records keep only level and text, so tests compare them with
 * ==.
 */
#pragma once
// Collects the records one logger target writes during a test.

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/log.h"

namespace quillet::test {

struct LogRecord {
  spdlog::level::level_enum level;
  std::string text;
  friend bool operator==(const LogRecord&, const LogRecord&) = default;
};

// Prints a record as its level name and quoted text, so gtest failures show readable records.
inline std::ostream& operator<<(std::ostream& os, const LogRecord& r) {
  return os << spdlog::level::to_string_view(r.level).data() << " \"" << r.text << "\"";
}

class LogCapture {
 public:
  explicit LogCapture(const std::string& target) : logger_(log::get(target)) {
    sink_ = std::make_shared<Sink>();
    old_level_ = logger_->level();
    logger_->sinks().push_back(sink_);
    logger_->set_level(spdlog::level::trace);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    std::erase(sinks, sink_);
    logger_->set_level(old_level_);
  }
  // Returns a copy taken under the sink's lock, so a test can read while another thread logs.
  std::vector<LogRecord> records() const {
    std::lock_guard lock(sink_->records_mutex);
    return sink_->records;
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    std::mutex records_mutex;
    std::vector<LogRecord> records;
    // records_mutex guards the vector against records() readers, which do not take base_sink's own
    // mutex.
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(records_mutex);
      // Stores the unformatted payload, so expectations carry no timestamps or logger names.
      records.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}
  };
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<Sink> sink_;
  spdlog::level::level_enum old_level_;
};

}  // namespace quillet::test
