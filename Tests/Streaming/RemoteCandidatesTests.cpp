/*
 * Checks how a peer's session description is read and which of its ICE candidates may be used. The
 * description is first parsed into a SignalledPeer, which holds the user fragment of each media
 * section. That peer is then the yardstick for single candidates that arrive later and for those
 * written into the description itself. The sample answer mixes acceptable and refused candidates
 * so that both paths can be tried on it.
 */
#include "Streaming/WebRTC/RemoteCandidates.h"

#include <gtest/gtest.h>

using namespace vorlix;

namespace {

// An answer as a browser writes it: the user fragment per media section, and one candidate.
const char* const answer = "v=0\r\n"
                           "o=- 1 2 IN IP4 127.0.0.1\r\n"
                           "s=-\r\n"
                           "t=0 0\r\n"
                           "a=group:BUNDLE 0 1\r\n"
                           "m=video 9 UDP/TLS/RTP/SAVPF 96\r\n"
                           "c=IN IP4 0.0.0.0\r\n"
                           "a=ice-ufrag:Ab1x\r\n"
                           "a=mid:0\r\n"
                           "a=candidate:1 1 udp 2122260223 192.0.2.10 50000 typ host generation 0 ufrag Ab1x\r\n"
                           "a=candidate:2 1 udp 2122260223 printer.example 50000 typ host\r\n"
                           "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"
                           "a=ice-ufrag:Ab1x\r\n"
                           "a=mid:1\r\n"
                           "a=candidate:3 1 udp 1686052607 198.51.100.7 61000 typ srflx raddr 0.0.0.0 rport 0\r\n"
                           "a=candidate:4 1 udp 1686052607 224.0.0.251 5353 typ host\r\n";

} // namespace

TEST(RemoteCandidates, ReadsEachMediaSectionsUserFragment)
{
    auto peer = SignalledPeer::fromSDP(answer);
    ASSERT_TRUE(peer);
    ASSERT_EQ(peer->media.size(), 2u);
    EXPECT_EQ(peer->media[0].iceUfrag, "Ab1x");
    EXPECT_EQ(peer->media[1].iceUfrag, "Ab1x");
    // A session-level fragment holds for sections that name none of their own.
    auto sessionLevel = SignalledPeer::fromSDP("v=0\r\na=ice-ufrag:top\r\nm=video 9 RTP/AVP 96\r\n");
    ASSERT_TRUE(sessionLevel);
    EXPECT_EQ(sessionLevel->media[0].iceUfrag, "top");
    // Without an m= line there is no section for a candidate to belong to, so no peer results.
    EXPECT_FALSE(SignalledPeer::fromSDP("v=0\r\ns=-\r\n"));
}

TEST(RemoteCandidates, OnlyLiteralUnicastAddressesOfTheSignalledSessionAreAdded)
{
    const SignalledPeer peer = *SignalledPeer::fromSDP(answer);
    struct Case {
        const char* candidate;
        // Zero-based index of the media section; the sample answer has sections 0 and 1, so 2 is
        // out of range.
        int mline;
        bool added;
    };
    const Case cases[] = {
        // What webrtcbin, libwebrtc and browsers send.
        { "candidate:1 1 UDP 2015363327 127.0.0.1 40000 typ host", 0, true },
        { "a=candidate:1 1 udp 1686052607 198.51.100.7 61000 typ srflx raddr 10.0.0.2 rport 5000", 1, true },
        { "candidate:9 1 udp 2122260223 192.0.2.10 50000 typ host generation 0 ufrag Ab1x network-id 1", 0, true },
        { "candidate:5 1 tcp 1518280447 2001:db8::5 9 typ host tcptype active", 0, true },
        // A name would be resolved and whatever it points at checked.
        { "candidate:2 1 udp 2122260223 printer.example 50000 typ host", 0, false },
        { "candidate:2 1 udp 2122260223 0b2f0f4a-1c1e-4d6e.local 50000 typ host", 0, false },
        // Addresses that reach no one peer.
        { "candidate:3 1 udp 2122260223 0.0.0.0 50000 typ host", 0, false },
        { "candidate:3 1 udp 2122260223 255.255.255.255 50000 typ host", 0, false },
        { "candidate:3 1 udp 2122260223 239.255.255.250 1900 typ host", 0, false },
        { "candidate:3 1 udp 2122260223 ff02::1 50000 typ host", 0, false },
        { "candidate:3 1 udp 2122260223 :: 50000 typ host", 0, false },
        { "candidate:3 1 udp 2122260223 ::ffff:224.0.0.1 50000 typ host", 0, false },
        // Another session's candidate, or a section the peer never described.
        { "candidate:4 1 udp 2122260223 192.0.2.99 50000 typ host generation 0 ufrag Zz9q", 0, false },
        { "candidate:4 1 udp 2122260223 192.0.2.10 50000 typ host", 2, false },
        // Not a candidate at all.
        { "candidate:6 1 udp 2122260223 192.0.2.10 0 typ host", 0, false },
        { "candidate:6 1 udp 2122260223 192.0.2.10 65536 typ host", 0, false },
        { "candidate:6 1 sctp 2122260223 192.0.2.10 5000 typ host", 0, false },
        { "candidate:6 0 udp 2122260223 192.0.2.10 5000 typ host", 0, false },
        { "candidate:6 1 udp high 192.0.2.10 5000 typ host", 0, false },
        { "candidate:6 1 udp 2122260223 192.0.2.10 5000 typ nearby", 0, false },
        { "candidate:6 1 udp 2122260223 192.0.2.10 5000", 0, false },
        { "ice-options:trickle", 0, false },
    };
    // The function answers with a refusal, so an empty result means the candidate may be added;
    // the candidate text in the message tells the rows apart.
    for (const Case& c : cases)
        EXPECT_EQ(!refusalOfRemoteCandidate(c.candidate, c.mline, peer), c.added) << c.candidate;
}

TEST(RemoteCandidates, TheDescriptionKeepsOnlyItsAddableCandidates)
{
    const SignalledPeer peer = *SignalledPeer::fromSDP(answer);
    // The same text serves as the source of the peer and as the description to filter, so each
    // candidate's ufrag and section are judged against their own session.
    const std::string kept = withoutRefusedCandidates(answer, peer);
    // Candidates 1 and 3 carry literal unicast addresses and stay, one in each section. Candidate
    // 2 names a host and candidate 4 is multicast, so their lines go. The space after the number
    // keeps the search from matching a longer foundation such as 10.
    EXPECT_NE(kept.find("a=candidate:1 "), std::string::npos);
    EXPECT_NE(kept.find("a=candidate:3 "), std::string::npos);
    EXPECT_EQ(kept.find("printer.example"), std::string::npos);
    EXPECT_EQ(kept.find("224.0.0.251"), std::string::npos);
    // Everything else is left as it was.
    EXPECT_NE(kept.find("a=group:BUNDLE 0 1\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\n"), std::string::npos);
    // Removing lines must leave valid SDP with both sections, or later candidates for section 1
    // would lose their place.
    EXPECT_EQ(SignalledPeer::fromSDP(kept)->media.size(), 2u);
}
