// The page's files, built into the program from tools/zycam/web.
#pragma once

#include <cstddef>
#include <string>

namespace zyserve {

struct Asset {
    const char *path;  // as requested: "/", "/app.js", ...
    const char *mime;
    const unsigned char *data;
    size_t size;
};

// The asset served at `path`, or null.
const Asset *findAsset(const std::string &path);

}  // namespace zyserve
