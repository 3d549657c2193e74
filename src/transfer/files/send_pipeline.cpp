#include "transfer/files/send_pipeline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <cerrno>
#include <cstring>
#include <span>

#include "records/transfer_msg.h"
#include "core/runtime.h"
#include "transfer/files/open_file.h"
#include "transfer/wire/async_queue.h"

namespace quillet::transfer::tcp {

namespace {

constexpr size_t MAX_PIECE = 1048576;
constexpr size_t MAX_LINE = records::chunk_line_size(MAX_PIECE);
// Pieces kept for use again: the two being read and sent, and as many as the
// digest may trail by.
constexpr size_t KEPT_PIECES = 4;
// How far the digest may trail the pieces sent before the next piece waits
// for it, so that a hasher starved of its core holds no more than that.
constexpr size_t HASH_BEHIND = 2 * MAX_PIECE;

std::string os_error(int err) {
  return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

}  // namespace

std::shared_ptr<SendPipeline> SendPipeline::create(const asio::any_io_executor& executor) {
  return std::shared_ptr<SendPipeline>(new SendPipeline(executor));
}

SendPipeline::SendPipeline(const asio::any_io_executor& executor)
    : done_(std::make_shared<Signal>(executor)),
      hasher_(executor, kInlineBytes),
      pieces_(ByteBufferShelf::make(MAX_PIECE, KEPT_PIECES)) {}

SendPipeline::~SendPipeline() {
  if (fd_ >= 0) ::close(fd_);
}

template <class Work>
void SendPipeline::run(Work work) {
  if (small_file_ && offset_ < kInlineBytes) {
    work(*this);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    busy_ = true;
  }
  asio::post(runtime::blocking(), [self = shared_from_this(), work = std::move(work)]() mutable {
    work(*self);
    {
      std::lock_guard lock(self->mutex_);
      if (self->release_asked_) self->close_file();
      self->release_asked_ = false;
      self->busy_ = false;
    }
    self->done_->notify();
  });
}

asio::awaitable<void> SendPipeline::idle() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!busy_) co_return;
    }
    co_await done_->wait();
  }
}

void SendPipeline::read_into(int slot, size_t n) {
  if (!piece_[slot]) piece_[slot] = pieces_->take();
  if (!line_[slot]) line_[slot].reset(new char[MAX_LINE]);
  if (n > MAX_PIECE) n = MAX_PIECE;
  ssize_t k;
  do {
    k = ::pread(fd_, piece_[slot].get(), n, static_cast<off_t>(offset_));
  } while (k < 0 && errno == EINTR);
  prepared_ = {n, static_cast<long long>(k), k < 0 ? errno : 0, true};
  if (k <= 0) return;
  records::write_chunk_line(line_[slot].get(), {piece_[slot].get(), static_cast<size_t>(k)});
  line_size_[slot] = records::chunk_line_size(static_cast<size_t>(k));
}

bool SendPipeline::fits(size_t n) const {
  if (!prepared_.valid) return false;
  if (prepared_.requested == n || prepared_.bytes < 0) return true;
  // A read that stopped short at the end of the file gives the same for any
  // size that is not smaller than what it gave.
  return prepared_.bytes < static_cast<long long>(prepared_.requested) && prepared_.bytes <= static_cast<long long>(n);
}

asio::awaitable<void> SendPipeline::start_file(std::string path, size_t n, uint64_t size) {
  co_await idle();
  release();
  path_ = std::move(path);
  // Only a regular file: opening anything else (a pipe) may wait for a writer.
  struct stat st;
  small_file_ = size <= kInlineBytes && ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
                static_cast<uint64_t>(st.st_size) <= kInlineBytes;
  run([n](SendPipeline& p) {
    Result<int> opened = open_file_to_send(p.path_);
    p.fd_ = opened ? *opened : -1;
    if (!opened) p.open_error_ = opened.error();
    if (p.fd_ >= 0) p.read_into(p.next_, n);
  });
}

asio::awaitable<SendPipeline::Piece> SendPipeline::take(size_t n) {
  co_await idle();
  co_await hasher_.caught_up(HASH_BEHIND);
  if (fd_ < 0) co_return Piece{-1, "Failed to open " + path_ + ": " + open_error_};
  if (!fits(n)) {
    run([n](SendPipeline& p) { p.read_into(p.next_, n); });
    co_await idle();
  }
  if (prepared_.bytes < 0) co_return Piece{-1, "Failed to read " + path_ + ": " + os_error(prepared_.err)};
  co_return Piece{prepared_.bytes, {}};
}

std::string_view SendPipeline::line() const { return {line_[next_].get(), line_size_[next_]}; }

void SendPipeline::sent(size_t next_n) {
  // No file work is in flight (take() waited for it): the piece is the
  // session's to hand over.
  const size_t bytes = static_cast<size_t>(prepared_.bytes);
  hasher_.add(std::move(piece_[next_]), bytes);
  offset_ += bytes;
  next_ = 1 - next_;
  prepared_.valid = false;
  run([next_n](SendPipeline& p) { p.read_into(p.next_, next_n); });
}

asio::awaitable<std::string> SendPipeline::finish() {
  co_await idle();
  std::string digest = co_await hasher_.finish_hex();
  release();
  co_return digest;
}

void SendPipeline::release() {
  // File work in flight owns the file until it is done: it closes the file
  // itself when it ends.
  std::lock_guard lock(mutex_);
  if (busy_) {
    release_asked_ = true;
    return;
  }
  close_file();
}

void SendPipeline::close_file() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  open_error_.clear();
  offset_ = 0;
  hasher_.restart();
  prepared_ = {};
}

}  // namespace quillet::transfer::tcp
