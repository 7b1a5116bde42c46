// The GStreamer plug-in libgsttcap.so: one element, tcapsrc.
#include <gst/gst.h>

#include "gsttcapsrc.h"

#ifndef PACKAGE
#define PACKAGE "tcap"
#endif

namespace {

gboolean PluginInit(GstPlugin* pPlugin) {
    return gst_element_register(pPlugin, "tcapsrc", GST_RANK_NONE, GST_TYPE_TCAP_SRC);
}

}  // namespace

// Source module tcap (the PACKAGE name), binary package gstreamer1.0-tcap.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tcap,
                  "Capture plug-ins of the tcap host interface as video sources", PluginInit, TCAP_VERSION,
                  "MIT/X11", "gstreamer1.0-tcap", "Unknown package origin")
