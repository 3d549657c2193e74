#include "transfer/files/ordered_hasher.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include "support/random_bytes.h"
#include "support/run_coro.h"

namespace quillet::transfer::tcp {
namespace {

using test::random_bytes;
using test::run_coro;

class OrderedHasherTest : public ::testing::Test {
 protected:
  // A buffer of the shelf holding `bytes`.
  ByteBuffer buffer(const std::string& bytes) {
    ByteBuffer b = shelf_->take();
    seen_.insert(b.get());
    std::memcpy(b.get(), bytes.data(), bytes.size());
    return b;
  }
  // Buffers the shelf gave out that are not back on it (it keeps all of them).
  size_t out_of_shelf() const { return seen_.size() - shelf_->waiting(); }

  static constexpr size_t kPiece = 512 * 1024;
  std::shared_ptr<ByteBufferShelf> shelf_ = ByteBufferShelf::make(kPiece, 1000);
  std::set<const uint8_t*> seen_;
};

// A step of a case: add a piece of `size` random bytes, or one of the other
// calls.
struct Step {
  enum Kind { Add, Mark, Rewind, Restart } kind;
  size_t size = 0;
  bool counts = true;  // the piece is part of the expected digest
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST_F(OrderedHasherTest, DigestIsOfTheBytesThatCountInTheOrderAdded) {
  constexpr size_t big = kPiece, small = 1000;
  std::vector<Step> many_big;
  for (int i = 0; i < 24; ++i) many_big.push_back({Step::Add, big});
  const std::vector<Case> cases = {
      {"large pieces queued one after another", many_big},
      // Small pieces are hashed at once only while nothing is queued ahead.
      {"small pieces behind large ones keep their place",
       {{Step::Add, small}, {Step::Add, big}, {Step::Add, small}, {Step::Add, big}, {Step::Add, small},
        {Step::Add, small}}},
      {"rewind takes back the pieces since the mark",
       {{Step::Add, big}, {Step::Mark}, {Step::Add, big, false}, {Step::Add, small, false}, {Step::Rewind},
        {Step::Add, big}}},
      {"rewind of small pieces hashed at once",
       {{Step::Add, small}, {Step::Mark}, {Step::Add, small, false}, {Step::Rewind}, {Step::Add, small}}},
      {"a mark goes back only once",
       {{Step::Add, big}, {Step::Mark}, {Step::Add, big, false}, {Step::Rewind}, {Step::Add, big},
        {Step::Rewind}, {Step::Add, small}}},
      {"rewind without a mark changes nothing", {{Step::Add, big}, {Step::Rewind}, {Step::Add, big}}},
      {"restart drops what is queued and the mark",
       {{Step::Add, big, false}, {Step::Mark}, {Step::Add, big, false}, {Step::Restart}, {Step::Add, big},
        {Step::Rewind}, {Step::Add, small}}},
      {"nothing added", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected;
    run_coro([&](asio::any_io_executor ex) -> asio::awaitable<void> {
      OrderedHasher hasher(ex);
      unsigned seed = 1;
      for (const Step& step : c.steps) {
        switch (step.kind) {
          case Step::Add: {
            std::string bytes = random_bytes(step.size, seed++);
            if (step.counts) expected += bytes;
            hasher.add(buffer(bytes), bytes.size());
            break;
          }
          case Step::Mark: hasher.mark(); break;
          case Step::Rewind: hasher.rewind(); break;
          case Step::Restart: hasher.restart(); break;
        }
      }
      EXPECT_EQ(co_await hasher.finish_hex(), sha256_hex(expected));
      // Every buffer is back once the digest is out.
      EXPECT_EQ(out_of_shelf(), 0u);
      // And the digest started over.
      EXPECT_EQ(co_await hasher.finish_hex(), sha256_hex(std::string()));
    });
  }
}

TEST_F(OrderedHasherTest, CaughtUpLeavesAtMostWhatItAllows) {
  run_coro([&](asio::any_io_executor ex) -> asio::awaitable<void> {
    OrderedHasher hasher(ex);
    std::string all;
    for (unsigned i = 0; i < 16; ++i) {
      std::string bytes = random_bytes(kPiece, i);
      all += bytes;
      hasher.add(buffer(bytes), bytes.size());
    }
    co_await hasher.caught_up(2 * kPiece);
    EXPECT_LE(hasher.pending(), 2 * kPiece);
    EXPECT_LE(out_of_shelf(), 2u);
    co_await hasher.caught_up();
    EXPECT_EQ(hasher.pending(), 0u);
    EXPECT_EQ(out_of_shelf(), 0u);
    // Idle: the digest may be fed directly, in line with the queued pieces.
    std::string more = random_bytes(100, 99);
    hasher.state().update(more);
    EXPECT_EQ(co_await hasher.finish_hex(), sha256_hex(all + more));
  });
}

TEST_F(OrderedHasherTest, DestroyedWithWorkQueuedGivesEveryBufferBack) {
  asio::io_context io;
  const std::string piece = random_bytes(kPiece, 3);
  for (int round = 0; round < 5; ++round) {
    {
      OrderedHasher hasher(io.get_executor());
      for (unsigned i = 0; i < 40; ++i) hasher.add(buffer(piece), kPiece);
      hasher.mark();
      hasher.add(buffer(random_bytes(10, 7)), 10);
    }
    EXPECT_EQ(out_of_shelf(), 0u);
  }
}

}  // namespace
}  // namespace quillet::transfer::tcp
