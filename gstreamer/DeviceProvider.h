// The cameras as devices of class Video/Source, for gst-device-monitor-1.0 and applications'
// device monitors; each makes a zysrc on its serial number.
#pragma once

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_ZY_DEVICE_PROVIDER (gst_zy_device_provider_get_type())
G_DECLARE_FINAL_TYPE(GstZyDeviceProvider, gst_zy_device_provider, GST, ZY_DEVICE_PROVIDER, GstDeviceProvider)
GST_DEVICE_PROVIDER_REGISTER_DECLARE(zydeviceprovider);

#define GST_TYPE_ZY_DEVICE (gst_zy_device_get_type())
G_DECLARE_FINAL_TYPE(GstZyDevice, gst_zy_device, GST, ZY_DEVICE, GstDevice)

G_END_DECLS
