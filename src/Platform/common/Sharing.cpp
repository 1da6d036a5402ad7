/*
 * Keeps a process-wide list of open paths with their access and share modes, and refuses an open
 * that conflicts with one already listed. reserve checks and records an open under one lock and
 * hands back its list position, which release later uses to remove it. A refusal is reported only
 * by the return value, so the caller sets any error code.
 */
#include "Sharing.h"

#include <cctype>
#include <mutex>

#include "../Platform.h"

namespace plat::sharing {
namespace {

constexpr uint32_t kGenericAll = 0x10000000u;

struct Shares {
    std::mutex lock;
    std::list<Open> opens;
};

Shares &shares() {
    static Shares *s = new Shares;  // never destroyed: handles may be closed at exit
    return *s;
}

bool samePath(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    // The cast matters: tolower is undefined for negative char values other than EOF.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

uint32_t dataAccess(uint32_t access) {
    uint32_t a = access & (kGenericRead | kGenericWrite);
    // Generic-all counts as both reading and writing, so 0x10000000 becomes 0xC0000000.
    if (access & kGenericAll) a |= kGenericRead | kGenericWrite;
    return a;
}

// Whether an open with (access, share) may live beside the existing one.
// An open without data access takes part in no sharing check.
bool compatible(const Open &existing, uint32_t access, uint32_t share) {
    if (access == 0 || existing.access == 0) return true;
    // Sharing must hold both ways. If the existing open reads and writes but shares only reading,
    // a new reader sharing only reading passes the first three tests and fails the last, as it
    // does not share writing.
    if ((access & kGenericRead) && !(existing.share & kFileShareRead)) return false;
    if ((access & kGenericWrite) && !(existing.share & kFileShareWrite)) return false;
    if ((existing.access & kGenericRead) && !(share & kFileShareRead)) return false;
    if ((existing.access & kGenericWrite) && !(share & kFileShareWrite)) return false;
    return true;
}

}  // namespace

bool reserve(const char *path, uint32_t access, uint32_t share, Entry *entry) {
    const uint32_t data = dataAccess(access);
    Shares &s = shares();
    // Held across check and insertion; otherwise two conflicting opens could both pass.
    std::lock_guard<std::mutex> g(s.lock);
    for (const Open &o : s.opens)
        if (samePath(o.path, path) && !compatible(o, data, share)) return false;
    *entry = s.opens.insert(s.opens.end(), Open{path, data, share});
    return true;
}

// Takes an entry from a successful reserve, once only. List iterators survive other insertions and
// removals, so releases may come in any order.
void release(Entry entry) {
    Shares &s = shares();
    std::lock_guard<std::mutex> g(s.lock);
    s.opens.erase(entry);
}

}  // namespace plat::sharing
