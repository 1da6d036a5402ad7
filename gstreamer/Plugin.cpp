// The gst-zyapi plugin: registers zysrc.
#include "ZySrc.h"

// Registers the zysrc element with rank none, so autoplugging passes it over and pipelines must
// name it.
static gboolean plugin_init(GstPlugin *plugin) {
    return gst_element_register(plugin, "zysrc", GST_RANK_NONE, GST_TYPE_ZY_SRC);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zyapi, "zyApi camera elements", plugin_init, ZY_VERSION,
                  "Proprietary", "gst-zyapi", "zyApi")
