// The gst-zyapi plugin: the element zysrc and the cameras' device provider.
#include "Debug.h"
#include "DeviceProvider.h"
#include "ZySrc.h"

GST_DEBUG_CATEGORY(zy_src_debug);

static gboolean plugin_init(GstPlugin *plugin) {
    GST_DEBUG_CATEGORY_INIT(zy_src_debug, "zysrc", 0, "zyApi camera source");
    gboolean good = GST_ELEMENT_REGISTER(zysrc, plugin);
    good &= GST_DEVICE_PROVIDER_REGISTER(zydeviceprovider, plugin);
    return good;
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, zyapi, "zyApi camera elements", plugin_init, ZY_VERSION,
                  "Proprietary", "gst-zyapi", "zyApi")
