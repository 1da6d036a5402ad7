// zysrc: a live push source streaming one camera through the client layer.
#pragma once

#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

#define GST_TYPE_ZY_SRC (gst_zy_src_get_type())
G_DECLARE_FINAL_TYPE(GstZySrc, gst_zy_src, GST, ZY_SRC, GstPushSrc)
GST_ELEMENT_REGISTER_DECLARE(zysrc);

G_END_DECLS
