/*
 * Judges remote ICE text by hand and answers with a reason for refusal, or none.
 * SignalledPeer::fromSDP collects the ICE user fragment of each media section,
 * refusalOfRemoteCandidate checks one candidate word by word against that list, and
 * withoutRefusedCandidates runs the same check over a whole description while counting its
 * sections. The helpers cut the text into views that point into the caller's string, so that
 * string must outlive them. Nothing is kept between calls.
 */
#include "Streaming/WebRTC/RemoteCandidates.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>

namespace vorlix {

namespace {

// The description's lines without their line ends.
std::vector<std::string_view> linesOf(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Runs of spaces give no empty words, so the fixed positions refusalOfRemoteCandidate reads do not
// shift.
std::vector<std::string_view> wordsOf(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); });
}

// The whole word must be digits: an empty word, "80x", "-1" or a value beyond 64 bits gives none.
std::optional<std::uint64_t> numberOf(std::string_view word)
{
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || word.empty())
        return std::nullopt;
    return value;
}

std::optional<std::string> refusalOfIPv4(const std::array<std::uint8_t, 4>& bytes)
{
    if (bytes == std::array<std::uint8_t, 4> { 0, 0, 0, 0 })
        return "the unspecified address";
    if (bytes == std::array<std::uint8_t, 4> { 255, 255, 255, 255 })
        return "the broadcast address";
    // The top four bits 1110 cover 224 to 239: 239 is 0xef, and 0xef & 0xf0 is 0xe0.
    if ((bytes[0] & 0xf0) == 0xe0)
        return "a multicast address";
    return std::nullopt;
}

// Why the address is not one peer's literal unicast address; none when it is.
std::optional<std::string> refusalOfAddress(std::string_view word)
{
    // inet_pton needs a terminated string, which a view into the candidate is not.
    const std::string text(word);
    std::array<std::uint8_t, 4> v4 {};
    if (inet_pton(AF_INET, text.c_str(), v4.data()) == 1)
        return refusalOfIPv4(v4);
    std::array<std::uint8_t, 16> v6 {};
    if (inet_pton(AF_INET6, text.c_str(), v6.data()) != 1)
        return "a name, not an address";
    if (v6 == std::array<std::uint8_t, 16> {})
        return "the unspecified address";
    if (v6[0] == 0xff)
        return "a multicast address";
    const bool mapped = std::all_of(v6.begin(), v6.begin() + 10, [](std::uint8_t b) { return b == 0; }) && v6[10] == 0xff && v6[11] == 0xff;
    if (mapped)
        return refusalOfIPv4({ v6[12], v6[13], v6[14], v6[15] });
    return std::nullopt;
}

} // namespace

std::optional<SignalledPeer> SignalledPeer::fromSDP(std::string_view sdp)
{
    SignalledPeer peer;
    std::string sessionUfrag;
    for (std::string_view line : linesOf(sdp)) {
        if (line.starts_with("m=")) {
            // A section starts with the session's fragment, and its own ice-ufrag line replaces
            // it. With "abcd" above the sections and "efgh" inside the second, the two entries are
            // "abcd" and "efgh".
            peer.media.push_back({ sessionUfrag });
        } else if (line.starts_with("a=ice-ufrag:")) {
            std::string ufrag(line.substr(12));
            if (peer.media.empty())
                sessionUfrag = ufrag;
            else
                peer.media.back().iceUfrag = ufrag;
        }
    }
    if (peer.media.empty())
        return std::nullopt;
    return peer;
}

std::optional<std::string> refusalOfRemoteCandidate(std::string_view candidate, int mline, const SignalledPeer& peer)
{
    if (candidate.starts_with("a="))
        candidate.remove_prefix(2);
    if (!candidate.starts_with("candidate:"))
        return "it is not a candidate";
    const std::vector<std::string_view> words = wordsOf(candidate.substr(10));
    if (words.size() < 8 || words[6] != "typ")
        return "it is not a candidate";
    auto component = numberOf(words[1]);
    if (!component || *component < 1 || *component > 256)
        return "its component is not valid";
    if (!equalsIgnoringCase(words[2], "udp") && !equalsIgnoringCase(words[2], "tcp"))
        return "its transport is neither UDP nor TCP";
    if (!numberOf(words[3]))
        return "its priority is not a number";
    if (auto refusal = refusalOfAddress(words[4]))
        return "its address is " + *refusal;
    auto port = numberOf(words[5]);
    if (!port || *port < 1 || *port > 65535)
        return "its port is not valid";
    const std::string_view type = words[7];
    if (type != "host" && type != "srflx" && type != "prflx" && type != "relay")
        return "its type is not known";
    if (mline < 0 || std::size_t(mline) >= peer.media.size())
        return "the peer's description has no media section " + std::to_string(mline);
    const SignalledPeer::Media& media = peer.media[std::size_t(mline)];
    for (std::size_t i = 8; i + 1 < words.size(); i += 2) {
        if (words[i] == "ufrag" && !media.iceUfrag.empty() && words[i + 1] != media.iceUfrag)
            return "it belongs to another session";
    }
    return std::nullopt;
}

std::string withoutRefusedCandidates(std::string_view sdp, const SignalledPeer& peer)
{
    std::string kept;
    kept.reserve(sdp.size());
    // Stays -1 until the first "m=" line, so a candidate line above all sections is refused for
    // its index.
    int mline = -1;
    for (std::string_view line : linesOf(sdp)) {
        if (line.starts_with("m="))
            ++mline;
        if (line.starts_with("a=candidate:") && refusalOfRemoteCandidate(line, mline, peer))
            continue;
        if (line.empty())
            continue;
        // Each kept line ends in CRLF, whichever line end it came with.
        kept.append(line);
        kept.append("\r\n");
    }
    return kept;
}

} // namespace vorlix
