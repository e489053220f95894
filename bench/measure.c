/* measure INPUT OUTPUT DIRECTORY PROGRAM [ARGUMENT...]
 *
 * Runs the program in the directory with standard input from INPUT and standard output to
 * OUTPUT, and prints its wall time in seconds, its peak resident set size in KiB and its exit
 * code (-1 after a signal) on one line.
 *
 * The peak memory the kernel reports for a child counts the memory image it started from
 * before exec as well: a child forked by a large process inherits that process's peak. This
 * launcher is small, and forks rather than sharing its memory with the child, so the figure
 * is the program's own. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: measure INPUT OUTPUT DIRECTORY PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const double start = now();
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    const int in = open(argv[1], O_RDONLY);
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
    close(in);
    close(out);
    if (chdir(argv[3]) != 0) _exit(126);
    execv(argv[4], argv + 4);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  while (wait4(pid, &status, 0, &usage) < 0) {
  }
  const double seconds = now() - start;
  printf("%.9f %ld %d\n", seconds, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return 0;
}
