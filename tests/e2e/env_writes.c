/* Preloaded into a program (LD_PRELOAD) to record, in order, each write to
 * its environment and each thread started from the program's own code (a
 * thread whose creation has a frame of the main executable on its stack).
 * One line each, appended to the file named by QUILLET_ENV_WRITES:
 *
 *   <program name> <pid> write <setenv|unsetenv|putenv|clearenv> <name>
 *   <program name> <pid> thread
 *
 * Built by the test that uses it: cc -shared -fPIC -o env_writes.so env_writes.c -ldl
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char record_path[4096];

/* The main executable's loaded segments. */
static struct {
  uintptr_t start, end;
} segments[16];
static int segment_count;

static int find_main(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  (void)data;
  /* The first object reported is the main executable. */
  for (int i = 0; i < info->dlpi_phnum && segment_count < 16; ++i) {
    if (info->dlpi_phdr[i].p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
    segments[segment_count].start = start;
    segments[segment_count].end = start + info->dlpi_phdr[i].p_memsz;
    ++segment_count;
  }
  return 1;
}

__attribute__((constructor)) static void start(void) {
  /* Read once, while the process is still alone. */
  const char* path = getenv("QUILLET_ENV_WRITES");
  if (path && strlen(path) < sizeof record_path) strcpy(record_path, path);
  dl_iterate_phdr(find_main, NULL);
}

static void note(const char* what, const char* name) {
  if (!record_path[0]) return;
  int saved = errno;
  char line[512];
  int length = snprintf(line, sizeof line, "%s %d %s%s%.200s\n", program_invocation_short_name,
                        (int)getpid(), what, name ? " " : "", name ? name : "");
  int fd = open(record_path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) {
    if (length > (int)sizeof line - 1) length = sizeof line - 1;
    ssize_t written = write(fd, line, (size_t)length);
    (void)written;
    close(fd);
  }
  errno = saved;
}

static int from_main_executable(void) {
  void* frames[64];
  int count = backtrace(frames, 64);
  for (int f = 0; f < count; ++f) {
    uintptr_t at = (uintptr_t)frames[f];
    for (int s = 0; s < segment_count; ++s) {
      if (at >= segments[s].start && at < segments[s].end) return 1;
    }
  }
  return 0;
}

#define REAL(name, type) ((type)dlsym(RTLD_NEXT, name))

int setenv(const char* name, const char* value, int overwrite) {
  note("write setenv", name);
  return REAL("setenv", int (*)(const char*, const char*, int))(name, value, overwrite);
}

int unsetenv(const char* name) {
  note("write unsetenv", name);
  return REAL("unsetenv", int (*)(const char*))(name);
}

int putenv(char* text) {
  char name[200];
  snprintf(name, sizeof name, "%s", text ? text : "");
  char* equals = strchr(name, '=');
  if (equals) *equals = '\0';
  note("write putenv", name);
  return REAL("putenv", int (*)(char*))(text);
}

int clearenv(void) {
  note("write clearenv", NULL);
  return REAL("clearenv", int (*)(void))();
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*run)(void*), void* arg) {
  if (from_main_executable()) note("thread", NULL);
  return REAL("pthread_create", int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*))(
      thread, attr, run, arg);
}
