/*
 * Pins the text handshake_failure_text builds: the quoted topic, a line break, then the cause's
 * own text directly after "Caused by:".
 */
#include "graph/tcpros/handshake_failure.hpp"

#include <gtest/gtest.h>

namespace graph::tcpros {
namespace {

TEST(HandshakeFailureText, ChainsTheCause) {
  Error cause(ErrorKind::protocol, "Data field 'callerid' within header missing");
  EXPECT_EQ(handshake_failure_text("/rosout", cause),
            "Failed to connect to topic '/rosout'\nCaused by:Data field 'callerid' within header missing");
}

}  // namespace
}  // namespace graph::tcpros
