#pragma once
// The far end of a loopback connection, driven synchronously by a test as a
// scripted peer: write raw bytes, read lines with a time limit, see the end of
// the stream.

#include <poll.h>

#include <asio.hpp>
#include <chrono>
#include <string>
#include <string_view>

namespace quillet::transfer::tcp::testing {

class PeerEnd {
 public:
  enum class Got { Line, Timeout, Eof };
  struct Read {
    Got got;
    std::string line;  // without its line feed
  };

  explicit PeerEnd(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  void send(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }
  void close() {
    asio::error_code ignored;
    socket_.close(ignored);
  }
  void shutdown_send() {
    asio::error_code ignored;
    socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  }

  Read read_line(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return {Got::Line, line};
      }
      if (eof_) return {Got::Eof, ""};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {Got::Timeout, ""};
      pollfd p{socket_.native_handle(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      asio::error_code ec;
      std::size_t n = socket_.read_some(asio::buffer(chunk), ec);
      if (ec) {
        eof_ = true;
        continue;
      }
      buffer_.append(chunk, n);
    }
  }

  // Reads (and discards) lines until the stream ends; false when it does not
  // end within the limit.
  bool wait_eof(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      Read r = read_line(left);
      if (r.got == Got::Eof) return true;
      if (r.got == Got::Timeout) return false;
    }
  }

 private:
  asio::ip::tcp::socket socket_;
  std::string buffer_;
  bool eof_ = false;
};

}  // namespace quillet::transfer::tcp::testing
