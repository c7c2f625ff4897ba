/* Preloaded into the program: a thread asked for with an 8 MiB stack cannot
 * be created (EAGAIN, as when the system is out of threads or memory for
 * stacks); every other thread is created as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>

typedef int (*create_fn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    size_t size = 0;
    if (attr != NULL && pthread_attr_getstacksize(attr, &size) == 0 && size == (size_t)8 * 1024 * 1024)
        return EAGAIN;
    create_fn real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
    return real(thread, attr, start, arg);
}
