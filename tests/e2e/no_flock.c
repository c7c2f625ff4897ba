/* Preloaded into the program: flock() on a file whose path begins with
 * $NO_FLOCK_PREFIX fails with ENOLCK, as on a file system without locks;
 * every other lock is taken as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int without_locks(int fd) {
    const char* prefix = getenv("NO_FLOCK_PREFIX");
    if (prefix == NULL || prefix[0] == '\0') return 0;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = '\0';
    return strncmp(path, prefix, strlen(prefix)) == 0;
}

int flock(int fd, int operation) {
    if (without_locks(fd)) {
        errno = ENOLCK;
        return -1;
    }
    int (*real)(int, int) = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    return real(fd, operation);
}
