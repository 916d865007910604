// UniqueHandle: the one owner of a Win32 HANDLE (a file, a process, a search), closed with it.
#pragma once

#include <windows.h>

#include <utility>

namespace kiv::platform {

class UniqueHandle {
  public:
    // FindFirstFileW hands out a search handle that FindClose, not CloseHandle, must close.
    enum class Kind { Object, Search };

    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle, Kind kind = Kind::Object) : handle_(handle), kind_(kind) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()), kind_(other.kind_) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset();
            kind_ = other.kind_;
            handle_ = other.release();
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    /// False for both of Win32's "no handle" values (NULL and INVALID_HANDLE_VALUE).
    explicit operator bool() const { return handle_ && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, nullptr); }
    void reset() {
        if (*this) kind_ == Kind::Search ? (void)FindClose(handle_) : (void)CloseHandle(handle_);
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
    Kind kind_ = Kind::Object;
};

}  // namespace kiv::platform
