/* The least a program can do for a door run with redirected streams: the yardstick of the
 * start-up benchmark. It reads CONFIG.VNK, STRINGS.VNK and QUESTION.DAT and standard input,
 * and writes to standard output and NEWUSER.DAT the bytes vornak writes for the same run, as
 * long as the files hold plain lines (no commas, quotes or lines longer than a row) and the
 * mail switch is off, and adds the record to the log as a door on a shared board must: under
 * the log's lock, synced. Nothing else: no field rules, no errors, no terminal. Memory does
 * not grow with the files: it streams them through fixed buffers. */
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

enum { kBlock = 4096, kLine = 1024 };

struct Reader {
  int fd;
  char buffer[kBlock];
  int begin, end;
};

struct Writer {
  int fd;
  char buffer[kBlock];
  int count;
};

static int next_byte(struct Reader* r) {
  if (r->begin == r->end) {
    ssize_t n = read(r->fd, r->buffer, sizeof r->buffer);
    if (n <= 0) return -1;
    r->begin = 0;
    r->end = (int)n;
  }
  return (unsigned char)r->buffer[r->begin++];
}

/* A line up to CR (the LF after it dropped), without its leading and trailing blanks. The
 * length, or -1 at the end of the data. */
static int next_line(struct Reader* r, char* line) {
  int c = next_byte(r);
  if (c < 0) return -1;
  int length = 0;
  for (; c >= 0 && c != '\r'; c = next_byte(r)) {
    if (c == '\n' || (c == ' ' && length == 0)) continue;
    if (length < kLine) line[length++] = (char)c;
  }
  if (c == '\r' && r->begin < r->end && r->buffer[r->begin] == '\n') ++r->begin;
  while (length > 0 && line[length - 1] == ' ') --length;
  return length;
}

static void flush(struct Writer* w) {
  if (w->count > 0) (void)!write(w->fd, w->buffer, (size_t)w->count);
  w->count = 0;
}

static void put(struct Writer* w, const char* bytes, int length) {
  while (length > 0) {
    int n = (int)sizeof w->buffer - w->count;
    if (n > length) n = length;
    memcpy(w->buffer + w->count, bytes, (size_t)n);
    w->count += n;
    bytes += n;
    length -= n;
    if (w->count == (int)sizeof w->buffer) flush(w);
  }
}

static void put_line(struct Writer* w, const char* text) {
  put(w, text, (int)strlen(text));
  put(w, "\r\n", 2);
}

static int open_reader(struct Reader* r, const char* name) {
  r->fd = open(name, O_RDONLY);
  r->begin = r->end = 0;
  return r->fd;
}

static void two_digits(char* at, int value) {
  at[0] = (char)('0' + value / 10 % 10);
  at[1] = (char)('0' + value % 10);
}

int main(int argc, char** argv) {
  static struct Reader in, file;
  static struct Writer out, log;
  static char line[kLine + 1];
  in.fd = 0;
  out.fd = 1;

  /* The user name: the arguments joined by blanks, in capitals. */
  char name[128];
  int name_length = 0;
  for (int a = 1; a < argc; ++a) {
    if (a > 1 && name_length < 126) name[name_length++] = ' ';
    for (const char* p = argv[a]; *p && name_length < 126; ++p)
      name[name_length++] = (*p >= 'a' && *p <= 'z') ? (char)(*p - 32) : *p;
  }
  name[name_length] = 0;

  if (open_reader(&file, "CONFIG.VNK") >= 0) {
    for (int n = 0; n < 8 && next_line(&file, line) >= 0; ++n) {
    }
    close(file.fd);
  }

  put_line(&out, "");
  put_line(&out, "                         V O R N A K  ");
  put_line(&out, "                      Version 1.92");
  put_line(&out, "");
  put_line(&out, "[Paused]");
  flush(&out);
  next_byte(&in);

  if (open_reader(&file, "STRINGS.VNK") >= 0) {
    for (int length; (length = next_line(&file, line)) >= 0;) {
      line[length] = 0;
      put_line(&out, line);
    }
    close(file.fd);
  }
  put_line(&out, "");

  log.fd = open("NEWUSER.DAT", O_WRONLY | O_CREAT | O_APPEND, 0666);
  put(&log, "Username ", 9);
  put_line(&log, name);
  char stamp[] = "Date/Time mm-dd-yyyy/hh:mm:ss";
  time_t now = time(0);
  struct tm t;
  localtime_r(&now, &t);
  two_digits(stamp + 10, t.tm_mon + 1);
  two_digits(stamp + 13, t.tm_mday);
  two_digits(stamp + 16, (t.tm_year + 1900) / 100);
  two_digits(stamp + 18, t.tm_year + 1900);
  two_digits(stamp + 21, t.tm_hour);
  two_digits(stamp + 24, t.tm_min);
  two_digits(stamp + 27, t.tm_sec);
  put_line(&log, stamp);

  if (open_reader(&file, "QUESTION.DAT") >= 0) {
    for (int length; (length = next_line(&file, line)) >= 0;) {
      line[length] = 0;
      put_line(&out, line);
      put(&out, " ", 1);
      flush(&out);
      int answer = 0;
      for (int c; (c = next_byte(&in)) >= 0 && c != '\r';)
        if (c != '\n' && answer < kLine) line[answer++] = (char)c;
      line[answer] = 0;
      put_line(&out, line);
      put_line(&log, line);
    }
    close(file.fd);
  }
  put_line(&log, "        <> End Of User Info <>");
  put_line(&log, "----------------------------------------");
  flock(log.fd, LOCK_EX);
  flush(&log);
  fsync(log.fd);
  close(log.fd);

  put_line(&out, "Thank you for using Vornak!!");
  flush(&out);
  return 0;
}
