/*
 * Implements three read-only uvo::IStream objects: one owns a byte vector, one views bytes it does
 * not own until Detach() shuts it off, and one reads a regular file through its descriptor. All
 * three resolve seeks through ResolveSeek, which keeps the position within 0..size, and all refuse
 * writes. The two in-memory streams share ReadAt and SeekIn over a (data, size, position) triple.
 * FileStream reads with pread at its own position, so the descriptor's offset plays no part. A
 * read at or past the end returns kOk with zero bytes.
 */
#include "host/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/uvo/result.h"

namespace pelmix::host {

// Picks a base from the origin, adds the signed offset and accepts the result only inside 0..size,
// so seeking exactly to the end is allowed and one byte past it is not. Example: size 10, current
// 4, kFromCurrent with -5 gives -1 and fails; kFromEnd with 0 gives 10. An unknown origin fails
// without touching *position.
bool ResolveSeek(std::uint32_t origin, std::int64_t offset, std::uint64_t current,
                 std::uint64_t size, std::uint64_t* position) {
  std::int64_t base;
  switch (origin) {
    case uvo::IStream::kFromStart:
      base = 0;
      break;
    case uvo::IStream::kFromCurrent:
      base = static_cast<std::int64_t>(current);
      break;
    case uvo::IStream::kFromEnd:
      base = static_cast<std::int64_t>(size);
      break;
    default:
      return false;
  }
  // The check runs before the addition because signed overflow is undefined; only a positive
  // offset can overflow from the top.
  if ((offset > 0 && base > INT64_MAX - offset)) return false;
  const std::int64_t target = base + offset;
  // The cast to unsigned happens only after target is known to be non-negative.
  if (target < 0 || static_cast<std::uint64_t>(target) > size) return false;
  *position = static_cast<std::uint64_t>(target);
  return true;
}

namespace {

// Reading and seeking over bytes in memory, for the memory and borrowed streams.
uvo::result_t ReadAt(const void* data, std::uint64_t size, std::uint64_t& position, void* buffer,
                     std::uint32_t count, std::uint32_t* read) {
  // A null buffer is accepted only with a zero count, which reads nothing and reports 0.
  if (buffer == nullptr && count != 0) return uvo::kErrInvalidArgument;
  // Clamping position to size keeps the subtraction from wrapping, so at or past the end left is
  // 0.
  const std::uint64_t left = size - std::min<std::uint64_t>(position, size);
  // Example: size 10, position 7, count 8 gives left 3 and n 3, and position becomes 10; n fits in
  // 32 bits because count does.
  const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, left));
  // Skipping memcpy when n is 0 means a null buffer, or the data() of an empty vector, is never
  // passed to it.
  if (n != 0) std::memcpy(buffer, static_cast<const char*>(data) + position, n);
  position += n;
  if (read != nullptr) *read = n;
  return uvo::kOk;
}

// Moves position only when ResolveSeek succeeds; on failure both position and *out keep their old
// values.
uvo::result_t SeekIn(std::uint64_t size, std::uint64_t& position, std::uint32_t origin,
                     std::int64_t offset, std::uint64_t* out) {
  std::uint64_t target;
  if (!ResolveSeek(origin, offset, position, size, &target)) return uvo::kErrInvalidArgument;
  position = target;
  if (out != nullptr) *out = target;
  return uvo::kOk;
}

}  // namespace

uvo::Ptr<MemoryStream> MemoryStream::Create(std::vector<std::uint8_t> bytes) {
  return uvo::Ptr<MemoryStream>::Adopt(new MemoryStream(std::move(bytes)));
}

// The string's bytes are copied into the vector, so the stream does not depend on the string
// afterwards.
uvo::Ptr<MemoryStream> MemoryStream::Create(const std::string& bytes) {
  return Create(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

uvo::result_t MemoryStream::Read(void* buffer, std::uint32_t count, std::uint32_t* read) {
  return ReadAt(bytes_.data(), bytes_.size(), position_, buffer, count, read);
}

// Writes are refused with kErrNotSupported, and zero is reported as written when asked.
uvo::result_t MemoryStream::Write(const void*, std::uint32_t, std::uint32_t* written) {
  if (written != nullptr) *written = 0;
  return uvo::kErrNotSupported;
}

uvo::result_t MemoryStream::Seek(std::uint32_t origin, std::int64_t offset,
                                 std::uint64_t* position) {
  return SeekIn(bytes_.size(), position_, origin, offset, position);
}

uvo::result_t MemoryStream::Tell(std::uint64_t* position) {
  if (position == nullptr) return uvo::kErrInvalidArgument;
  *position = position_;
  return uvo::kOk;
}

uvo::result_t MemoryStream::GetSize(std::uint64_t* size) {
  if (size == nullptr) return uvo::kErrInvalidArgument;
  *size = bytes_.size();
  return uvo::kOk;
}

uvo::Ptr<BorrowedStream> BorrowedStream::Create(std::string_view bytes) {
  return uvo::Ptr<BorrowedStream>::Adopt(new BorrowedStream(bytes));
}

uvo::result_t BorrowedStream::Read(void* buffer, std::uint32_t count, std::uint32_t* read) {
  // *read is zeroed before the detached check, so a caller sees 0 bytes on kErrCancelled too.
  if (read != nullptr) *read = 0;
  // After Detach() the view is never read again; the stored position stays but cannot be used.
  if (detached_) return uvo::kErrCancelled;
  return ReadAt(bytes_.data(), bytes_.size(), position_, buffer, count, read);
}

uvo::result_t BorrowedStream::Write(const void*, std::uint32_t, std::uint32_t* written) {
  if (written != nullptr) *written = 0;
  return uvo::kErrNotSupported;
}

uvo::result_t BorrowedStream::Seek(std::uint32_t origin, std::int64_t offset,
                                   std::uint64_t* position) {
  if (detached_) return uvo::kErrCancelled;
  return SeekIn(bytes_.size(), position_, origin, offset, position);
}

uvo::result_t BorrowedStream::Tell(std::uint64_t* position) {
  // A null out-pointer is reported before the detached state is checked.
  if (position == nullptr) return uvo::kErrInvalidArgument;
  if (detached_) return uvo::kErrCancelled;
  *position = position_;
  return uvo::kOk;
}

uvo::result_t BorrowedStream::GetSize(std::uint64_t* size) {
  if (size == nullptr) return uvo::kErrInvalidArgument;
  if (detached_) return uvo::kErrCancelled;
  *size = bytes_.size();
  return uvo::kOk;
}

// Opens read-only with close-on-exec, takes the size once from fstat and rejects anything that is
// not a regular file. Every failure path closes the descriptor it opened and returns null, with
// "path: reason" in *error when given.
uvo::Ptr<FileStream> FileStream::Open(const std::string& path, std::string* error) {
  const auto fail = [&](const char* why) {
    if (error != nullptr) *error = path + ": " + why;
    return nullptr;
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // errno is saved first because close() may overwrite it.
    const int code = errno;
    ::close(fd);
    return fail(std::strerror(code));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    // A device or a pipe opens, but it is no file of a known size: say what it is.
    return fail(S_ISDIR(info.st_mode) ? "is a directory"
                                      : "is not a regular file (a device, a pipe or a socket)");
  }
  // Seeks are bounded by this size taken at open, while reads stop wherever pread reports the end.
  return uvo::Ptr<FileStream>::Adopt(new FileStream(fd, static_cast<std::uint64_t>(info.st_size)));
}

FileStream::~FileStream() { ::close(fd_); }

uvo::result_t FileStream::Read(void* buffer, std::uint32_t count, std::uint32_t* read) {
  if (buffer == nullptr && count != 0) return uvo::kErrInvalidArgument;
  std::uint32_t total = 0;
  // Loops because pread may return fewer bytes than asked; it stops at count, or when pread
  // returns 0 at end of file.
  while (total < count) {
    const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + total, count - total,
                              static_cast<off_t>(position_ + total));
    if (n < 0) {
      // A call interrupted by a signal is retried.
      if (errno == EINTR) continue;
      return static_cast<uvo::result_t>(0x80010100);  // unspecified platform error
    }
    if (n == 0) break;
    total += static_cast<std::uint32_t>(n);
  }
  // A read error returns before this line, so position_ does not advance, even for bytes already
  // read.
  position_ += total;
  if (read != nullptr) *read = total;
  return uvo::kOk;
}

uvo::result_t FileStream::Write(const void*, std::uint32_t, std::uint32_t* written) {
  if (written != nullptr) *written = 0;
  // FileStream refuses writes with kErrAccessDenied, not kErrNotSupported.
  return uvo::kErrAccessDenied;
}

uvo::result_t FileStream::Seek(std::uint32_t origin, std::int64_t offset, std::uint64_t* position) {
  std::uint64_t target;
  // Same bounds as the memory streams, checked against the size taken at open.
  if (!ResolveSeek(origin, offset, position_, size_, &target)) return uvo::kErrInvalidArgument;
  position_ = target;
  if (position != nullptr) *position = target;
  return uvo::kOk;
}

uvo::result_t FileStream::Tell(std::uint64_t* position) {
  if (position == nullptr) return uvo::kErrInvalidArgument;
  *position = position_;
  return uvo::kOk;
}

uvo::result_t FileStream::GetSize(std::uint64_t* size) {
  if (size == nullptr) return uvo::kErrInvalidArgument;
  *size = size_;
  return uvo::kOk;
}

}  // namespace pelmix::host
