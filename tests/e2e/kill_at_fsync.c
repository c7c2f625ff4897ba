/* Preloaded into the program: the process is killed (SIGKILL, as by a crash
 * or the system) the moment it flushes a file whose path begins with
 * $KILL_AT_FSYNC_PREFIX, after writing it and before anything it would do
 * next; every other flush goes ahead. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void kill_if_named(int fd) {
    const char* prefix = getenv("KILL_AT_FSYNC_PREFIX");
    if (prefix == NULL || prefix[0] == '\0') return;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return;
    path[n] = '\0';
    if (strncmp(path, prefix, strlen(prefix)) == 0) kill(getpid(), SIGKILL);
}

int fsync(int fd) {
    kill_if_named(fd);
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    return real(fd);
}

int fdatasync(int fd) {
    kill_if_named(fd);
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    return real(fd);
}
