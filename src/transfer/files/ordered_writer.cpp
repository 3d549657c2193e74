#include "transfer/files/ordered_writer.h"

#include <atomic>
#include <utility>

namespace quillet::transfer::tcp {

namespace {

std::atomic<void (*)()> write_gate{nullptr};

}  // namespace

void set_write_gate(void (*gate)()) { write_gate.store(gate); }

OrderedWriter::OrderedWriter(const asio::any_io_executor& executor, std::size_t inline_bytes)
    // Every write wakes the worker: the acknowledgement waits for the last
    // one, so the disk should start on the first as soon as it is there.
    : worker_(executor, inline_bytes, 1) {}

void OrderedWriter::write(DestinationFile& file, SharedBytes data, std::size_t size) {
  if (size == 0) return;
  worker_.submit(
      [this, &file, data = std::move(data), size] {
        if (auto gate = write_gate.load()) gate();
        {
          std::lock_guard lock(mutex_);
          if (!error_.empty()) return;
        }
        Status written = file.write_all(data.get(), size);
        if (!written) {
          std::lock_guard lock(mutex_);
          error_ = written.error();
        }
      },
      size);
}

std::string OrderedWriter::take_error() {
  std::lock_guard lock(mutex_);
  return std::exchange(error_, {});
}

}  // namespace quillet::transfer::tcp
