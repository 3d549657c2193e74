/*
 * Tests OrderedWriter, which queues writes of shared byte pieces into a DestinationFile and
 * carries them out in the order they were queued. Each test writes to a fixture file created in a
 * fresh temporary folder. The file is read back only after commit gives it its final name. Pieces
 * come from a buffer shelf, and the fixture counts how many handed-out buffers are not back on it,
 * so tests can check that finished, failed, dropped and destroyed writes all release their
 * buffers.
 */
#include "transfer/files/ordered_writer.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/file_size_limit.h"
#include "support/random_bytes.h"
#include "support/run_coro.h"
#include "support/temp_dir.h"

namespace quillet::transfer::tcp {
namespace {

using test::random_bytes;
using test::run_coro;

// A destination file in a fresh folder, and pieces from a shelf that tells
// which of its buffers are still held.
class OrderedWriterTest : public ::testing::Test {
 protected:
  // A failed create stops the test here, before any write touches file_.
  void SetUp() override {
    auto file = DestinationFile::create(dir_.path(), "out.bin");
    ASSERT_TRUE(file.ok()) << file.error();
    file_ = std::move(file).value();
  }
  // Copies the bytes into a fresh shelf buffer and records its address, then hands it over as
  // shared bytes for the writer to hold until written.
  SharedBytes piece(const std::string& bytes) {
    ByteBuffer b = shelf_->take();
    seen_.insert(b.get());
    std::memcpy(b.get(), bytes.data(), bytes.size());
    return SharedBytes(std::move(b));
  }
  // Zero means every buffer handed out is waiting on the shelf again; an address the shelf reuses
  // is counted once.
  size_t out_of_shelf() const { return seen_.size() - shelf_->waiting(); }
  // What the file holds once it takes its name.
  std::string committed() {
    EXPECT_TRUE(file_.commit().ok());
    std::ifstream in(dir_.path() / "out.bin", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  static constexpr size_t kPiece = 256 * 1024;
  test::TempDir dir_;
  DestinationFile file_;
  std::shared_ptr<ByteBufferShelf> shelf_ = ByteBufferShelf::make(kPiece, 1000);
  std::set<const uint8_t*> seen_;
};

TEST_F(OrderedWriterTest, WritesLandInTheOrderQueuedAndLetGoOfTheirBuffers) {
  // Small pieces are written at once only while nothing is queued ahead.
  const std::vector<size_t> sizes = {100, kPiece, 10, kPiece, kPiece, 1, 5000, kPiece, 7};
  std::string expected;
  run_coro([&](asio::any_io_executor ex) -> asio::awaitable<void> {
    OrderedWriter writer(ex);
    unsigned seed = 1;
    for (size_t size : sizes) {
      std::string bytes = random_bytes(size, seed++);
      expected += bytes;
      writer.write(file_, piece(bytes), size);
    }
    // Waits until the queue is empty, so the position and the shelf count are final.
    co_await writer.idle();
    EXPECT_EQ(writer.take_error(), "");
    EXPECT_EQ(*file_.position(), expected.size());
    EXPECT_EQ(out_of_shelf(), 0u);
  });
  EXPECT_TRUE(committed() == expected);
}

TEST_F(OrderedWriterTest, AFailedWriteSkipsTheWritesAfterItUntilItIsTaken) {
  const std::string first = random_bytes(kPiece, 1);
  run_coro([&](asio::any_io_executor ex) -> asio::awaitable<void> {
    OrderedWriter writer(ex);
    {
      // The file may grow to one and a half pieces, so the first write fits and the second stops
      // half-way; the limit is lifted when the block ends.
      test::FileSizeLimit limit(kPiece + kPiece / 2);
      writer.write(file_, piece(first), kPiece);
      writer.write(file_, piece(random_bytes(kPiece, 2)), kPiece);  // fails half-way
      co_await writer.idle();
    }
    // Room again, but the writes after the failed one are skipped.
    writer.write(file_, piece(random_bytes(kPiece, 3)), kPiece);
    co_await writer.idle();
    // The error is kept until it is taken: the first take returns it and the second finds nothing
    // left.
    EXPECT_NE(writer.take_error().find("File too large"), std::string::npos);
    EXPECT_EQ(writer.take_error(), "");
    EXPECT_LE(*file_.position(), kPiece + kPiece / 2);
    // Taken: writing goes on.
    EXPECT_TRUE(file_.truncate(kPiece).ok());
    writer.write(file_, piece("tail"), 4);
    co_await writer.idle();
    EXPECT_EQ(writer.take_error(), "");
    EXPECT_EQ(out_of_shelf(), 0u);
  });
  EXPECT_TRUE(committed() == first + "tail");
}

TEST_F(OrderedWriterTest, DroppedOrDestroyedWithWritesQueuedGivesEveryBufferBack) {
  const std::string bytes = random_bytes(kPiece, 4);
  run_coro([&](asio::any_io_executor ex) -> asio::awaitable<void> {
    OrderedWriter writer(ex);
    for (int i = 0; i < 40; ++i) writer.write(file_, piece(bytes), kPiece);
    // Writes still queued are dropped and their buffers released; the check below shows that
    // whatever did reach the file is whole pieces.
    writer.drop_queued();
    co_await writer.idle();
    EXPECT_EQ(out_of_shelf(), 0u);
    // The writes that were done are whole ones.
    EXPECT_EQ(*file_.position() % kPiece, 0u);
    EXPECT_EQ(writer.take_error(), "");
  });
  // This io_context is never run, so no queued write starts; destroying the writer alone must give
  // all 40 buffers back.
  asio::io_context io;
  for (int round = 0; round < 5; ++round) {
    {
      OrderedWriter writer(io.get_executor());
      for (int i = 0; i < 40; ++i) writer.write(file_, piece(bytes), kPiece);
    }
    EXPECT_EQ(out_of_shelf(), 0u);
  }
}

}  // namespace
}  // namespace quillet::transfer::tcp
