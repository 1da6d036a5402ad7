/*
 * Decides from the Host and Origin headers alone whether a request is meant for this server.
 * hostAllowed() splits the host into name and port, compares the port with the bound one, then
 * accepts loopback names, the bound address or, on a wildcard bind, address literals.
 * originAllowed() builds on that check and adds an exact comparison. Names are lower-cased on both
 * sides before they are compared.
 */
#include "Guard.h"

#include <cctype>

namespace zyserve {
namespace {

// Dotted quad of four decimal numbers up to 255; the first number in *first.
bool parseIpv4(const std::string &s, int *first) {
    int parts = 0, value = -1, digits = 0;
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == '.') {
            if (digits == 0 || value > 255) return false;
            if (parts == 0) *first = value;
            ++parts;
            value = -1;
            digits = 0;
        } else if (std::isdigit(static_cast<unsigned char>(s[i])) && digits < 3) {
            value = (value < 0 ? 0 : value * 10) + (s[i] - '0');
            ++digits;
        } else {
            return false;
        }
    }
    return parts == 4;
}

bool isIpv4(const std::string &s) {
    int first = 0;
    return parseIpv4(s, &first);
}

// Hexadecimal groups and colons (and a trailing dotted quad): an address literal, never a name.
bool isIpv6(const std::string &s) {
    // The groups are not counted; the colon is what rules out a DNS name. splitHost() delivers a
    // name with a colon only from the bracketed form.
    if (s.find(':') == std::string::npos) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    return true;
}

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Splits "name:port" or "[v6]:port"; the port is -1 when absent, -2 when malformed.
bool splitHost(const std::string &host, std::string *name, int *port) {
    std::string rest;
    if (!host.empty() && host[0] == '[') {
        const size_t close = host.find(']');
        if (close == std::string::npos) return false;
        *name = host.substr(1, close - 1);
        rest = host.substr(close + 1);
    } else {
        const size_t colon = host.find(':');
        *name = host.substr(0, colon);
        rest = colon == std::string::npos ? "" : host.substr(colon);
    }
    if (name->empty()) return false;
    if (rest.empty()) {
        *port = -1;
        return true;
    }
    // A colon and one to five digits, so p stays within an int: ":8080" gives 8080, while ":"
    // alone and the rest of "[::1]8080" are refused.
    if (rest[0] != ':' || rest.size() < 2 || rest.size() > 6) return false;
    int p = 0;
    for (size_t i = 1; i < rest.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
        p = p * 10 + (rest[i] - '0');
    }
    *port = p;
    return true;
}

}  // namespace

bool isLoopback(const std::string &address) {
    const std::string a = lower(address);
    if (a == "localhost" || a == "::1") return true;
    int first = 0;
    return parseIpv4(a, &first) && first == 127;
}

Guard::Guard(std::string bind_address, int port) : bind_(lower(std::move(bind_address))), port_(port) {}

bool Guard::hostAllowed(const std::string &host) const {
    std::string name;
    int port = 0;
    if (!splitHost(host, &name, &port)) return false;
    // Browsers leave the port out of Host when it is HTTP's default, so a missing port passes only
    // on port 80.
    if (port != port_ && !(port == -1 && port_ == 80)) return false;
    name = lower(name);
    if (isLoopback(name) || name == bind_) return true;
    // Bound to every address: any address literal, but no name another site's DNS could point here.
    if (bind_ == "0.0.0.0") return isIpv4(name);
    if (bind_ == "::") return isIpv4(name) || isIpv6(name);
    return false;
}

bool Guard::originAllowed(const std::string &origin, const std::string &host) const {
    return hostAllowed(host) && lower(origin) == "http://" + lower(host);
}

}  // namespace zyserve
