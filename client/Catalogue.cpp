/*
 * Looks parameters up by a linear scan of a constant table, where the first exact, case-sensitive
 * match wins, an unknown name gives null, and callers must not free what they get.
 */
#include "zyclient/Catalogue.h"

namespace zy {
namespace detail {
extern const ParamInfo kCatalogue[];
extern const size_t kCatalogueSize;
extern const char kCatalogueJson[];
}  // namespace detail

const ParamInfo *catalogue(size_t *count) noexcept {
    *count = detail::kCatalogueSize;
    return detail::kCatalogue;
}

const ParamInfo *findParam(const std::string &name) noexcept {
    for (size_t i = 0; i < detail::kCatalogueSize; ++i)
        if (name == detail::kCatalogue[i].name) return &detail::kCatalogue[i];
    return nullptr;
}

const char *catalogueJson() noexcept { return detail::kCatalogueJson; }

}  // namespace zy
