// std_descriptors.cpp - /dev/null on the standard descriptors that are
// closed, once, before the layer's first file.
#include "base/std_descriptors.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace w32 {
namespace {

bool g_checked;
bool g_held[3];

}  // namespace

void HoldStandardDescriptors()
{
    if (g_checked)
        return;
    g_checked = true;
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is taken, and the ones below are open
        // by now: `fd` itself, unless /dev/null cannot be had.
        int n = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (n >= 0 && n != fd) {
            dup2(n, fd);
            close(n);
        }
        g_held[fd] = n >= 0;
    }
}

bool StandardDescriptorHeld(int fd)
{
    return fd >= 0 && fd <= 2 && g_held[fd];
}

}  // namespace w32
