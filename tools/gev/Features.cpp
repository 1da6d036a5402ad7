// The feature table and the GenICam description, both generated from the parameter description;
// the server adds only which features are locked while streaming and which answer slowly.
#include "Features.h"

#include <cstring>
#include <vector>

namespace gev {

namespace {

struct Row {
    const char *name;
    uint32_t address, length;
    Kind kind;
    const char *param;
    bool readable, writable;
    double scale;
};

const Row kRows[] = {
#include "GevFeatureRows.inc"
};

const char kXml[] =
#include "GevXml.inc"
    ;

bool named(const char *name, const char *const *list) {
    for (; *list != nullptr; ++list)
        if (std::strcmp(name, *list) == 0) return true;
    return false;
}

const char *const kLocked[] = {"Width", "Height", "OffsetX", "OffsetY", "PixelFormat", "AcquisitionMode",
                               "UserSetLoad", nullptr};
const char *const kSlow[] = {"UserSetLoad", "UserSetSave", "AcquisitionStart", nullptr};

std::vector<Feature> build() {
    std::vector<Feature> table;
    for (const Row &r : kRows)
        table.push_back(Feature{r.name, r.address, r.length, r.kind, r.param, r.readable, r.writable, r.scale,
                                named(r.name, kLocked), named(r.name, kSlow)});
    return table;
}

}  // namespace

const Feature *features(size_t *count) {
    static const std::vector<Feature> table = build();
    *count = table.size();
    return table.data();
}
const char *featureXml() { return kXml; }
const char *featureXmlName() { return "zyApi.xml"; }

}  // namespace gev
