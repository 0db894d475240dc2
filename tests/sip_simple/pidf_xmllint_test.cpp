// The PIDF we publish, checked by an independent XML parser without
// network access.

#include <cstdlib>

#include <gtest/gtest.h>

#include "sip/simple/presence_document.h"
#include "tests/peers/peer_process.h"

namespace quillon::testing {
namespace {

TEST(PidfXmllint, EveryStateIsWellFormedWithItsNamespaces) {
  ASSERT_FALSE(find_program("xmllint").empty()) << "xmllint is not installed (scripts/setup.sh installs it)";
  TempDir dir{"quillon-pidf"};
  for (uint32_t state = 0; state <= 7; ++state) {
    const auto file = dir.write("state" + std::to_string(state) + ".xml",
                                sip::make_pidf_document("sip:o'neil&co@127.0.0.1", state));
    const std::string command = "xmllint --nonet --noout " + file.string() + " 2>" + dir.path().string() + "/err";
    EXPECT_EQ(std::system(command.c_str()), 0) << state << ": " << read_text(dir.path() / "err");
  }
}

}  // namespace
}  // namespace quillon::testing
