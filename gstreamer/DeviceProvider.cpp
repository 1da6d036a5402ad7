/*
 * Lists the cameras that the client library finds as GStreamer devices, and makes or retargets a
 * zysrc for one of them. A probe enumerates the cameras and turns each description into a device
 * object with a name, caps, properties and the serial number as text. That text is the link to the
 * element: creating or reconfiguring one sets it as the camera property, so the choice follows the
 * serial number and not the position in the list.
 */
#include "DeviceProvider.h"

#include <string>
#include <vector>

#include "Caps.h"
#include "Console.h"
#include "Debug.h"
#include "zyclient/Device.h"

#define GST_CAT_DEFAULT zy_src_debug

struct _GstZyDeviceProvider {
    GstDeviceProvider parent;
};

struct _GstZyDevice {
    GstDevice parent;
    gchar *camera;  // what zysrc's camera property takes: the serial number
};

G_DEFINE_TYPE(GstZyDevice, gst_zy_device, GST_TYPE_DEVICE)
G_DEFINE_TYPE(GstZyDeviceProvider, gst_zy_device_provider, GST_TYPE_DEVICE_PROVIDER)
GST_DEVICE_PROVIDER_REGISTER_DEFINE(zydeviceprovider, "zydeviceprovider", GST_RANK_PRIMARY, GST_TYPE_ZY_DEVICE_PROVIDER)

static GstElement *gst_zy_device_create_element(GstDevice *device, const gchar *name) {
    // Null when no zysrc factory is registered; the caller then gets null too.
    GstElement *src = gst_element_factory_make("zysrc", name);
    if (src) g_object_set(src, "camera", GST_ZY_DEVICE(device)->camera, nullptr);
    return src;
}

static gboolean gst_zy_device_reconfigure_element(GstDevice *device, GstElement *element) {
    g_object_set(element, "camera", GST_ZY_DEVICE(device)->camera, nullptr);
    return TRUE;
}

static void gst_zy_device_finalize(GObject *object) {
    g_free(GST_ZY_DEVICE(object)->camera);
    // The parent's finalizer releases what GstDevice itself holds, so this call has to stay last.
    G_OBJECT_CLASS(gst_zy_device_parent_class)->finalize(object);
}

static void gst_zy_device_init(GstZyDevice *) {}

static void gst_zy_device_class_init(GstZyDeviceClass *klass) {
    G_OBJECT_CLASS(klass)->finalize = gst_zy_device_finalize;
    GST_DEVICE_CLASS(klass)->create_element = gst_zy_device_create_element;
    GST_DEVICE_CLASS(klass)->reconfigure_element = gst_zy_device_reconfigure_element;
}

static GstDevice *zy_device_new(const zy::CameraInfo &c) {
    const std::string camera = "0x" + c.serial_number;
    gchar *name = c.user_id.empty() ? g_strdup_printf("zyApi camera %s", camera.c_str())
                                    : g_strdup_printf("zyApi camera %s (%s)", camera.c_str(), c.user_id.c_str());
    GstCaps *caps = gst_caps_from_string(ZY_SRC_CAPS);
    GstStructure *props = gst_structure_new("zyapi-camera", "device.index", G_TYPE_UINT, c.index, "device.serial",
                                            G_TYPE_STRING, c.serial_number.c_str(), "device.user-id", G_TYPE_STRING,
                                            c.user_id.c_str(), "device.path", G_TYPE_STRING, c.path.c_str(), nullptr);
    GstDevice *device = GST_DEVICE(g_object_new(GST_TYPE_ZY_DEVICE, "display-name", name, "device-class",
                                                "Video/Source", "caps", caps, "properties", props, nullptr));
    // Not a GObject property, so it is set after construction; the finalizer frees this copy.
    GST_ZY_DEVICE(device)->camera = g_strdup(camera.c_str());
    g_free(name);
    gst_caps_unref(caps);
    gst_structure_free(props);
    return device;
}

static GList *gst_zy_device_provider_probe(GstDeviceProvider *provider) {
    std::vector<zy::CameraInfo> found;
    uint32_t status = 0;
    {
        zysrc::ConsoleCapture console(GST_OBJECT(provider));
        status = zy::cameras(&found);
    }
    // Having no camera is a normal result and gives an empty list. After another failure a warning
    // is logged and whatever was found is still listed.
    if (status != 0 && status != ZY_STATUS_NO_DEVICE) GST_WARNING_OBJECT(provider, "enumeration: status %u", status);
    GList *devices = nullptr;
    // A new device has a floating reference; sinking it gives the list a real one, which passes to
    // the caller of the probe.
    for (const zy::CameraInfo &c : found) devices = g_list_append(devices, gst_object_ref_sink(zy_device_new(c)));
    return devices;
}

static void gst_zy_device_provider_init(GstZyDeviceProvider *) {}

static void gst_zy_device_provider_class_init(GstZyDeviceProviderClass *klass) {
    GstDeviceProviderClass *dp = GST_DEVICE_PROVIDER_CLASS(klass);
    // Start and stop are left unset, so devices are found by probing and no later arrival or
    // removal is announced.
    dp->probe = gst_zy_device_provider_probe;
    gst_device_provider_class_set_static_metadata(dp, "zyApi camera provider", "Source/Video",
                                                  "Lists the zyApi cameras", "zyApi developers");
}
