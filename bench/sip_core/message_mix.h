#pragma once

// A realistic mix of SIP messages for the parser benchmarks: a call set-up
// with SDP, its provisional and final responses, the ACK, a registration
// with its challenge, a BYE and a message-summary NOTIFY.

#include <string>
#include <vector>

namespace quillon::bench {

inline std::string with_length(std::string head, const std::string& body) {
  return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::vector<std::string> sip_message_mix() {
  const std::string sdp =
      "v=0\r\n"
      "o=- 3911429521 3911429521 IN IP4 192.0.2.10\r\n"
      "s=-\r\n"
      "c=IN IP4 192.0.2.10\r\n"
      "t=0 0\r\n"
      "m=audio 40000 RTP/AVP 0 8 9 101\r\n"
      "a=rtpmap:0 PCMU/8000\r\n"
      "a=rtpmap:8 PCMA/8000\r\n"
      "a=rtpmap:9 G722/8000\r\n"
      "a=rtpmap:101 telephone-event/8000\r\n"
      "a=fmtp:101 0-16\r\n"
      "a=ptime:20\r\n"
      "a=sendrecv\r\n"
      "a=rtcp:40001\r\n";
  const std::string dialog =
      "From: \"Alice Example\" <sip:alice@example.com>;tag=9fxced76sl\r\n"
      "To: <sip:bob@example.com>\r\n"
      "Call-ID: 3848276298220188511@192.0.2.10\r\n";
  const std::string via =
      "Via: SIP/2.0/TCP 192.0.2.10:50412;rport;branch=z9hG4bK-74bf9a1b2c3d4e5f60718293\r\n";
  std::vector<std::string> mix;
  mix.push_back(with_length(
      "INVITE sip:bob@example.com SIP/2.0\r\n" + via +
          "Max-Forwards: 70\r\n" + dialog +
          "CSeq: 1 INVITE\r\n"
          "Contact: <sip:alice@192.0.2.10:50412;transport=tcp>\r\n"
          "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS, INFO, NOTIFY, REFER, UPDATE, PRACK\r\n"
          "Supported: 100rel, timer, replaces, norefersub\r\n"
          "Session-Expires: 1800\r\n"
          "Min-SE: 90\r\n"
          "User-Agent: Pellidor/1.0\r\n"
          "Content-Type: application/sdp\r\n",
      sdp));
  const std::string response_dialog =
      via + "From: \"Alice Example\" <sip:alice@example.com>;tag=9fxced76sl\r\n"
            "To: <sip:bob@example.com>;tag=8321234356\r\n"
            "Call-ID: 3848276298220188511@192.0.2.10\r\n"
            "CSeq: 1 INVITE\r\n";
  mix.push_back(with_length("SIP/2.0 100 Trying\r\n" + via + dialog + "CSeq: 1 INVITE\r\n", ""));
  mix.push_back(with_length("SIP/2.0 180 Ringing\r\n" + response_dialog +
                                "Contact: <sip:bob@192.0.2.20:5060;transport=tcp>\r\n",
                            ""));
  std::string answer = sdp;
  answer.replace(answer.find("192.0.2.10"), 10, "192.0.2.20");
  mix.push_back(with_length("SIP/2.0 200 OK\r\n" + response_dialog +
                                "Contact: <sip:bob@192.0.2.20:5060;transport=tcp>\r\n"
                                "Require: timer\r\n"
                                "Session-Expires: 1800;refresher=uac\r\n"
                                "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS\r\n"
                                "Content-Type: application/sdp\r\n",
                            answer));
  mix.push_back(with_length(
      "ACK sip:bob@192.0.2.20:5060;transport=tcp SIP/2.0\r\n"
      "Via: SIP/2.0/TCP 192.0.2.10:50412;rport;branch=z9hG4bK-0a1b2c3d4e5f60718293a4b5\r\n"
      "Max-Forwards: 70\r\n"
      "From: \"Alice Example\" <sip:alice@example.com>;tag=9fxced76sl\r\n"
      "To: <sip:bob@example.com>;tag=8321234356\r\n"
      "Call-ID: 3848276298220188511@192.0.2.10\r\n"
      "CSeq: 1 ACK\r\n",
      ""));
  const std::string reg_head =
      "REGISTER sip:example.com SIP/2.0\r\n"
      "Via: SIP/2.0/TCP 192.0.2.10:50412;rport;branch=z9hG4bK-1f2e3d4c5b6a79880716253a\r\n"
      "Max-Forwards: 70\r\n"
      "From: <sip:alice@example.com>;tag=a73kszlfl\r\n"
      "To: <sip:alice@example.com>\r\n"
      "Call-ID: 1j9FpLxk3uxtm8tn@192.0.2.10\r\n"
      "CSeq: 1 REGISTER\r\n"
      "Contact: <sip:alice@192.0.2.10:50412;transport=tcp>;expires=3600;"
      "+sip.instance=\"<urn:uuid:00000000-0000-1000-8000-AABBCCDDEEFF>\";reg-id=1\r\n"
      "Expires: 3600\r\n"
      "User-Agent: Pellidor/1.0\r\n";
  mix.push_back(with_length(reg_head, ""));
  mix.push_back(with_length(
      "SIP/2.0 401 Unauthorized\r\n"
      "Via: SIP/2.0/TCP 192.0.2.10:50412;rport=50412;received=198.51.100.7;"
      "branch=z9hG4bK-1f2e3d4c5b6a79880716253a\r\n"
      "From: <sip:alice@example.com>;tag=a73kszlfl\r\n"
      "To: <sip:alice@example.com>;tag=1410948204\r\n"
      "Call-ID: 1j9FpLxk3uxtm8tn@192.0.2.10\r\n"
      "CSeq: 1 REGISTER\r\n"
      "WWW-Authenticate: Digest realm=\"example.com\", nonce=\"ZxY3a2Vb5c6d7e8f9a0b1c2d3e4f\", "
      "algorithm=MD5, qop=\"auth\"\r\n"
      "Server: kamailio (5.6.3 (x86_64/linux))\r\n",
      ""));
  mix.push_back(with_length(
      "SIP/2.0 200 OK\r\n"
      "Via: SIP/2.0/TCP 192.0.2.10:50412;rport=50412;received=198.51.100.7;"
      "branch=z9hG4bK-2f2e3d4c5b6a79880716253b\r\n"
      "From: <sip:alice@example.com>;tag=a73kszlfl\r\n"
      "To: <sip:alice@example.com>;tag=1410948204\r\n"
      "Call-ID: 1j9FpLxk3uxtm8tn@192.0.2.10\r\n"
      "CSeq: 2 REGISTER\r\n"
      "Contact: <sip:alice@192.0.2.10:50412;transport=tcp>;expires=3600\r\n"
      "Server: kamailio (5.6.3 (x86_64/linux))\r\n",
      ""));
  mix.push_back(with_length(
      "BYE sip:bob@192.0.2.20:5060;transport=tcp SIP/2.0\r\n"
      "Via: SIP/2.0/TCP 192.0.2.10:50412;rport;branch=z9hG4bK-5a6b7c8d9e0f1a2b3c4d5e6f\r\n"
      "Max-Forwards: 70\r\n"
      "From: \"Alice Example\" <sip:alice@example.com>;tag=9fxced76sl\r\n"
      "To: <sip:bob@example.com>;tag=8321234356\r\n"
      "Call-ID: 3848276298220188511@192.0.2.10\r\n"
      "CSeq: 2 BYE\r\n",
      ""));
  mix.push_back(with_length(
      "NOTIFY sip:alice@192.0.2.10:50412;transport=tcp SIP/2.0\r\n"
      "Via: SIP/2.0/TCP 203.0.113.5:5060;branch=z9hG4bK-b7c8d9e0f1a2\r\n"
      "Max-Forwards: 69\r\n"
      "From: <sip:alice@example.com>;tag=4442\r\n"
      "To: <sip:alice@example.com>;tag=a73kszlfm\r\n"
      "Call-ID: mwi-5551212@203.0.113.5\r\n"
      "CSeq: 20 NOTIFY\r\n"
      "Event: message-summary\r\n"
      "Subscription-State: active;expires=3599\r\n"
      "Content-Type: application/simple-message-summary\r\n",
      "Messages-Waiting: yes\r\nMessage-Account: sip:alice@example.com\r\nVoice-Message: 2/8 (0/2)\r\n"));
  return mix;
}

}  // namespace quillon::bench
