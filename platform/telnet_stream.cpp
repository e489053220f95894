#include "platform/telnet_stream.h"

#include <sys/socket.h>
#include <sys/stat.h>

namespace vornak {

bool is_stream_socket(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  int type = 0;
  socklen_t length = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

ByteSource::Result TelnetSource::read(std::optional<Time> deadline) {
  for (;;) {
    const Result got = connection_.read(deadline);
    if (got.kind == Result::Kind::End) {
      signals_.hang_up();
      return got;
    }
    if (got.kind != Result::Kind::Byte) return got;
    if (std::optional<unsigned char> typed = decoder_.feed(got.byte))
      return {Result::Kind::Byte, *typed};
  }
}

void TelnetSource::discard_pending() {
  // Bounded, so that input that never runs dry cannot hold the program here.
  for (int n = 0; n < 1 << 18; ++n) {
    const Result got = connection_.read(connection_.now());
    if (got.kind != Result::Kind::Byte) return;
    decoder_.feed(got.byte);
  }
}

bool TelnetSink::write(std::string_view bytes) {
  if (bytes.find(static_cast<char>(telnet::kIac)) == std::string_view::npos)
    return connection_.write(bytes);
  return connection_.write(telnet_escape(bytes));
}

}  // namespace vornak
