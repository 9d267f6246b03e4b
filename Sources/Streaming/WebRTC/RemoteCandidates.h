#pragma once

// Which remote ICE candidates a peer connection lets its agent check. A remote candidate only
// ever reaches the agent when it names a literal unicast address and port of the peer whose
// description was applied: no name is resolved (the agent would otherwise ask a resolver and
// then check whatever the name pointed to), no broadcast, multicast or unspecified address is
// checked, and a candidate of another session (another ICE user fragment, or a media section
// the description does not have) is refused, so no connectivity check goes anywhere the
// signalled peer did not name for this session.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlix {

// What the applied remote description says about the peer, one entry per media section.
struct SignalledPeer {
    struct Media {
        std::string iceUfrag;
    };
    std::vector<Media> media;

    // None when the text is not a session description with at least one media section.
    static std::optional<SignalledPeer> fromSDP(std::string_view sdp);
};

// Why the candidate text (with or without "a="), meant for media section `mline`, is refused
// for `peer`; none when it may be added. The agent tells sections apart by index alone.
std::optional<std::string> refusalOfRemoteCandidate(std::string_view candidate, int mline, const SignalledPeer& peer);

// The description with every candidate line that `refusalOfRemoteCandidate` refuses left out.
std::string withoutRefusedCandidates(std::string_view sdp, const SignalledPeer& peer);

} // namespace vorlix
