// tcapverify: checks the frames of tcap's plasma where they pass in a live
// pipeline, with tcap-host verify's judgement, and each frame's latency
// from tcapsrc's paint log.
#ifndef TCAP_GST_TCAPVERIFY_H
#define TCAP_GST_TCAPVERIFY_H

#include <gst/video/gstvideofilter.h>

G_BEGIN_DECLS

#define GST_TYPE_TCAP_VERIFY (gst_tcap_verify_get_type())
G_DECLARE_FINAL_TYPE(GstTcapVerify, gst_tcap_verify, GST, TCAP_VERIFY, GstVideoFilter)

G_END_DECLS

#endif  // TCAP_GST_TCAPVERIFY_H
