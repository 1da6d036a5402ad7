// The element's debug category, shared by its modules.
#pragma once

#include <gst/gst.h>

GST_DEBUG_CATEGORY_EXTERN(zy_src_debug);
