// Memory that ends where a page the process may not touch begins, or
// begins where one ends, for inputs whose neighbours a procedure must not
// read and results beside which it must not write: one access past the
// given bytes faults, and a fault in a verification run is a verdict (see
// isolation.h). The bytes can be sealed read-only, so that a write to an
// input faults too. C headers only.
#ifndef VELMORAX_PROBE_FENCED_MEMORY_H
#define VELMORAX_PROBE_FENCED_MEMORY_H

#include <stddef.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace velmorax_probe {

class FencedMemory {
public:
  // bytes (at most a page, a multiple of 8) readable and writable, directly
  // followed by the no-access page, or with fence_before directly after it.
  explicit FencedMemory(size_t bytes, bool fence_before = false)
      : bytes_(bytes), before_(fence_before) {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    base_ = static_cast<char *>(
        VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    fenced_ = base_ != nullptr && bytes <= page_ &&
              VirtualProtect(before_ ? base_ : base_ + page_, page_, PAGE_NOACCESS, &old) != 0;
#else
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *mem =
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = mem == MAP_FAILED ? nullptr : static_cast<char *>(mem);
    fenced_ = base_ != nullptr && bytes <= page_ &&
              mprotect(before_ ? base_ : base_ + page_, page_, PROT_NONE) == 0;
#endif
  }
  ~FencedMemory() {
#if defined(_WIN32)
    if (base_ != nullptr) {
      VirtualFree(base_, 0, MEM_RELEASE);
    }
#else
    if (base_ != nullptr) {
      munmap(base_, 2 * page_);
    }
#endif
  }
  FencedMemory(const FencedMemory &) = delete;
  FencedMemory &operator=(const FencedMemory &) = delete;

  // Whether the system gave the memory and the fence.
  bool ok() const { return fenced_; }
  // The bytes, as doubles or 64-bit integers.
  template <typename T> T *as() const {
    return reinterpret_cast<T *>(before_ ? base_ + page_ : base_ + page_ - bytes_);
  }
  // The first byte of the no-access page.
  const void *fence() const { return before_ ? base_ : base_ + page_; }

  // Makes the bytes' page read-only (sealed) or writable again.
  bool seal(bool sealed) {
#if defined(_WIN32)
    DWORD old = 0;
    return VirtualProtect(data(), page_, sealed ? PAGE_READONLY : PAGE_READWRITE, &old) != 0;
#else
    return mprotect(data(), page_, sealed ? PROT_READ : PROT_READ | PROT_WRITE) == 0;
#endif
  }

private:
  char *data() const { return before_ ? base_ + page_ : base_; }

  size_t bytes_;
  bool before_;
  size_t page_ = 0;
  char *base_ = nullptr;
  bool fenced_ = false;
};

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_FENCED_MEMORY_H
