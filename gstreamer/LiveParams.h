// Element properties for the camera parameters users change while streaming: a list of the library's
// names, each property built from the parameter catalogue's entry (type, description, range where the
// entry has one) when the class is made.
#pragma once

#include <glib-object.h>

#include <cstddef>
#include <string>

namespace zysrc {

struct LiveParam {
    const char *name;  // as the library spells it
    bool readable;     // the camera answers with its value; otherwise the last value set is shown
};

// Installs a property for each listed name the catalogue has, with ids from first_id on.
void installLiveParams(GObjectClass *klass, guint first_id);
// The parameter behind a property id installed so, nullptr for another id; *index its place (0, 1, ...).
const LiveParam *liveParam(guint prop_id, size_t *index);
size_t liveParamCount();

// A property value as the library's text, and the text into a value of the property's type.
std::string valueText(const GValue *value);
bool valueFromText(const std::string &text, GValue *value);

}  // namespace zysrc
