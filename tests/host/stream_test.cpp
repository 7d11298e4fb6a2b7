// Host streams: a borrowed stream reads the lent bytes like a memory stream, and once
// detached gives nothing more, whoever still holds it.
#include "host/stream.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/uvo/result.h"

namespace {

using pelmix::host::BorrowedStream;

TEST(BorrowedStream, ReadsSeeksAndStopsWhenDetached) {
  std::string bytes = "hello, world";
  const auto stream = BorrowedStream::Create(bytes);
  char buffer[8] = {};
  std::uint32_t read = 99;
  ASSERT_EQ(stream->Read(buffer, 5, &read), uvo::kOk);
  EXPECT_EQ(std::string(buffer, read), "hello");
  std::uint64_t at = 0;
  ASSERT_EQ(stream->Seek(uvo::IStream::kFromEnd, -5, &at), uvo::kOk);
  EXPECT_EQ(at, 7u);
  ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), uvo::kOk);
  EXPECT_EQ(std::string(buffer, read), "world");
  ASSERT_EQ(stream->Read(buffer, sizeof buffer, &read), uvo::kOk);
  EXPECT_EQ(read, 0u);  // the end
  EXPECT_EQ(stream->Seek(uvo::IStream::kFromStart, 13, &at), uvo::kErrInvalidArgument);
  std::uint64_t size = 0;
  ASSERT_EQ(stream->GetSize(&size), uvo::kOk);
  EXPECT_EQ(size, bytes.size());

  // The lender takes its bytes back: the stream no longer reaches them.
  stream->Detach();
  bytes.assign(1000, 'x');
  bytes.shrink_to_fit();
  EXPECT_EQ(stream->Seek(uvo::IStream::kFromStart, 0, &at), uvo::kErrCancelled);
  read = 99;
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &read), uvo::kErrCancelled);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(stream->GetSize(&size), uvo::kErrCancelled);
  EXPECT_EQ(stream->Tell(&at), uvo::kErrCancelled);
}

}  // namespace
