#pragma once
// An open file descriptor that is closed at the end of its owner's scope; the folder-relative
// (*at) file work of the update holds its folders this way.
#include <fcntl.h>
#include <utility>

namespace Brightloom {

// Opens a folder for *at calls without following a link in its last part.
inline constexpr int OpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

class TFileHandle
{
public:
  explicit TFileHandle(int fd = -1) : Fd(fd) {}
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  TFileHandle(TFileHandle&& o) noexcept : Fd(std::exchange(o.Fd, -1)) {}
  TFileHandle& operator=(TFileHandle&& o) noexcept
  {
    std::swap(Fd, o.Fd);
    return *this;
  }
  ~TFileHandle();
  explicit operator bool() const { return Fd >= 0; }
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(Fd, -1); }

  int Fd = -1;
};

} // namespace Brightloom
