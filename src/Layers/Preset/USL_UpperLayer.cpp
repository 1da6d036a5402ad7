#include "Layers/Preset/USL_UpperLayer.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "Base/zyApiLog.h"
#include "Layers/FAL/FAL_ZY_Flash_Files_As_Fixed_Partitions.h"
#include "Libs/XML/parse/browser/xml_browser.h"

#define USL_MODULE "Layers\\Preset\\USL_UpperLayer"
#define USL_CHECK(v, name) ZY_CHECK_VALUE(v, name, USL_MODULE)

namespace {
constexpr uint32_t kStatusBadArgument = 11;
constexpr uint32_t kStatusNotImplemented = 26;
constexpr uint32_t kStatusUnknownFeature = 301;
constexpr uint32_t kStatusEmpty = 302;
constexpr uint32_t kStatusParseError = 303;
constexpr uint32_t kStatusFeatureType = 304;

// op points to a member of salhand, not to a function. The function itself is looked up at call
// time, so this constant table serves whatever handler table the context carries.
constexpr USL_Feature intFeature(const char *name, uint32_t (*salhand::*op)(salctx *, uint32_t)) {
    return USL_Feature{name, USL_FEATURE_INT, op, nullptr, nullptr};
}
}  // namespace

const USL_Feature USL_SupportedFeatures[USL_FEATURE_COUNT] = {
// The user set features of the parameter description (src/zyApi/params/parameters.toml), in lookup order.
#include "USL_FeatureRows.inc"
};

uint32_t USL_Set_UserSetSelector(uslctx *ctx, USL_userset_selector_e selector) {
    USL_CHECK(ctx, "ctx");
    // Compared as unsigned, so any value above 3 is refused and the context keeps its former
    // selection.
    if (static_cast<uint32_t>(selector) > USL_USERSET_3) return kStatusBadArgument;
    ctx->selector = selector;
    // The set number is also the file id: set 2 is read from file 2.
    ctx->selected_file_id = selector;
    return 0;
}

uint32_t USL_UserSetSave(uslctx *ctx) {
    USL_CHECK(ctx, "ctx");
    return kStatusNotImplemented;
}

namespace {

// atoi's rules without its undefined overflow: out-of-range values saturate.
uint32_t decimalValue(const char *text) {
    // Parsing stops at the first character that is no digit, so "12abc" gives 12 and text without
    // a number gives 0. "3000000000" becomes 2147483647, and "-5" passes on as 0xFFFFFFFB.
    long v = std::strtol(text, nullptr, 10);
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<uint32_t>(static_cast<int32_t>(v));
}

// Expects the parameters element two levels below the root node, among siblings of any name. A
// missing level throws before the first feature is applied.
void walkParameters(uslctx *ctx, XMLBrowser &browser, const char *buffer, uint32_t file_bytes) {
    browser.OpenFromMemory(buffer, file_bytes);
    browser.GoToRootNode();
    if (!browser.GoToFirstChild()) throw XMLError("Error parsing node1");
    if (!browser.GoToFirstChild()) throw XMLError("Error parsing node2");
    while (!browser.IsNodeName("parameters"))
        if (!browser.GoToNextSibling()) throw XMLError("Error searching for tag parameters");
    if (!browser.GoToFirstChild()) throw XMLError("Error opening section parameters");
    // The browser already stands on the first child, so the body runs before the first step to a
    // sibling.
    do {
        char name[100];
        char value[30];
        // Both texts are cleared for each element, so that one without a name or value does not
        // pass on stray bytes.
        std::memset(name, 0, sizeof name);
        std::memset(value, 0, sizeof value);
        browser.GetParam("name", "name", name, sizeof name);
        browser.GetParam("value", "value", value, sizeof value);
        // A refused or unknown feature does not stop the load.
        (void)USL_SetSALFeatureByString(ctx, name, value);
    } while (browser.GoToNextSibling());
}

}  // namespace

// Returns 302 for a file of size 0 and 303 when the XML cannot be walked; errors from the FAL
// calls come back unchanged. A result of 0 means the file was walked, not that every feature was
// accepted.
uint32_t USL_UserSetLoad(uslctx *ctx) {
    USL_CHECK(ctx, "ctx");
    USL_CHECK(ctx->fal_ctx, "ctx->fal_ctx");
    // Selection comes first, since the size query and the read both work on the selected file.
    uint32_t st = ctx->fal_ctx->_up.Set_FileSelector(ctx->fal_ctx, ctx->selected_file_id);
    if (st) {
        zyApiLog("Error on USL call (%d) - ctx->fal_ctx->_up.Set_FileSelector(ctx->fal_ctx, ctx->selected_file_id)\n",
                 st);
        return st;
    }
    uint32_t file_bytes = 0;
    st = ctx->fal_ctx->_up.Get_FileSize(ctx->fal_ctx, &file_bytes);
    if (st) {
        zyApiLog("Error on USL call (%d) - ctx->fal_ctx->_up.Get_FileSize(ctx->fal_ctx, &file_bytes)\n", st);
        return st;
    }
    // Tested before the allocation, because malloc(0) may return null and would look like a lack
    // of memory.
    if (file_bytes == 0) return kStatusEmpty;
    char *buffer = static_cast<char *>(std::malloc(file_bytes));
    USL_CHECK(buffer, "buffer");
    // The buffer has exactly the file's size and no terminator, so its length travels with it to
    // the parser.
    st = FAL_ReadSelectedFileToBuffer(ctx->fal_ctx, reinterpret_cast<uint8_t *>(buffer), file_bytes);
    if (st) {
        zyApiLog("Error on USL call (%d) - FAL_ReadSelectedFileToBuffer(ctx->fal_ctx, buffer, file_bytes)\n", st);
        std::free(buffer);
        return st;
    }
    uint32_t status = 0;
    // Catching here lets the buffer be freed on the error path too. The browser lives inside the
    // block and is gone before the memory it was opened on is released.
    try {
        XMLBrowser browser;
        walkParameters(ctx, browser, buffer, file_bytes);
    } catch (const std::exception &) {
        zyApiLog("USL_UserSetLoad - error on parsing structure of user preset");
        status = kStatusParseError;
    }
    std::free(buffer);
    return status;
}

// Returns the handler's own status once one is called. Otherwise 301 means an unknown name, 26 a
// handler this camera lacks and 304 an entry of neither type.
uint32_t USL_SetSALFeatureByString(uslctx *ctx, const char *feature_name, const char *value_str) {
    USL_CHECK(ctx, "ctx");
    USL_CHECK(ctx->sal_handlers, "ctx->sal_handlers");
    USL_CHECK(ctx->sal_ctx, "ctx->sal_ctx");
    USL_CHECK(value_str, "value_str");
    USL_CHECK(feature_name, "feature_name");
    const USL_Feature *feature = nullptr;
    for (const USL_Feature &f : USL_SupportedFeatures) {
        if (std::strcmp(f.name, feature_name) == 0) {
            feature = &f;
            break;
        }
    }
    if (feature == nullptr) {
        zyApiLog("USL_SetSALFeatureByString error: feature %s not found in list of supported features.\n",
                 feature_name);
        return kStatusUnknownFeature;
    }
    salhand &sal = *ctx->sal_handlers;
    // This camera model does not provide the entry: nothing is called.
    auto absent = [&]() {
        zyApiLog("USL_SetSALFeatureByString error: feature %s is not provided by this camera.\n", feature_name);
        return kStatusNotImplemented;
    };
    if (feature->type == USL_FEATURE_INT) {
        // Fetches the function stored in the member: for "Gain", int_op is &salhand::SetGain, so
        // op becomes sal.SetGain.
        auto op = sal.*(feature->int_op);
        if (op == nullptr) return absent();
        return op(ctx->sal_ctx, decimalValue(value_str));
    }
    if (feature->type == USL_FEATURE_FLOAT) {
        float value = 0.0f;
        // Text that is no number applies 0.0 rather than an undefined value.
        if (std::sscanf(value_str, "%f", &value) != 1) value = 0.0f;
        // Float features come in two kinds. This one passes a float pointer; otherwise
        // float_bits_op must be set, as it is used without a test.
        if (feature->float_op != nullptr) {
            auto op = sal.*(feature->float_op);
            if (op == nullptr) return absent();
            return op(ctx->sal_ctx, &value);
        }
        auto op = sal.*(feature->float_bits_op);
        if (op == nullptr) return absent();
        uint32_t bits = 0;
        // Copies the representation and does not convert the number: 1.5 becomes 0x3FC00000, not
        // 1.
        std::memcpy(&bits, &value, sizeof bits);
        return op(ctx->sal_ctx, &bits);
    }
    return kStatusFeatureType;
}
