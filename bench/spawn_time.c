// Runs a program N times, one run after another, and prints a line per run: its wall time
// from spawn to exit in milliseconds and its peak resident memory in kB (from wait4).
// Output of the program goes to /dev/null, or with -o to FILE (standard output and error
// both, appended, so a run that is checked afterwards keeps its lines). Exits 1 when a run
// fails.
//
// Usage: spawn_time [-o FILE] N PROGRAM [ARGS...]
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
  const char* output = "/dev/null";
  if (argc >= 3 && strcmp(argv[1], "-o") == 0) {
    output = argv[2];
    argc -= 2;
    argv += 2;
  }
  if (argc < 3) {
    fprintf(stderr, "usage: spawn_time [-o FILE] N PROGRAM [ARGS...]\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, output, O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  for (int i = 0; i < runs; ++i) {
    const double started = now_ms();
    pid_t pid;
    if (posix_spawn(&pid, argv[2], &files, NULL, argv + 2, environ) != 0) {
      perror(argv[2]);
      return 1;
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) {
      perror("wait4");
      return 1;
    }
    const double ended = now_ms();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "%s failed (status %d)\n", argv[2], status);
      return 1;
    }
    printf("%.3f %ld\n", ended - started, usage.ru_maxrss);
  }
  return 0;
}
