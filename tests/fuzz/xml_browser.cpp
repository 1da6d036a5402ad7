// The XML cursor over arbitrary bytes: open from memory, then walk every node the way
// the layers do (first child, next sibling, saved cursors) and read each node's text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "Libs/XML/parse/browser/xml_browser.h"

namespace {

struct Walk {
    XMLBrowser &browser;
    uint32_t budget;  // nodes left to visit: a deep or wide document stays quick
};

void visit(Walk &w) {
    const char *name = w.browser.GetNodeName();
    (void)w.browser.IsNodeName("parameters");
    // A small output of exactly its stated size: any write past it is caught.
    char *out = static_cast<char *>(std::malloc(8));
    if (out == nullptr) std::abort();
    if (name != nullptr && w.browser.GetParam(name, name, out, 8) && std::strlen(out) >= 8) std::abort();
    // One byte holds only the terminator.
    if (w.browser.GetParam("value", "value", out, 1) && out[0] != '\0') std::abort();
    std::free(out);
}

void walk(Walk &w, uint32_t depth) {
    do {
        if (w.budget == 0) return;
        --w.budget;
        visit(w);
        if (depth + 1 < XMLBrowser::kMaxPushed) {
            w.browser.PushParameterNode();
            if (w.browser.GoToFirstChild()) walk(w, depth + 1);
            w.browser.PopParameterNode();
        }
    } while (w.browser.GoToNextSibling());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    XMLBrowser browser;
    try {
        browser.OpenFromMemory(reinterpret_cast<const char *>(data), static_cast<uint32_t>(size));
    } catch (const std::exception &) {
        return 0;
    }
    try {
        if (!browser.GoToRootNode()) return 0;
        Walk w{browser, 2000};
        walk(w, 0);
    } catch (const std::exception &) {
        // Only a query the XPath engine refuses may throw here.
    }
    return 0;
}
