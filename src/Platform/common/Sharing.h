// The sharing rules between the opens of one device path in this process, as
// the system applies them to files; both platform file sets use them for the
// devices of a driver module.
#pragma once

#include <cstdint>
#include <list>
#include <string>

namespace plat::sharing {

struct Open {
    std::string path;
    uint32_t access;  // read and write only
    uint32_t share;
};
using Entry = std::list<Open>::iterator;

// Reserves an open's place among the path's opens, or false when the open
// and one already there do not share each other's access.
bool reserve(const char *path, uint32_t access, uint32_t share, Entry *entry);
// Ends the sharing of a reserved open (with its file's last handle).
void release(Entry entry);

}  // namespace plat::sharing
