// std_handles.cpp - GetStdHandle and WriteFile over the process's file
// descriptors 0, 1 and 2.
//
// A standard handle is its descriptor under the File type tag. One whose
// descriptor is closed is NULL, as Windows gives a process without
// standard handles; so is one the layer filled with /dev/null before
// opening a file of its own (base/std_descriptors.h). WriteFile writes
// whatever the descriptor is (a terminal, a file, a pipe) the same way, all
// of it or until it fails; a reader that went away fails the call with
// ERROR_NO_DATA, as a closed pipe does on Windows, instead of ending the
// process with SIGPIPE.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include "base/handle_table.h"
#include "base/out_of_memory.h"
#include "base/std_descriptors.h"
#include "kernel32/last_error.h"
#include "trace/trace.h"

namespace w32::k32 {
namespace {

HANDLE HandleOfFd(int fd)
{
    return reinterpret_cast<HANDLE>(FixedHandle(HandleType::File, size_t(fd)));
}

// The descriptor behind a standard handle, or -1.
int FdOfHandle(HANDLE h)
{
    long fd = FixedIndex(reinterpret_cast<uintptr_t>(h), HandleType::File);
    return fd >= 0 && fd <= 2 ? int(fd) : -1;
}

bool FdIsOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

DWORD ErrorOfWrite(int error, int fd)
{
    switch (error) {
    case EPIPE: return ERROR_NO_DATA;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case EFAULT: return ERROR_NOACCESS;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EBADF: return FdIsOpen(fd) ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;  // open, but not for writing
    default: return ERROR_WRITE_FAULT;
    }
}

// SIGPIPE held back for the length of one write: a write into a pipe
// nobody reads fails with EPIPE and the signal it raised is taken back,
// unless the program held SIGPIPE back itself.
class PipeSignalHeld {
public:
    PipeSignalHeld()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~PipeSignalHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    void TakeBack()
    {
        if (sigismember(&old_, SIGPIPE))
            return;
        struct timespec now = {};
        while (sigtimedwait(&pipe_, nullptr, &now) == -1 && errno == EINTR) {
        }
    }

private:
    sigset_t pipe_, old_;
};

// Write all `n` bytes at `offset` (or where the descriptor is, for -1);
// the count written, and errno's value when it stopped short.
DWORD WriteAll(int fd, const BYTE *p, DWORD n, long long offset, int *error)
{
    PipeSignalHeld held;
    DWORD done = 0;
    *error = 0;
    while (done < n) {
        ssize_t w = offset >= 0 ? pwrite(fd, p + done, n - done, off_t(offset + done)) : write(fd, p + done, n - done);
        if (w > 0) {
            done += DWORD(w);
            continue;
        }
        if (w < 0 && errno == EINTR)
            continue;
        if (w < 0 && errno == ESPIPE && offset >= 0) {  // a pipe or terminal has no offset to write at
            offset = -1;
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd wait = {fd, POLLOUT, 0};
            poll(&wait, 1, -1);
            continue;
        }
        *error = w < 0 ? errno : EIO;
        if (*error == EPIPE)
            held.TakeBack();
        break;
    }
    return done;
}

}  // namespace
}  // namespace w32::k32

using namespace w32;
using namespace w32::k32;

// STD_INPUT_HANDLE, STD_OUTPUT_HANDLE and STD_ERROR_HANDLE are descriptors
// 0, 1 and 2; a closed one gives NULL, any other number
// INVALID_HANDLE_VALUE.
HANDLE WINAPI GetStdHandle(DWORD nStdHandle)
try {
    W32_TRACE(GetStdHandle, trace::StdHandleId{nStdHandle});
    int fd = nStdHandle == STD_INPUT_HANDLE ? 0 : nStdHandle == STD_OUTPUT_HANDLE ? 1 : nStdHandle == STD_ERROR_HANDLE ? 2 : -1;
    if (fd < 0) {
        SetLastErrorCode(ERROR_INVALID_HANDLE);
        return INVALID_HANDLE_VALUE;
    }
    return FdIsOpen(fd) && !StandardDescriptorHeld(fd) ? HandleOfFd(fd) : NULL;
}
W32_OUT_OF_MEMORY(GetStdHandle, INVALID_HANDLE_VALUE)

// The count of bytes written is set to 0 before anything else, and to what
// was written when the call fails part-way. It may be NULL only with an
// OVERLAPPED, whose offset then says where in a file to write (a pipe or
// terminal has none); the call is refused without one, writing nothing.
BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped)
try {
    W32_TRACE(WriteFile, hFile, trace::Bytes{lpBuffer, nNumberOfBytesToWrite}, nNumberOfBytesToWrite,
              trace::Out<DWORD, trace::When::Always>{lpNumberOfBytesWritten}, lpOverlapped);
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = 0;
    int fd = FdOfHandle(hFile);
    if (fd < 0) {
        SetLastErrorCode(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!lpNumberOfBytesWritten && !lpOverlapped) {
        SetLastErrorCode(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!lpBuffer && nNumberOfBytesToWrite > 0) {
        SetLastErrorCode(ERROR_NOACCESS);
        return FALSE;
    }
    long long offset = -1;
    if (lpOverlapped)
        offset = (long long)((unsigned long long)lpOverlapped->OffsetHigh << 32 | lpOverlapped->Offset);
    int error = 0;
    DWORD done = WriteAll(fd, static_cast<const BYTE *>(lpBuffer), nNumberOfBytesToWrite, offset, &error);
    if (lpNumberOfBytesWritten)
        *lpNumberOfBytesWritten = done;
    if (lpOverlapped) {
        lpOverlapped->Internal = 0;
        lpOverlapped->InternalHigh = done;
    }
    if (error != 0) {
        SetLastErrorCode(ErrorOfWrite(error, fd));
        return FALSE;
    }
    return TRUE;
}
W32_OUT_OF_MEMORY(WriteFile, FALSE)
