/*
 * Finds the user id that owns the far end of a connected TCP socket by looking up that end's own
 * socket in the kernel. userID() reads both addresses of the connection into an Ends and hands it
 * to two lookups in turn: a netlink query for one exact socket, then a scan of the /proc table if
 * the query yields nothing. Both lookups swap the ends, so that the peer's address stands as the
 * local one. A step that fails gives an empty optional, which keeps failure apart from user 0.
 */
#include "Net/HTTPServer/LoopbackPeer.h"

#include "Base/Files/UniqueFd.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace vorlix::LoopbackPeer {

namespace {

struct Ends {
    sockaddr_storage local {};
    sockaddr_storage peer {};
    int family = AF_UNSPEC;
};

std::optional<Ends> endsOf(int socket)
{
    Ends ends;
    socklen_t localSize = sizeof(ends.local);
    socklen_t peerSize = sizeof(ends.peer);
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&ends.local), &localSize) != 0
        || ::getpeername(socket, reinterpret_cast<sockaddr*>(&ends.peer), &peerSize) != 0)
        return std::nullopt;
    // Past this check both ends share one family, IPv4 or IPv6, which is what lets copyEnd() and
    // procEnd() treat whatever is not AF_INET as IPv6.
    if (ends.local.ss_family != ends.peer.ss_family || (ends.local.ss_family != AF_INET && ends.local.ss_family != AF_INET6))
        return std::nullopt;
    ends.family = ends.local.ss_family;
    return ends;
}

// The port in network order and the address's bytes, as the diagnostics want them.
void copyEnd(const sockaddr_storage& end, __be16& port, __be32 (&address)[4])
{
    if (end.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(end);
        port = v4.sin_port;
        // An IPv4 address fills just the first of the four words; the other three keep the zeros
        // the caller's message was initialised with.
        std::memcpy(&address[0], &v4.sin_addr, sizeof(v4.sin_addr));
    } else {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(end);
        port = v6.sin6_port;
        std::memcpy(&address[0], &v6.sin6_addr, sizeof(v6.sin6_addr));
    }
}

// The peer's own socket is the one whose near end is our peer and whose far end is us.
std::optional<unsigned> fromSocketDiagnostics(const Ends& ends)
{
    UniqueFd link(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!link)
        return std::nullopt;
    // The kernel answers at once; a second is only there so that nothing can hang here.
    const timeval patience { 1, 0 };
    ::setsockopt(link.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof(patience));

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message {};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // Without NLM_F_DUMP this asks for the one socket matching the ends below, not for a listing,
    // so a single receive is enough.
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.header.nlmsg_seq = 1;
    message.request.sdiag_family = static_cast<__u8>(ends.family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    // Source and destination are seen from the peer. With a client on port 50000 connected to us
    // on port 8080, we ask for source 50000 and destination 8080; the other way round would name
    // our own socket and so our own user.
    copyEnd(ends.peer, message.request.id.idiag_sport, message.request.id.idiag_src);
    copyEnd(ends.local, message.request.id.idiag_dport, message.request.id.idiag_dst);
    // We know no cookie for the peer's socket, and this value tells the kernel not to compare one.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel {};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(link.get(), &message, sizeof(message), 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof(kernel))
        != static_cast<ssize_t>(sizeof(message)))
        return std::nullopt;

    alignas(nlmsghdr) std::array<char, 8192> buffer {};
    const ssize_t received = ::recv(link.get(), buffer.data(), buffer.size(), 0);
    if (received <= 0)
        return std::nullopt;
    auto length = static_cast<unsigned>(received);
    for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, length); header = NLMSG_NEXT(header, length)) {
        // A lookup that fails comes back as an NLMSG_ERROR message, which ends here and leaves the
        // answer to the /proc table.
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return std::nullopt;
        const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
        // Both sides are in network order, so the ports compare without conversion.
        if (found->id.idiag_sport != message.request.id.idiag_sport || found->id.idiag_dport != message.request.id.idiag_dport)
            return std::nullopt;
        return found->idiag_uid;
    }
    return std::nullopt;
}

// An address and port as /proc/net/tcp(6) writes them: the address's 32-bit words in the
// machine's own order, in hexadecimal, then the port.
std::string procEnd(const sockaddr_storage& end)
{
    std::array<char, 64> text {};
    if (end.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(end);
        std::uint32_t word = 0;
        std::memcpy(&word, &v4.sin_addr, sizeof(word));
        std::snprintf(text.data(), text.size(), "%08X:%04X", word, unsigned(ntohs(v4.sin_port)));
    } else {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(end);
        std::array<std::uint32_t, 4> words {};
        std::memcpy(words.data(), &v6.sin6_addr, sizeof(words));
        std::snprintf(text.data(), text.size(), "%08X%08X%08X%08X:%04X", words[0], words[1], words[2], words[3],
            unsigned(ntohs(v6.sin6_port)));
    }
    return text.data();
}

std::optional<unsigned> fromProcTable(const Ends& ends)
{
    std::ifstream table(ends.family == AF_INET ? "/proc/net/tcp" : "/proc/net/tcp6");
    if (!table)
        return std::nullopt;
    const std::string near = procEnd(ends.peer);
    const std::string far = procEnd(ends.local);
    std::string line;
    std::getline(table, line); // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits;
        unsigned uid = 0;
        // The user id is the eighth column, so seven are read as text to reach it; the two queue
        // sizes are joined by a colon and count as one. A row that does not parse is skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid))
            continue;
        if (local == near && remote == far)
            return uid;
    }
    return std::nullopt;
}

} // namespace

std::optional<unsigned> userID(int connectedSocket)
{
    const auto ends = endsOf(connectedSocket);
    if (!ends)
        return std::nullopt;
    if (const auto found = fromSocketDiagnostics(*ends))
        return found;
    return fromProcTable(*ends);
}

} // namespace vorlix::LoopbackPeer
