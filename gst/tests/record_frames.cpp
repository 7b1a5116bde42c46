// Records what reaches the end of a pipeline, for tcap-host verify: runs
// PIPELINE (gst-launch-1.0's syntax, ending in "appsink name=sink") and
// writes every frame as packed bgr24 rows into FRAMES, and the packet
// timestamp of each (tcapsrc's GstReferenceTimestampMeta) into STAMPS as
// "index timestamp_ms", the columns verify --timestamps reads.
//   record_frames PIPELINE FRAMES STAMPS
// The appsink's caps must be BGR or BGRA; rows are read at the stride the
// buffer's video meta or the caps give.
#include <stdio.h>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <vector>

namespace {

// Packed bgr24 rows of one frame, whatever its stride and pixel size.
bool WriteFrame(GstSample* pSample, FILE* pFrames) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(pSample))) return false;
    const GstVideoFormat format = GST_VIDEO_INFO_FORMAT(&info);
    if (format != GST_VIDEO_FORMAT_BGR && format != GST_VIDEO_FORMAT_BGRA) return false;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, gst_sample_get_buffer(pSample), GST_MAP_READ)) return false;
    const int nWidth = GST_VIDEO_FRAME_WIDTH(&frame);
    const int nPixel = GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, 0);
    std::vector<guint8> row(static_cast<size_t>(nWidth) * 3);
    bool bOk = true;
    for (int y = 0; y < GST_VIDEO_FRAME_HEIGHT(&frame); ++y) {
        const guint8* p = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)) +
                          static_cast<size_t>(y) * static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
        for (int x = 0; x < nWidth; ++x) {
            for (int c = 0; c < 3; ++c) row[static_cast<size_t>(x) * 3 + static_cast<size_t>(c)] = p[x * nPixel + c];
        }
        bOk = bOk && fwrite(row.data(), 1, row.size(), pFrames) == row.size();
    }
    gst_video_frame_unmap(&frame);
    return bOk;
}

// The packet timestamp in ms, or -1 when the buffer has none.
long long PacketTimestamp(GstBuffer* pBuffer) {
    GstCaps* pCaps = gst_caps_new_empty_simple("timestamp/x-tcap-packet");
    GstReferenceTimestampMeta* pMeta = gst_buffer_get_reference_timestamp_meta(pBuffer, pCaps);
    gst_caps_unref(pCaps);
    return pMeta ? static_cast<long long>(pMeta->timestamp / GST_MSECOND) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    if (argc != 4) {
        fprintf(stderr, "usage: record_frames PIPELINE FRAMES STAMPS\n");
        return 2;
    }
    GError* pError = nullptr;
    GstElement* pPipeline = gst_parse_launch(argv[1], &pError);
    if (!pPipeline) {
        fprintf(stderr, "record_frames: %s\n", pError->message);
        return 2;
    }
    GstElement* pSink = gst_bin_get_by_name(GST_BIN(pPipeline), "sink");
    FILE* pFrames = fopen(argv[2], "wb");
    FILE* pStamps = fopen(argv[3], "w");
    if (!pSink || !pFrames || !pStamps) {
        fprintf(stderr, "record_frames: no appsink named sink, or cannot write the outputs\n");
        return 2;
    }
    gst_element_set_state(pPipeline, GST_STATE_PLAYING);
    int nStatus = 0;
    unsigned nIndex = 0;
    while (GstSample* pSample = gst_app_sink_pull_sample(GST_APP_SINK(pSink))) {
        const long long nStamp = PacketTimestamp(gst_sample_get_buffer(pSample));
        if (!WriteFrame(pSample, pFrames) || nStamp < 0) {
            fprintf(stderr, "record_frames: frame %u: not BGR or BGRA, or no packet timestamp\n", nIndex);
            nStatus = 1;
        }
        fprintf(pStamps, "%u %lld\n", nIndex++, nStamp);
        gst_sample_unref(pSample);
    }
    // The end of the stream, or an error: the bus says which.
    GstBus* pBus = gst_element_get_bus(pPipeline);
    GstMessage* pMessage = gst_bus_pop_filtered(pBus, GST_MESSAGE_ERROR);
    if (pMessage) {
        GError* pFailure = nullptr;
        gst_message_parse_error(pMessage, &pFailure, nullptr);
        fprintf(stderr, "record_frames: %s\n", pFailure->message);
        g_error_free(pFailure);
        gst_message_unref(pMessage);
        nStatus = 1;
    }
    gst_object_unref(pBus);
    gst_element_set_state(pPipeline, GST_STATE_NULL);
    gst_object_unref(pSink);
    gst_object_unref(pPipeline);
    return fclose(pFrames) == 0 && fclose(pStamps) == 0 ? nStatus : 1;
}
