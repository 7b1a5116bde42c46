// tcapsrc: a live GStreamer video source over any capture plug-in of the
// tcap host interface, loaded by path.
#ifndef TCAP_GST_TCAPSRC_H
#define TCAP_GST_TCAPSRC_H

#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

#define GST_TYPE_TCAP_SRC (gst_tcap_src_get_type())
G_DECLARE_FINAL_TYPE(GstTcapSrc, gst_tcap_src, GST, TCAP_SRC, GstPushSrc)

G_END_DECLS

#endif  // TCAP_GST_TCAPSRC_H
