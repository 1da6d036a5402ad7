// The library prints progress notices ("CMV Serdes training please wait...") on standard output,
// where a pipeline may write its data (fdsink fd=1). While a ConsoleCapture lives they go to the
// element's debug category instead, logged against the capturing thread's object.
#pragma once

#include <gst/gst.h>

namespace zysrc {

class ConsoleCapture {
public:
    explicit ConsoleCapture(GstObject *owner) noexcept;
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

private:
    GstObject *previous_;
};

}  // namespace zysrc
