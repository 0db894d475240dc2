#!/usr/bin/env python3
"""Writes the small seed corpora of the fuzz targets (fuzz/<folder>/corpus/<target>/seed-*).

Run from the repository top; existing seeds are overwritten, found inputs
(crash-*, found-*) are kept.
"""
import binascii
import hashlib
import hmac
import json
import os
import struct
import zlib

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def write(folder, target, name, data):
    path = os.path.join(TOP, "fuzz", folder, "corpus", target)
    os.makedirs(path, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(path, "seed-" + name), "wb") as f:
        f.write(data)


def crlf(text):
    return text.replace("\n", "\r\n")


SDP = crlf("""v=0
o=- 3911429521 3911429521 IN IP4 192.0.2.10
s=-
c=IN IP4 192.0.2.10
t=0 0
m=audio 40000 RTP/AVP 0 8 9 101
a=rtpmap:0 PCMU/8000
a=rtpmap:8 PCMA/8000
a=rtpmap:101 telephone-event/8000
a=fmtp:101 0-16
a=ptime:20
a=sendrecv
a=rtcp:40001
""")

SDP_SECURE = crlf("""v=0
o=- 1 2 IN IP4 192.0.2.1
s=-
c=IN IP4 192.0.2.1
t=0 0
m=audio 40002 RTP/SAVP 96 0 101
a=rtpmap:96 opus/48000/2
a=fmtp:96 useinbandfec=1
a=rtpmap:0 PCMU/8000
a=rtpmap:101 telephone-event/8000
a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4
a=rtcp-mux
a=ice-ufrag:abcd
a=ice-pwd:0123456789abcdefghijkl
a=candidate:1 1 UDP 2130706431 192.0.2.1 40002 typ host
a=zrtp-hash:1.10 0000000000000000000000000000000000000000000000000000000000000000
m=video 40004 RTP/SAVP 97
a=rtpmap:97 H264/90000
a=fmtp:97 profile-level-id=42e01f;packetization-mode=1
a=rtcp-fb:97 nack pli
a=crypto:1 AES_CM_128_HMAC_SHA1_32 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz
""")


def sip_messages():
    body = SDP
    via = "Via: SIP/2.0/UDP 192.0.2.10:5060;rport;branch=z9hG4bK-74bf9a1b\n"
    dialog = ('From: "Alice" <sip:alice@example.com>;tag=9fxced76sl\n'
              "To: <sip:bob@example.com>\nCall-ID: 3848276298@192.0.2.10\n")
    invite = crlf("INVITE sip:bob@example.com SIP/2.0\n" + via + "Max-Forwards: 70\n" + dialog +
                  "CSeq: 1 INVITE\nContact: <sip:alice@192.0.2.10:5060>\nSupported: 100rel, timer\n"
                  "Session-Expires: 1800;refresher=uac\nMin-SE: 90\nContent-Type: application/sdp\n"
                  "Content-Length: %d\n\n" % len(body)) + body
    ok = crlf("SIP/2.0 200 OK\n" + via + dialog.replace("To: <sip:bob@example.com>", "To: <sip:bob@example.com>;tag=a6c85cf") +
              "CSeq: 1 INVITE\nContact: <sip:bob@192.0.2.20>;expires=3600\nRecord-Route: <sip:p1.example.com;lr>, <sip:p2.example.com;lr>\n"
              "RSeq: 1\nRequire: 100rel\nl: 0\n\n")
    register = crlf("REGISTER sip:example.com SIP/2.0\n" + via + "Max-Forwards: 70\n" + dialog +
                    "CSeq: 2 REGISTER\nContact: <sip:alice@192.0.2.10;transport=udp>;+sip.instance=\"<urn:uuid:1>\"\n"
                    "Expires: 3600\nAuthorization: Digest username=\"alice\", realm=\"example.com\", nonce=\"abc\", response=\"00\"\n"
                    "Content-Length: 0\n\n")
    challenge = crlf("SIP/2.0 401 Unauthorized\n" + via + dialog + "CSeq: 2 REGISTER\n"
                     'WWW-Authenticate: Digest realm="example.com", nonce="5e2f", algorithm=MD5, qop="auth"\n'
                     "Content-Length: 0\n\n")
    prack = crlf("PRACK sip:bob@192.0.2.20 SIP/2.0\n" + via + dialog + "CSeq: 3 PRACK\nRAck: 1 1 INVITE\ni: x\nContent-Length: 0\n\n")
    compact = crlf("MESSAGE sip:bob@example.com SIP/2.0\nv: SIP/2.0/TCP [2001:db8::1]:5061;branch=z9hG4bK1\n"
                   "f: <sips:alice@example.com>;tag=1\nt: bob <sip:bob@example.com>\ni: 1@h\nCSeq: 4 MESSAGE\n"
                   "c: text/plain;charset=utf-8\nl: 5\n\nhello")
    return [invite, ok, register, challenge, prack, compact]


def sip_seeds():
    msgs = sip_messages()
    for i, m in enumerate(msgs):
        write("sip_core", "sip_datagram_fuzz", "message-%d" % i, m)
        write("sip_transport", "sip_trace_text_fuzz", "message-%d" % i, m)
    write("sip_core", "sip_datagram_fuzz", "keepalive", "\r\n\r\n")
    write("sip_transport", "sip_trace_text_fuzz", "controls", 'Call-ID: "a\\b"\x01\x7f' + "x" * 400)
    stream = "".join(msgs)
    for piece, limits in ((1, 0), (7, 0), (96, 0), (3, 1), (13, 5)):
        write("sip_core", "sip_stream_parser_fuzz", "stream-%d-%d" % (piece, limits), bytes([piece - 1, limits]) + stream.encode())
    # A start line that passes its limit before the bare LF arrives.
    write("sip_core", "sip_stream_parser_fuzz", "long-start-line-bare-lf",
          bytes([0, 0]) + b"INVITE sip:" + b"a" * 2100 + b"@example.com SIP/2.0\n")
    write("sip_core", "sip_stream_parser_fuzz", "bare-cr", bytes([4, 0]) + b"OPTIONS sip:a SIP/2.0\r\rX: y\r\n\r\n")
    write("sip_core", "sip_stream_parser_fuzz", "small-limits", bytes([0, 3]) + msgs[4].encode())
    addresses = ['"Alice \\"A\\"" <sip:alice@example.com;transport=tcp?subject=x>;tag=1;expires=60',
                 "sip:+1-555@[2001:db8::1]:5061;user=phone", "<sips:bob%20x@example.com>",
                 "Bob #1 <sip:bob#1@example.com>", "<sip:a@h;alias>;alias;+sip.instance=\"<urn:uuid:x>\"",
                 ";lr;maddr=192.0.2.1;ttl=5", "<sip:p1;lr>, <sip:p2;lr>"]
    for i, a in enumerate(addresses):
        write("sip_core", "sip_address_fuzz", "address-%d" % i, a)


def sdp_seeds():
    write("sdp", "sdp_parser_fuzz", "audio", SDP)
    write("sdp", "sdp_parser_fuzz", "secure-audio-video", SDP_SECURE)
    write("sdp", "sdp_parser_fuzz", "hold", SDP.replace("a=sendrecv", "a=sendonly").replace("192.0.2.10", "0.0.0.0"))
    write("sdp", "sdp_parser_fuzz", "amr", SDP.replace("m=audio 40000 RTP/AVP 0 8 9 101", "m=audio 40000 RTP/AVP 98 99")
          + crlf("a=rtpmap:98 AMR/8000\na=fmtp:98 mode-set=0,2,5,7;octet-align=1\na=rtpmap:99 iLBC/8000\na=fmtp:99 mode=30\n"))
    lines = ["1 AES_CM_128_HMAC_SHA1_80 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz|2^20|1:4",
             "2 AES_CM_128_HMAC_SHA1_32 inline:WVNfX19zZW1jdGwgKCkgewkyMjA7fQp9CnVubGVz",
             "3 AES_256_CM_HMAC_SHA1_80 inline:" + binascii.b2a_base64(bytes(range(46)), newline=False).decode(),
             "4 AEAD_AES_128_GCM inline:" + binascii.b2a_base64(bytes(range(28)), newline=False).decode(),
             "5 AEAD_AES_256_GCM inline:" + binascii.b2a_base64(bytes(range(44)), newline=False).decode(),
             "1 AES_CM_128_HMAC_SHA1_80 inline:short"]
    for i, line in enumerate(lines):
        write("sdp", "sdes_crypto_fuzz", "crypto-%d" % i, line)


def stun_header(msg_type, attrs, tid=b"0123456789ab"):
    return struct.pack("!HHI", msg_type, len(attrs), 0x2112A442) + tid + attrs


def attr(t, v):
    pad = (4 - len(v) % 4) % 4
    return struct.pack("!HH", t, len(v)) + v + b"\0" * pad


def stun_finish(msg_type, attrs, key=None, fingerprint=True, tid=b"0123456789ab"):
    if key is not None:
        m = stun_header(msg_type, attrs + b"\0" * 24, tid)[: 20 + len(attrs)]
        mac = hmac.new(key, m, hashlib.sha1).digest()
        attrs += attr(0x0008, mac)
    if fingerprint:
        m = stun_header(msg_type, attrs + b"\0" * 8, tid)[: 20 + len(attrs)]
        crc = (zlib.crc32(m) ^ 0x5354554E) & 0xFFFFFFFF
        attrs += attr(0x8028, struct.pack("!I", crc))
    return stun_header(msg_type, attrs, tid)


def stun_seeds():
    key = b"local-password-0123456789"
    check = (attr(0x0006, b"loc1:rem1") + attr(0x0024, struct.pack("!I", 0x6E7F00FF)) +
             attr(0x802A, struct.pack("!Q", 0x0102030405060709)) + attr(0x0025, b""))
    write("stun", "stun_message_fuzz", "ice-check", stun_finish(0x0001, check, key))
    write("stun", "stun_message_fuzz", "ice-check-controlled",
          stun_finish(0x0001, attr(0x0006, b"loc1:rem1") + attr(0x0024, b"\0\0\0\1") + attr(0x8029, b"\0" * 8), key))
    cookie = struct.pack("!I", 0x2112A442)
    xaddr4 = b"\0\1" + struct.pack("!H", 40000 ^ 0x2112) + bytes(a ^ b for a, b in zip(bytes([192, 0, 2, 1]), cookie))
    mask = cookie + b"0123456789ab"
    xaddr6 = b"\0\2" + struct.pack("!H", 40000 ^ 0x2112) + bytes(a ^ b for a, b in zip(bytes(range(16)), mask))
    rkey = b"remote-password-012345678"
    write("stun", "stun_message_fuzz", "success-v4", stun_finish(0x0101, attr(0x0020, xaddr4), rkey))
    write("stun", "stun_message_fuzz", "success-v6", stun_finish(0x0101, attr(0x8022, b"peer") + attr(0x0020, xaddr6), rkey))
    write("stun", "stun_message_fuzz", "error-487", stun_finish(0x0111, attr(0x0009, b"\0\0\x04\x57Role Conflict"), rkey))
    write("stun", "stun_message_fuzz", "plain-request", stun_finish(0x0001, b"", None, False))
    write("stun", "stun_message_fuzz", "indication", stun_finish(0x0011, b"", None, True))


def rtp(seq, ts, ssrc, payload, pt=0, marker=0, csrc=b"", ext=None, padding=0):
    b0 = 0x80 | (len(csrc) // 4)
    if ext is not None:
        b0 |= 0x10
    if padding:
        b0 |= 0x20
    h = struct.pack("!BBHII", b0, (marker << 7) | pt, seq, ts, ssrc) + csrc
    if ext is not None:
        h += struct.pack("!HH", 0xBEDE, len(ext) // 4) + ext
    pad = b"\0" * (padding - 1) + bytes([padding]) if padding else b""
    return h + payload + pad


def framed(packets):
    return b"".join(struct.pack("!H", len(p)) + p for p in packets)


def rtcp_seeds():
    rr_block = struct.pack("!IIIIII", 0xCAFEBABE, (12 << 24) | 5, 1000, 33, 0x11112222, 0x100)
    sr = struct.pack("!BBHIIIIII", 0x81, 200, 12, 0x1111, 0xE1E2E3E4, 0x80000000, 160, 10, 1600) + rr_block
    rr = struct.pack("!BBHI", 0x81, 201, 7, 0x2222) + rr_block
    sdes = struct.pack("!BBHI", 0x81, 202, 3, 0x1111) + b"\x01\x04abcd\0\0"
    nack = struct.pack("!BBHIIHH", 0x81, 205, 3, 0x1111, 0xCAFEBABE, 100, 0x8001)
    pli = struct.pack("!BBHII", 0x81, 206, 2, 0x1111, 0xCAFEBABE)
    fir = struct.pack("!BBHIIII", 0x84, 206, 4, 0x1111, 0, 0xCAFEBABE, 0x01000000)
    bye = struct.pack("!BBHI", 0x81, 203, 1, 0x1111)
    padded = struct.pack("!BBHI", 0xA0, 201, 2, 0x3333) + b"\0\0\0\4"
    seeds = {"sr-sdes": sr + sdes, "rr": rr, "nack": rr + nack, "pli": sr + pli, "fir": rr + fir,
             "bye": rr + bye, "padded": padded, "compound": sr + sdes + nack + pli}
    for name, data in seeds.items():
        write("rtp", "rtcp_packet_fuzz", name, data)
        write("srtp", "srtp_unprotect_fuzz", "rtcp-" + name, bytes([0x80 | (len(name) % 8)]) + data)
    stream = [rtp(1000 + i, 160 * i, 0xCAFEBABE, b"\xff" * 160) for i in range(5)]
    stream += [rtp(1006, 960, 0xCAFEBABE, b"\x7f" * 20, pt=101, marker=1, csrc=b"\0\0\0\1", ext=b"\x10\x80\0\0"),
               rtp(1005, 800, 0xCAFEBABE, b"\x55" * 10, padding=4), rtp(1005, 800, 0xCAFEBABE, b"dup"),
               rtp(7, 0, 0xDEADBEEF, b"x"), rtp(8, 160, 0xDEADBEEF, b"y")]
    write("rtp", "rtp_packet_fuzz", "stream", framed(stream))
    write("rtp", "rtp_packet_fuzz", "one", framed(stream[:1]))
    write("rtp", "rtp_packet_fuzz", "extension", framed(stream[5:6]))
    for suite in range(8):
        write("srtp", "srtp_unprotect_fuzz", "rtp-suite-%d" % suite, bytes([suite]) + stream[suite % len(stream)])
    # Something that looks like a protected packet with a 10-byte tag.
    write("srtp", "srtp_unprotect_fuzz", "rtp-tagged", bytes([0]) + stream[0] + b"\x01" * 10)


def zrtp_message(msg_type, body, mac=True):
    length = 12 + len(body) + (8 if mac else 0)
    return b"PZ" + struct.pack("!H", length // 4) + msg_type + body + (b"\x5a" * 8 if mac else b"")


def zrtp_seeds():
    # flags: hash count 1, cipher 1, auth 1, key agreements 2, sas 1
    hello_body = (b"1.10" + b"fuzz client     " + bytes(32) + bytes(range(12)) + bytes([0x00, 0x01, 0x11, 0x21]) +
                  b"S256" + b"AES1" + b"HS32" + b"DH3k" + b"EC25" + b"B32 ")
    hello = zrtp_message(b"Hello   ", hello_body)
    hello_ack = zrtp_message(b"HelloACK", b"", False)
    commit = zrtp_message(b"Commit  ", bytes(32) + bytes(range(12)) + b"S256AES1HS32DH3kB32 " + bytes(32))
    dh1 = zrtp_message(b"DHPart1 ", bytes(32) + bytes(32) + bytes(range(96)))
    dh2 = zrtp_message(b"DHPart2 ", bytes(32) + bytes(32) + bytes(range(64)))
    confirm1 = zrtp_message(b"Confirm1", bytes(8) + bytes(16) + bytes(32) + b"\0\0\0\x04\xff\xff\xff\xff", False)
    error = zrtp_message(b"Error   ", struct.pack("!I", 0x51), False)
    conf2ack = zrtp_message(b"Conf2ACK", b"", False)
    msgs = {"hello": hello, "hello-ack": hello_ack, "commit": commit, "dh-part1": dh1, "dh-part2": dh2,
            "confirm1": confirm1, "error": error, "conf2ack": conf2ack}
    for name, m in msgs.items():
        write("zrtp", "zrtp_message_fuzz", name, framed([m]))
    write("zrtp", "zrtp_message_fuzz", "hello-then-ack", framed([hello, hello_ack, hello, commit]))


def uikit_seeds():
    seeds = {"null": [0], "int32": [3, 0xfe, 0xff, 0xff, 0xff], "string": [6, 3, ord("h"), 0xc3, 0xa9],
             "list": [0x0b, 2, 0, 2], "map": [0x0c, 1, 3, 1, 0, 0, 0, 6, 1, ord("a")],
             "map-repeated-key": [0x0c, 3, 6, 1, ord("a"), 3, 1, 0, 0, 0, 6, 1, ord("b"), 3, 2, 0, 0, 0,
                                  6, 1, ord("a"), 3, 3, 0, 0, 0],
             "float64-list": [0x0a, 1, 0, 0, 0, 0, 0, 0, 0, 0x80]}
    for name, data in seeds.items():
        write("uikit_codec", "uikit_codec_fuzz", name, bytes(data))


def hid_seeds():
    # The descriptors of the headset tests, read from their header so that
    # the bytes live in one place.
    import re
    text = open(os.path.join(TOP, "headsets", "testing", "hid_fixtures.h")).read()
    text = re.sub(r"//[^\n]*", "", text)
    reports = [[0x01, 0xFF, 0xFF], [0x02, 0x02, 0x00], [0x02, 0x05, 0x00], [0x0B, 0x15, 0x03], [0x00, 0x01],
               [0x03], []]
    framed_reports = b"".join(bytes([len(r)]) + bytes(r) for r in reports)
    for name, body in re.findall(r"inline const std::vector<uint8_t> k(\w+) = \{(.*?)\};", text, re.S):
        descriptor = bytes(int(v, 16) for v in re.findall(r"0x[0-9A-Fa-f]{2}", body))
        seed = re.sub(r"(?<!^)(?=[A-Z])", "-", name).lower()
        write("headsets", "hid_report_fuzz", seed,
              struct.pack("<H", len(descriptor)) + descriptor + framed_reports)


def dns_name(name):
    return b"".join(bytes([len(l)]) + l.encode() for l in name.split(".") if l) + b"\0"


def dns_seeds():
    def answer(question, records, flags=0x8180):
        head = struct.pack(">HHHHHH", 0x1234, flags, 1, len(records), 0, 0)
        return head + dns_name(question) + struct.pack(">HH", 33, 1) + b"".join(records)

    def srv(priority, weight, port, target, name=b"\xc0\x0c", rtype=33):
        rdata = struct.pack(">HHH", priority, weight, port) + target
        return name + struct.pack(">HHIH", rtype, 1, 300, len(rdata)) + rdata

    q = "_sip._udp.example.com"
    write("dns_srv", "dns_srv_answer_fuzz", "two-targets",
          answer(q, [srv(10, 60, 5060, dns_name("sip1.example.com")), srv(10, 20, 5060, b"\x04sip2\xc0\x16")]))
    write("dns_srv", "dns_srv_answer_fuzz", "root-target", answer(q, [srv(0, 0, 0, b"\0")]))
    cname = b"\xc0\x0c" + struct.pack(">HHIH", 5, 1, 60, 4) + b"\x01a\xc0\x16"
    write("dns_srv", "dns_srv_answer_fuzz", "cname-then-srv", answer(q, [cname, srv(5, 0, 5061, dns_name("tls.example.com"))]))
    write("dns_srv", "dns_srv_answer_fuzz", "nxdomain", answer(q, [], 0x8183))


def message_summary_seeds():
    write("message_waiting", "message_summary_fuzz", "waiting", crlf("""Messages-Waiting: yes
Message-Account: sip:*97@example.com
Voice-Message: 2/8 (0/2)
"""))
    write("message_waiting", "message_summary_fuzz", "none", "messages-waiting:no\nvoice-message: 0/0\n")
    write("message_waiting", "message_summary_fuzz", "odd", crlf("""Messages-Waiting : YES
Voice-Message: -1/99999999999
Fax-Message: 1/0
Message-Account: <sip:a@b>
"""))


def xmpp_seeds():
    room = "room@conference.example.com"
    roster = ("<iq type='set' id='push1'><query xmlns='jabber:iq:roster'>"
              "<item jid='ann@example.com' name='Ann' subscription='both'><group>Team</group></item>"
              "<item jid='bob@example.org' subscription='none' ask='subscribe'/></query></iq>")
    seeds = {
        "chat": "<message type='chat' from='ann@example.com/phone' id='m1'><body>Hi there</body>"
                "<request xmlns='urn:xmpp:receipts'/><markable xmlns='urn:xmpp:chat-markers:0'/>"
                "<active xmlns='http://jabber.org/protocol/chatstates'/>"
                "<stanza-id xmlns='urn:xmpp:sid:0' by='me@example.com' id='s-1'/></message>"
                "<message type='chat' from='ann@example.com/phone'><received xmlns='urn:xmpp:receipts' id='qv-1'/></message>"
                "<message type='chat' from='ann@example.com/phone'><displayed xmlns='urn:xmpp:chat-markers:0' id='qv-1'/></message>"
                "<message type='chat' from='ann@example.com/phone' id='m2'><reactions xmlns='urn:xmpp:reactions:0' id='qv-1'>"
                "<reaction>+1</reaction></reactions></message>"
                "<message type='chat' from='ann@example.com/phone' id='m3'><body>see</body>"
                "<x xmlns='jabber:x:oob'><url>https://example.com/f.png</url></x></message>",
        "carbon": "<message from='me@example.com' to='me@example.com/desk'><sent xmlns='urn:xmpp:carbons:2'>"
                  "<forwarded xmlns='urn:xmpp:forward:0'><message type='chat' from='me@example.com/phone' "
                  "to='ann@example.com' id='c1'><body>from my phone</body></message></forwarded></sent></message>"
                  "<message from='me@example.com' to='me@example.com/desk'><received xmlns='urn:xmpp:carbons:2'>"
                  "<forwarded xmlns='urn:xmpp:forward:0'><message type='chat' from='ann@example.com/x' "
                  "to='me@example.com/phone' id='c2'><body>to my phone</body></message></forwarded></received></message>",
        "presence-roster": roster +
                  "<presence from='ann@example.com/phone'><show>away</show><status>out</status>"
                  "<c xmlns='http://jabber.org/protocol/caps' hash='sha-1' node='n' ver='v'/></presence>"
                  "<presence from='bob@example.org' type='subscribe'/>"
                  "<presence from='ann@example.com/phone' type='unavailable'/>"
                  "<iq type='result' id='roster1'><query xmlns='jabber:iq:roster'/></iq>",
        "room": "<presence from='" + room + "/me'><x xmlns='http://jabber.org/protocol/muc#user'>"
                "<item affiliation='owner' role='moderator'/><status code='110'/><status code='201'/></x></presence>"
                "<presence from='" + room + "/ann'><show>dnd</show><x xmlns='http://jabber.org/protocol/muc#user'>"
                "<item affiliation='member' role='participant' jid='ann@example.com/phone'/></x></presence>"
                "<message type='groupchat' from='" + room + "/ann' id='g1'><body>hello room</body>"
                "<delay xmlns='urn:xmpp:delay' stamp='2024-05-01T10:00:00Z'/></message>"
                "<message type='groupchat' from='" + room + "'><subject>Topic</subject></message>"
                "<presence from='" + room + "/ann' type='unavailable'><x xmlns='http://jabber.org/protocol/muc#user'>"
                "<item affiliation='none' role='none'/><status code='307'/></x></presence>"
                "<presence from='" + room + "/me' type='error'><error type='cancel'>"
                "<conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></presence>",
        "invitation": "<message from='" + room + "'><x xmlns='http://jabber.org/protocol/muc#user'>"
                      "<invite from='ann@example.com/phone'><reason>join us</reason></invite></x></message>"
                      "<message from='ann@example.com/phone'><x xmlns='jabber:x:conference' jid='" + room +
                      "' reason='direct'/></message>"
                      "<iq type='result' from='conference.example.com' id='rooms1'>"
                      "<query xmlns='http://jabber.org/protocol/disco#items'>"
                      "<item jid='" + room + "' name='Room'/></query></iq>",
        "file-ibb": roster +
                    "<iq type='set' from='ann@example.com/phone' id='si1'><si xmlns='http://jabber.org/protocol/si' "
                    "id='sid1' profile='http://jabber.org/protocol/si/profile/file-transfer'>"
                    "<file xmlns='http://jabber.org/protocol/si/profile/file-transfer' name='a.txt' size='5'>"
                    "<desc>notes</desc></file><feature xmlns='http://jabber.org/protocol/feature-neg'>"
                    "<x xmlns='jabber:x:data' type='form'><field var='stream-method' type='list-single'>"
                    "<option><value>http://jabber.org/protocol/ibb</value></option></field></x></feature></si></iq>"
                    "<iq type='set' from='ann@example.com/phone' id='ibb1'><open xmlns='http://jabber.org/protocol/ibb' "
                    "sid='sid1' block-size='4096' stanza='iq'/></iq>"
                    "<iq type='set' from='ann@example.com/phone' id='ibb2'><data xmlns='http://jabber.org/protocol/ibb' "
                    "sid='sid1' seq='0'>aGVsbG8=</data></iq>"
                    "<iq type='set' from='ann@example.com/phone' id='ibb3'><close xmlns='http://jabber.org/protocol/ibb' sid='sid1'/></iq>",
        "file-s5b": roster +
                    "<iq type='set' from='ann@example.com/phone' id='si2'><si xmlns='http://jabber.org/protocol/si' "
                    "id='sid2' profile='http://jabber.org/protocol/si/profile/file-transfer'>"
                    "<file xmlns='http://jabber.org/protocol/si/profile/file-transfer' name='b.bin' size='3'/>"
                    "<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='form'>"
                    "<field var='stream-method' type='list-single'><option><value>"
                    "http://jabber.org/protocol/bytestreams</value></option></field></x></feature></si></iq>"
                    "<iq type='set' from='ann@example.com/phone' id='s5b1'><query xmlns='http://jabber.org/protocol/bytestreams' "
                    "sid='sid2' mode='tcp'><streamhost jid='proxy.example.com' host='127.0.0.1' port='9'/></query></iq>",
        "vcard-disco": "<iq type='result' from='ann@example.com' id='v1'><vCard xmlns='vcard-temp'><FN>Ann Example</FN>"
                       "<PHOTO><TYPE>image/png</TYPE><BINVAL>iVBORw0KGgo=</BINVAL></PHOTO></vCard></iq>"
                       "<iq type='get' from='ann@example.com/phone' id='d1'><query xmlns='http://jabber.org/protocol/disco#info'/></iq>"
                       "<iq type='result' from='example.com' id='disco-svc'><query xmlns='http://jabber.org/protocol/disco#items'>"
                       "<item jid='upload.example.com'/></query></iq>"
                       "<iq type='result' from='upload.example.com' id='x'><query xmlns='http://jabber.org/protocol/disco#info'>"
                       "<identity category='store' type='file'/><feature var='urn:xmpp:http:upload:0'/></query></iq>"
                       "<message type='error' from='ann@example.com' id='m9'><error type='cancel'/></message>",
        "archive": "<message from='me@example.com'><result xmlns='urn:xmpp:mam:2' queryid='invite-mam-1' id='a1'>"
                   "<forwarded xmlns='urn:xmpp:forward:0'><delay xmlns='urn:xmpp:delay' stamp='2024-05-01T10:00:00Z'/>"
                   "<message from='" + room + "' to='me@example.com'><x xmlns='http://jabber.org/protocol/muc#user'>"
                   "<invite from='ann@example.com'/></x></message></forwarded></result></message>"
                   "<iq type='result' id='invite-mam-1'><fin xmlns='urn:xmpp:mam:2' complete='true'>"
                   "<set xmlns='http://jabber.org/protocol/rsm'><last>a1</last></set></fin></iq>",
    }
    # Answers to the questions the target asks before each input; @...@
    # stand for the ids it sent them with.
    seeds["answers"] = (
        "<iq type='result' id='@exists@' from='" + room + "'><query xmlns='http://jabber.org/protocol/disco#info'>"
        "<identity category='conference' type='text' name='Room'/></query></iq>"
        "<iq type='result' id='@rooms@' from='conference.example.com'>"
        "<query xmlns='http://jabber.org/protocol/disco#items'><item jid='a@conference.example.com' name='A'/>"
        "<item jid='b@conference.example.com'/></query></iq>"
        "<iq type='result' id='@roomcfg@' from='" + room + "'/>"
        "<iq type='result' id='upload-1' from='upload.example.com'><slot xmlns='urn:xmpp:http:upload:0'>"
        "<put url='https://upload.example.com/a.txt'><header name='Authorization'>Basic eDp5</header>"
        "<header name='Cookie'>c=1</header></put><get url='https://upload.example.com/a.txt'/></slot></iq>"
        "<message from='me@example.com'><result xmlns='urn:xmpp:mam:2' queryid='@mam@' id='h1'>"
        "<forwarded xmlns='urn:xmpp:forward:0'><delay xmlns='urn:xmpp:delay' stamp='2024-05-01T10:00:00Z'/>"
        "<message type='chat' from='ann@example.com/phone' to='me@example.com' id='x1'><body>old</body></message>"
        "</forwarded></result></message>"
        "<iq type='result' id='@mam@'><fin xmlns='urn:xmpp:mam:2' complete='true'>"
        "<set xmlns='http://jabber.org/protocol/rsm'><first>h1</first><last>h1</last></set></fin></iq>")
    seeds["answers-refused"] = (
        "<iq type='error' id='@exists@' from='" + room + "'><error type='cancel'>"
        "<item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"
        "<iq type='error' id='@roomcfg@' from='" + room + "'><error type='auth'>"
        "<forbidden xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"
        "<iq type='error' id='upload-1' from='upload.example.com'><error type='modify'>"
        "<not-acceptable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
    for name, text in seeds.items():
        write("xmpp", "xmpp_stanza_fuzz", name, text)


def engine_seeds():
    # The first byte picks the entry: 0 messaging, 1 XMPP, 2 call handling.
    seeds = {
        "messaging-snapshot": (0, '{"op":"snapshot"}'),
        "messaging-accounts": (0, '{"op":"messagingAccounts"}'),
        "messaging-send": (0, '{"op":"send","accountId":1,"to":"sip:ann@example.com","text":"hi","id":"m1"}'),
        "messaging-qos": (0, '{"op":"saveQosSettings","accountId":1,"settings":{"dscpAudio":46,"dscpSip":24}}'),
        "messaging-buddy": (0, '{"op":"addBuddy","accountId":1,"uri":"sip:bob@example.com","name":"Bob"}'),
        "messaging-http-sms": (0, '{"op":"saveHttpSmsSettings","accountId":1,"settings":{"enabled":false}}'),
        "messaging-call-handling": (0, '{"op":"callHandling","action":"status","accountId":1}'),
        "xmpp-snapshot": (1, '{"op":"snapshot"}'),
        "xmpp-messages": (1, '{"op":"messages","profileId":1,"jid":"ann@example.com","limit":20}'),
        "xmpp-delete": (1, '{"op":"deleteConversation","profileId":1,"jid":"ann@example.com"}'),
        "call-handling-get": (2, '{"action":"get","accountId":1}'),
        "call-handling-save": (2, '{"action":"save","accountId":1,"settings":{"dnd":true,"forward":"+15550100"}}'),
        "call-handling-poll": (2, '{"action":"poll"}'),
    }
    for name, (entry, text) in seeds.items():
        write("engine", "engine_command_fuzz", name, bytes([entry]) + text.encode())


def portal_seeds():
    # The first byte picks the reader (see portal_setup_fuzz.cpp).
    setup = ('{"providerId":"acme","teams":{"tenantId":"t-1","tenantName":" Acme "},'
             '"sipAccounts":[{"SipUserName":"alice","SipPassword":"pw","Domain":"Example.COM","SipPort":"5080",'
             '"Transport":"tls","AuthUserName":"a1","Proxy":"[2001:db8::1]:5061"}],'
             '"messaging":{"type":"hosted","server":"api.example.com"}}')
    project = ('{"result":{"version":3,"settings":{"miscellaneous":{"autoprov":"Enabled"},'
               '"provisioning":{"srtp":"Disabled","video":"Enabled"}}}}')
    seeds = {
        "qr-token-link": (0, " bvteams:setup?host=portal.example.com:8443&token=abc%20def "),
        "qr-credentials": (0, "bvsc:acme:p%20w:alice"),
        "qr-local-payload": (0, "bvloc:acme|" + setup),
        "link-target": (1, "https://portal.example.com/setup?token=t%2Bk&host=portal.example.com&x=%E2%82%AC+y"),
        "setup": (2, setup),
        "setup-with-project": (3, setup + "\x1e" + project),
        "sign-in-reply": (4, '{"result":{"logo":"https://example.com/l.png","settings":{"miscellaneous":{"autoprov":"Enabled"},'
                             '"provisioning":{"externalsip":[{"sipusername":"bob","domain":"d","sipport":5060}]}}}}'),
        "dial-tel": (5, "tel:+1-555-0100;phone-context=example.com"),
        "dial-sip": (5, "sip:ann@example.com?subject=hi"),
        "dial-brand-video": (5, "brevant-call://video?uri=sip%3Aann%40example.com&account=sip%3Ame%40example.com"),
    }
    for name, (entry, text) in seeds.items():
        write("portal", "portal_setup_fuzz", name, bytes([entry]) + text.encode())


def outlook_seeds():
    write("outlook", "outlook_contacts_fuzz", "contacts", json.dumps({"status": "granted", "contacts": [
        {"identifier": "a", "firstName": " Ann ", "lastName": "Lee", "details": [
            {"value": "a@x", "label": 4, "type": 1}, {"value": " 1 ", "label": 1, "type": 0},
            {"value": "2", "label": 0, "type": 0}]},
        {"identifier": "b", "firstName": " ", "displayName": "", "organization": "Acme", "details": [], "image": None},
        {"identifier": "c", "details": [{"value": "", "label": 1, "type": 0}]}]}))
    write("outlook", "outlook_contacts_fuzz", "photo", json.dumps({"status": "granted", "contacts": [
        {"identifier": "p", "firstName": "Pat", "details": [], "image": "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="}]}))
    write("outlook", "outlook_contacts_fuzz", "denied", '{"status":"denied"}')


def http_seeds():
    # Client, status index (0 is 200, 3 is 400, 6 is 415), body; see http_reply_fuzz.cpp.
    seeds = {
        "hosted-contacts": (0, 0, json.dumps({"contacts": [{"id": "c1", "firstName": "Ann", "lastName": "Lee",
                                                            "phones": [{"number": "201", "type": "work"}],
                                                            "groups": ["g1"]}],
                                              "groups": [{"id": "g1", "name": "Team"}], "tabName": "Cloud",
                                              "members": [{"id": "m1", "name": "Bob", "extension": "202"}],
                                              "branding": {"appName": "Acme", "color": "#112233"}})),
        "hosted-refused": (0, 6, '{"error":"unsupported attachment type"}'),
        "hosted-empty": (0, 2, ""),
        "sms-accepted": (1, 0, "OK: queued 42"),
        "sms-refused": (1, 0, "ERR: bad number"),
        "sms-rejected": (1, 4, "unauthorised"),
        "update-feed": (2, 0, json.dumps({"releases": [
            {"version": "1.2.0.0", "packageType": "portable", "url": "https://127.0.0.1:9/p.zip",
             "signature": "AAAA", "size": 10, "notes": "Fixes"},
            {"version": "0.9", "packageType": "msix", "url": "x"}]})),
        "poly-result": (3, 0, '{"Description":"","Result":true,"Type":4,"Type_Name":"Bool","isError":false}'),
        "poly-devices": (3, 0, json.dumps({"Result": {"DeviceName": "Headset", "ProductId": 1, "VendorId": 2,
                                                      "SerialNumber": "s"}, "isError": False})),
    }
    for name, (client, status, body) in seeds.items():
        write("http", "http_reply_fuzz", name, bytes([client, status]) + body.encode())


def websocket_seeds():
    # The first byte picks the peer (0 the realtime feed, 1 EPOS); a frame a line.
    change = {"event": "postgres_changes", "topic": "realtime:member-ext-1", "ref": None,
              "payload": {"data": {"table": "rt_conversations", "type": "INSERT", "schema": "public"}, "ids": [1]}}
    feed = [{"event": "phx_reply", "topic": "realtime:member-ext-1", "ref": "1",
             "payload": {"status": "ok", "response": {"postgres_changes": [{"id": 1, "table": "rt_calls"}]}}},
            change, {"event": "system", "payload": {"status": "ok"}}, {"event": "phx_close", "payload": {}}]
    write("http", "websocket_frame_fuzz", "feed", bytes([0]) + "\n".join(json.dumps(f) for f in feed).encode())
    write("http", "websocket_frame_fuzz", "feed-odd", bytes([0]) + b'{"event":"postgres_changes","payload":{"data":{"table":""}}}\n[1]\nnot json')
    epos = [{"Event": "SocketConnected", "EventType": "Notification"},
            {"Event": "EstablishConnection", "EventType": "Response", "ReturnCode": 0},
            {"Event": "SPLoggedIn", "EventType": "Response", "ReturnCode": "0"},
            {"Event": "HeadsetConnected", "EventType": "Notification", "HeadsetName": "EPOS IMPACT"},
            {"Event": "HookOff", "EventType": "Notification", "CallID": 1},
            {"Event": "MuteOn", "EventType": "Notification"},
            {"Event": "HeadsetDisconnected", "EventType": "Notification"}]
    write("http", "websocket_frame_fuzz", "epos", bytes([1]) + "\n".join(json.dumps(f) for f in epos).encode())
    write("http", "websocket_frame_fuzz", "epos-refused", bytes([1]) + b'{"Event":"SocketConnected","EventType":"Notification"}\n{"Event":"EstablishConnection","ReturnCode":5}')


if __name__ == "__main__":
    websocket_seeds()
    http_seeds()
    outlook_seeds()
    portal_seeds()
    engine_seeds()
    xmpp_seeds()
    dns_seeds()
    message_summary_seeds()
    hid_seeds()
    uikit_seeds()
    sip_seeds()
    sdp_seeds()
    stun_seeds()
    rtcp_seeds()
    zrtp_seeds()
    digest = ['Digest realm="example.com", nonce="5e2f", algorithm=MD5, qop="auth"',
              'Digest realm="example.com", nonce="5e2f", algorithm=SHA-256, qop="auth,auth-int", opaque="x"\n'
              'Digest realm="example.com", nonce="5e2f", algorithm=MD5-sess, stale=TRUE',
              'Digest realm="a\\"b", nonce=abc , algorithm=sha-256-sess, qop=auth',
              'Basic realm="x"\nDigest nonce="1"',
              'Digest realm="example.com", nonce="1", qop="auth-int"']
    for i, d in enumerate(digest):
        write("sip_transport", "digest_challenge_fuzz", "challenge-%d" % i, bytes([i % 2]) + d.encode())
