// A cursor over a parsed XML document (pugixml) with a small stack of saved cursors.
#pragma once

#include <cstdint>

#include <pugixml.hpp>

#include "Libs/XML/parse/browser/XMLError.h"

class XMLBrowser {
public:
    static constexpr uint32_t kMaxPushed = 10;
    static constexpr uint32_t kFileNameSize = 200;

    XMLBrowser();
    XMLBrowser(const XMLBrowser &) = delete;
    XMLBrowser &operator=(const XMLBrowser &) = delete;

    void OpenFromMemory(const char *buffer, uint32_t size);
    void OpenXMLFile(const char *path);

    bool GoToRootNode();
    bool GoToFirstChild();
    bool GoToNextSibling();
    // The name belongs to the document and is valid only until the next open.
    const char *GetNodeName() const;
    bool IsNodeName(const char *name) const;
    bool GetParam(const char *name, const char *query, char *out, uint32_t max_length) const;

    void PushParameterNode();
    void PopParameterNode();

private:
    // Being noreturn lets callers go on after a failed check without a return of their own.
    [[noreturn]] void fail(const char *reason, const char *detail, int line) const;

    pugi::xml_document document;
    // A handle into document's tree that owns nothing; a copied browser would need its handles
    // rebuilt against its own document.
    pugi::xml_node current;
    uint32_t pushed_count = 0;
    pugi::xml_node pushed[kMaxPushed];
    char file_name[kFileNameSize];
};
