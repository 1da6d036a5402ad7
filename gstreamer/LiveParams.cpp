/*
 * Turns a fixed list of camera parameters into GObject properties and converts their values to and
 * from text. installLiveParams looks each name up in the catalogue, builds a property spec from
 * its type, range and unit, and records the id in a shared table. liveParam later maps an id back
 * through that table, so installation has to come first; the table has no lock of its own.
 * valueText and valueFromText pick the conversion by the type the GValue was initialised with.
 */
#include "LiveParams.h"

#include <gst/gst.h>

#include <cerrno>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <vector>

#include "zyclient/Catalogue.h"

namespace zysrc {
namespace {

// What users change on a running camera; a name the catalogue lacks gets no property.
const char *const kLiveNames[] = {
    "exposure",         "gain",         "black_level_offset", "test_image",
    "trigger_selector", "trigger_mode", "trigger_source",     "acquisition_exposure_mode"};

struct Installed {
    LiveParam param;
    guint id;
};
std::vector<Installed> installed;

// Fields later catalogues have; an entry without them gives what it has. A bound is a number, or a
// text that is one (a bound that is an expression over other parameters gives no fixed range).
template <typename T, typename = void>
struct HasRange : std::false_type {};
template <typename T>
struct HasRange<T, std::void_t<decltype(std::declval<T>().range.min), decltype(std::declval<T>().range.max)>>
    : std::true_type {};
template <typename T, typename = void>
struct HasUnit : std::false_type {};
template <typename T>
struct HasUnit<T, std::void_t<decltype(std::declval<T>().unit)>> : std::true_type {};

[[maybe_unused]] bool boundOf(const char *text, double *out) {
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    *out = g_ascii_strtod(text, &end);
    // The whole text must be a number: "100" is a bound, while "width - 1" stops at its first
    // letter and is not.
    return *end == '\0';
}
template <typename B>
bool boundOf(B value, double *out) {
    if constexpr (std::is_arithmetic_v<B>) {
        *out = static_cast<double>(value);
        return true;
    }
    (void)value, (void)out;
    return false;
}

template <typename P>
bool rangeOf(const P &p, double *lo, double *hi) {
    // Both bounds must be numbers and in order. lo may already be written when this fails, so
    // callers go by the result.
    if constexpr (HasRange<P>::value) return boundOf(p.range.min, lo) && boundOf(p.range.max, hi) && *lo <= *hi;
    (void)p, (void)lo, (void)hi;
    return false;
}

template <typename P>
std::string unitOf(const P &p) {
    if constexpr (HasUnit<P>::value) return p.unit != nullptr ? p.unit : "";
    (void)p;
    return "";
}

template <typename T>
T clampTo(double v, T lo, T hi) {
    // The ends are compared before the cast, as converting a double outside T's range is
    // undefined. With the full gint range, 1e12 gives G_MAXINT.
    return v <= static_cast<double>(lo) ? lo : v >= static_cast<double>(hi) ? hi : static_cast<T>(v);
}

GParamSpec *specOf(const zy::ParamInfo &p) {
    std::string property = p.name;
    for (char &c : property)
        if (c == '_') c = '-';
    std::string text = p.description != nullptr ? p.description : p.name;
    const std::string unit = unitOf(p);
    if (!unit.empty()) text += " (" + unit + ")";
    const char *blurb = text.c_str();  // GLib keeps a copy
    // The nick is static: GLib keeps the pointer to p.name, so the catalogue's text must outlive
    // the class.
    const GParamFlags flags =
        GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_NICK | GST_PARAM_MUTABLE_PLAYING | GST_PARAM_CONTROLLABLE);
    double lo = 0, hi = 0;
    const bool ranged = rangeOf(p, &lo, &hi);
    // The nick is the library's own name: what settings= and zycam take.
    switch (p.type) {
    case zy::ParamType::Float: {
        const gfloat min = ranged ? clampTo<gfloat>(lo, -G_MAXFLOAT, G_MAXFLOAT) : -G_MAXFLOAT;
        const gfloat max = ranged ? clampTo<gfloat>(hi, -G_MAXFLOAT, G_MAXFLOAT) : G_MAXFLOAT;
        // The default is 0 moved into the range, since a spec's default must lie inside it: 1 to
        // 100 gives 1, -5 to 5 gives 0.
        return g_param_spec_float(property.c_str(), p.name, blurb, min, max, clampTo<gfloat>(0, min, max), flags);
    }
    case zy::ParamType::Int64: {
        const gint64 min = ranged ? clampTo<gint64>(lo, G_MININT64, G_MAXINT64) : G_MININT64;
        const gint64 max = ranged ? clampTo<gint64>(hi, G_MININT64, G_MAXINT64) : G_MAXINT64;
        return g_param_spec_int64(property.c_str(), p.name, blurb, min, max, clampTo<gint64>(0, min, max), flags);
    }
    case zy::ParamType::String: return g_param_spec_string(property.c_str(), p.name, blurb, nullptr, flags);
    case zy::ParamType::Int: break;
    }
    const gint min = ranged ? clampTo<gint>(lo, G_MININT, G_MAXINT) : G_MININT;
    const gint max = ranged ? clampTo<gint>(hi, G_MININT, G_MAXINT) : G_MAXINT;
    return g_param_spec_int(property.c_str(), p.name, blurb, min, max, clampTo<gint>(0, min, max), flags);
}

}  // namespace

void installLiveParams(GObjectClass *klass, guint first_id) {
    installed.clear();
    guint id = first_id;
    for (const char *name : kLiveNames) {
        const zy::ParamInfo *p = zy::findParam(name);
        // A skipped name uses up no id: with first_id 10 and only gain missing, exposure is 10 and
        // black_level_offset 11. An id therefore has to be looked up in the table, not worked out
        // from the list.
        if (p == nullptr || !p->writable || !p->has_type || p->command) continue;
        g_object_class_install_property(klass, id, specOf(*p));
        installed.push_back({{p->name, p->readable}, id});
        ++id;
    }
}

// The result points into the table and holds until the next installLiveParams. index, which may be
// null, gets the position, below liveParamCount.
const LiveParam *liveParam(guint prop_id, size_t *index) {
    for (size_t i = 0; i < installed.size(); ++i)
        if (installed[i].id == prop_id) {
            if (index) *index = i;
            return &installed[i].param;
        }
    return nullptr;
}

size_t liveParamCount() { return installed.size(); }

std::string valueText(const GValue *value) {
    gchar *text = nullptr;
    switch (G_VALUE_TYPE(value)) {
    case G_TYPE_INT: text = g_strdup_printf("%d", g_value_get_int(value)); break;
    case G_TYPE_INT64: text = g_strdup_printf("%" G_GINT64_FORMAT, g_value_get_int64(value)); break;
    // Nine significant digits are enough for a float to read back unchanged: 0.1 prints as
    // 0.100000001.
    case G_TYPE_FLOAT: text = g_strdup_printf("%.9g", double(g_value_get_float(value))); break;
    default: return g_value_get_string(value) ? g_value_get_string(value) : "";
    }
    std::string out = text;
    g_free(text);
    return out;
}

bool valueFromText(const std::string &text, GValue *value) {
    char *end = nullptr;
    // strtoll reports overflow through errno but does not clear it, so an old error would fail a
    // good number.
    errno = 0;
    switch (G_VALUE_TYPE(value)) {
    case G_TYPE_INT: {
        // Base 0 goes by the prefix: "0x10" is 16 and "010" is 8.
        const long long v = std::strtoll(text.c_str(), &end, 0);
        if (text.empty() || *end != '\0' || errno != 0) return false;
        // A parameter read unsigned keeps its 32 bits.
        g_value_set_int(value, static_cast<gint>(static_cast<guint32>(v)));
        return true;
    }
    case G_TYPE_INT64: {
        const long long v = std::strtoll(text.c_str(), &end, 0);
        if (text.empty() || *end != '\0' || errno != 0) return false;
        g_value_set_int64(value, v);
        return true;
    }
    case G_TYPE_FLOAT: {
        const float v = std::strtof(text.c_str(), &end);
        if (text.empty() || *end != '\0') return false;
        g_value_set_float(value, v);
        return true;
    }
    // Any text will do for a string, so this case does not fail.
    default: g_value_set_string(value, text.c_str()); return true;
    }
}

}  // namespace zysrc
