// The GStreamer plug-in libgsttcap.so: tcapsrc, the source, and tcapverify,
// the check of its frames downstream.
#include <gst/gst.h>

#include "gsttcapsrc.h"
#include "gsttcapverify.h"

#ifndef PACKAGE
#define PACKAGE "tcap"
#endif

namespace {

gboolean PluginInit(GstPlugin* pPlugin) {
    return gst_element_register(pPlugin, "tcapsrc", GST_RANK_NONE, GST_TYPE_TCAP_SRC) &&
           gst_element_register(pPlugin, "tcapverify", GST_RANK_NONE, GST_TYPE_TCAP_VERIFY);
}

}  // namespace

// Source module tcap (the PACKAGE name), binary package gstreamer1.0-tcap.
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tcap,
                  "Capture plug-ins of the tcap host interface as video sources, and their frames checked", PluginInit, TCAP_VERSION,
                  "MIT/X11", "gstreamer1.0-tcap", "Unknown package origin")
