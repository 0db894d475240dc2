// The negotiated telephone-event type passes the receive format's filter, so
// the audio session sees the events' sequence numbers instead of losses.

#include <gtest/gtest.h>

#include "engines/media/transport/owned_udp_transport.h"
#include "engines/media/transport/transport_test_support.h"

namespace quillon::media {
namespace {

using namespace testing;

TEST(OwnedUdpTransportTelephoneEvents, NegotiatedEventTypePassesTheReceiveFilter) {
  UdpProbe probe;
  PacketSink sink;
  OwnedUdpTransportSession transport;
  ASSERT_EQ(transport.reserve(loopback_config(160, true), sink.callbacks()), 0);
  ASSERT_EQ(transport.set_remote_endpoint("127.0.0.1", probe.port(), probe.port()), 0);
  ASSERT_EQ(transport.set_receive_format(0, 8000), 0);
  transport.set_telephone_event_payload_type(101);
  ASSERT_EQ(transport.start_media(), 0);
  probe.send_to(transport.local_rtp_port(), make_rtp(1, 0));
  probe.send_to(transport.local_rtp_port(), make_rtp(2, 101));
  probe.send_to(transport.local_rtp_port(), make_rtp(3, 8));  // neither
  probe.send_to(transport.local_rtp_port(), make_rtp(4, 0));
  ASSERT_TRUE(sink.wait_for(false, 3));
  ASSERT_TRUE(eventually([&] { return transport.stats().payload_type_rejects == 1; }));
  EXPECT_EQ(transport.stats().rtp_received, 3u);
  // Out of range means none: the events are filtered again.
  transport.set_telephone_event_payload_type(128);
  probe.send_to(transport.local_rtp_port(), make_rtp(5, 101));
  ASSERT_TRUE(eventually([&] { return transport.stats().payload_type_rejects == 2; }));
  EXPECT_EQ(transport.stats().rtp_received, 3u);
}

}  // namespace
}  // namespace quillon::media
