// A link server on its own, for the tests that need one in another
// process (another user's): prints "ready" once it listens and each link
// it is offered, and takes them all; ends when its standard input closes.
//   link_server_probe <socket path>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/single_instance.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  quillon::host::LinkServer server(
      [](const std::string& link) {
        std::printf("link %s\n", link.c_str());
        std::fflush(stdout);
        return true;
      },
      [] {});
  std::string error;
  if (!server.start(argv[1], error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char byte;
  while (::read(0, &byte, 1) > 0) {
  }
  server.stop();
  return 0;
}
