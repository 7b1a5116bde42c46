// tcapsrc: the element shell. Properties, caps, pacing and timestamps are
// here; the plug-in is reached through a FrameSource (frame_source.h), in
// this process or in a tcap-host child.
//
//   start      loads the plug-in (or starts the child) and resolves the input
//   set_caps   Set_Video_Format with the negotiated size, then Start_Source
//   fill       takes the frame's slot on the grid of frame periods
//              (slot_grid.h) and, when live, waits for it on the pipeline
//              clock; one Read_Packet, rows spread to GStreamer's stride;
//              lost slots marked (DISCONT) and counted (a QoS message); with
//              paint-log, the counter painted and the wall-clock time
//              Read_Packet returned at, a line per buffer (paint_log.h)
//   stop       Stop_Source and Close_Plugin, the library unloaded
#include "gsttcapsrc.h"

#include <string.h>

#include <gst/video/video.h>

#include <memory>
#include <string>

#include "frame_source.h"
#include "paint_log.h"
#include "slot_grid.h"
#include "stream/plugin_session.h"

GST_DEBUG_CATEGORY_STATIC(tcap_src_debug);
#define GST_CAT_DEFAULT tcap_src_debug

namespace {

constexpr int kDefaultWidth = 640;
constexpr int kDefaultHeight = 480;
constexpr int kDefaultRateN = 30;
constexpr int kDefaultRateD = 1;
// The packet timestamps' meta carries these caps (see the README).
constexpr char kPacketTimestampCaps[] = "timestamp/x-tcap-packet";
// A live frame read this many periods late, beyond the pipeline's latency,
// still takes its slot, as a device holds a few frames in its queue; later
// than that, the slots missed are lost.
constexpr guint64 kHeldFrames = 4;

// Settings, under the object lock: the application sets them while the
// streaming thread reads them.
struct Settings {
    std::string location;
    std::string input = "0";
    bool bLive = true;
    bool bIsolate = false;
    std::string hostPath;
    std::string paintLog;
    tcap_gst::SourceSettings Source() const { return {location, bIsolate, hostPath}; }
};

// From start to stop, touched by the streaming thread only (and by start and
// stop, which GstBaseSrc calls while it is not streaming).
struct Stream {
    std::unique_ptr<tcap_gst::FrameSource> source;
    int32_t nInput = 0;
    GstVideoInfo info = {};
    tcap_gst::SlotGrid grid;
    guint64 nDelivered = 0;  // buffers since start
    guint64 nLost = 0;       // slots lost since start
    // Read_Packet calls since the plug-in was loaded at start: the counter
    // of the frame last painted (tcap counts from 1 at load).
    int64_t nReads = 0;
    std::unique_ptr<tcap_gst::PaintLogWriter> paintLog;  // null without paint-log
};

}  // namespace

struct _GstTcapSrc {
    GstPushSrc parent;
    Settings* pSettings;
    Stream* pStream;
    tcap_stream::Identity* pIdentity;  // null until known; under the object lock
    GstClockID clockId;                // the live wait in progress; under the object lock
    tcap_gst::FrameSource* pReading;   // the source while a frame is read; under the object lock
    bool bUnlocked;                    // between unlock and unlock_stop; under the object lock
    GstClockTime latency;              // the pipeline's, from its latency event; under the object lock
    GstCaps* pPacketCaps;
};

enum {
    PROP_0,
    PROP_LOCATION,
    PROP_INPUT,
    PROP_IS_LIVE,
    PROP_ISOLATE,
    PROP_TCAP_HOST,
    PROP_VENDOR,
    PROP_DESCRIPTION,
    PROP_PLUGIN_VERSION,
    PROP_INPUT_NAMES,
    PROP_PAINT_LOG,
};

namespace {
void InitUriHandler(gpointer pInterface, gpointer pData);
}

G_DEFINE_TYPE_WITH_CODE(GstTcapSrc, gst_tcap_src, GST_TYPE_PUSH_SRC,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_URI_HANDLER, InitUriHandler))

namespace {

// Frame rates from one frame an hour (running time lasts 500 years of
// them) to 100000 a second (slots of 10 us, still whole nanoseconds apart).
GstStaticPadTemplate g_srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/x-raw, format = (string) BGR, width = (int) [ 1, 2147483647 ], "
                    "height = (int) [ 1, 2147483647 ], framerate = (fraction) [ 1/3600, 100000/1 ], "
                    "pixel-aspect-ratio = (fraction) 1/1"));

GstTcapSrc* Self(gpointer p) { return GST_TCAP_SRC(p); }

// A copy of the settings, taken under the lock.
Settings CopySettings(GstTcapSrc* self) {
    GST_OBJECT_LOCK(self);
    Settings settings = *self->pSettings;
    GST_OBJECT_UNLOCK(self);
    return settings;
}

// A message that names the plug-in's file first, once.
std::string Named(GstTcapSrc* self, const std::string& error) {
    const std::string location = CopySettings(self).location;
    return error.compare(0, location.size(), location) == 0 ? error : location + ": " + error;
}

void ForgetIdentity(GstTcapSrc* self) {
    delete self->pIdentity;
    self->pIdentity = nullptr;
}

void SetIdentity(GstTcapSrc* self, const tcap_stream::Identity& identity) {
    GST_OBJECT_LOCK(self);
    ForgetIdentity(self);
    self->pIdentity = new tcap_stream::Identity(identity);
    GST_OBJECT_UNLOCK(self);
}

// The identity, loading the plug-in for it when it is not known yet (read
// before the pipeline starts). False when there is no plug-in to ask.
bool GetIdentity(GstTcapSrc* self, tcap_stream::Identity* pIdentity) {
    GST_OBJECT_LOCK(self);
    const bool bKnown = self->pIdentity != nullptr;
    if (bKnown) *pIdentity = *self->pIdentity;
    GST_OBJECT_UNLOCK(self);
    if (bKnown) return true;
    const Settings settings = CopySettings(self);
    if (settings.location.empty()) return false;
    std::string error;
    const std::unique_ptr<tcap_gst::FrameSource> source = tcap_gst::OpenFrameSource(settings.Source(), &error);
    if (!source) {
        GST_WARNING_OBJECT(self, "no identity: %s", error.c_str());
        return false;
    }
    *pIdentity = source->Identity();
    SetIdentity(self, *pIdentity);
    return true;
}

void SetString(GstTcapSrc* self, std::string* pTarget, const GValue* pValue, bool bIdentityFollows) {
    const gchar* psz = g_value_get_string(pValue);
    GST_OBJECT_LOCK(self);
    *pTarget = psz ? psz : "";
    if (bIdentityFollows) ForgetIdentity(self);
    GST_OBJECT_UNLOCK(self);
}

void SetProperty(GObject* object, guint nId, const GValue* pValue, GParamSpec* pSpec) {
    GstTcapSrc* self = Self(object);
    Settings* s = self->pSettings;
    switch (nId) {
        case PROP_LOCATION: SetString(self, &s->location, pValue, true); break;
        case PROP_INPUT: SetString(self, &s->input, pValue, false); break;
        case PROP_TCAP_HOST: SetString(self, &s->hostPath, pValue, true); break;
        case PROP_PAINT_LOG: SetString(self, &s->paintLog, pValue, false); break;
        case PROP_ISOLATE:
            GST_OBJECT_LOCK(self);
            s->bIsolate = g_value_get_boolean(pValue);
            ForgetIdentity(self);
            GST_OBJECT_UNLOCK(self);
            break;
        case PROP_IS_LIVE:
            GST_OBJECT_LOCK(self);
            s->bLive = g_value_get_boolean(pValue);
            GST_OBJECT_UNLOCK(self);
            gst_base_src_set_live(GST_BASE_SRC(self), g_value_get_boolean(pValue));
            break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, nId, pSpec); break;
    }
}

void GetIdentityProperty(GstTcapSrc* self, guint nId, GValue* pValue) {
    tcap_stream::Identity identity;
    if (!GetIdentity(self, &identity)) return;  // the property's default: null or 0
    if (nId == PROP_VENDOR) g_value_set_string(pValue, identity.vendor.c_str());
    if (nId == PROP_DESCRIPTION) g_value_set_string(pValue, identity.description.c_str());
    if (nId == PROP_PLUGIN_VERSION) g_value_set_uint(pValue, static_cast<guint>(identity.nVersion));
    if (nId == PROP_INPUT_NAMES) {
        GStrv names = g_new0(gchar*, identity.inputs.size() + 1);
        for (size_t i = 0; i < identity.inputs.size(); ++i) names[i] = g_strdup(identity.inputs[i].c_str());
        g_value_take_boxed(pValue, names);
    }
}

void GetProperty(GObject* object, guint nId, GValue* pValue, GParamSpec* pSpec) {
    GstTcapSrc* self = Self(object);
    const Settings s = CopySettings(self);
    const auto text = [](const std::string& value) { return value.empty() ? nullptr : value.c_str(); };
    switch (nId) {
        case PROP_LOCATION: g_value_set_string(pValue, text(s.location)); break;
        case PROP_INPUT: g_value_set_string(pValue, s.input.c_str()); break;
        case PROP_TCAP_HOST: g_value_set_string(pValue, text(s.hostPath)); break;
        case PROP_PAINT_LOG: g_value_set_string(pValue, text(s.paintLog)); break;
        case PROP_ISOLATE: g_value_set_boolean(pValue, s.bIsolate); break;
        case PROP_IS_LIVE: g_value_set_boolean(pValue, s.bLive); break;
        case PROP_VENDOR:
        case PROP_DESCRIPTION:
        case PROP_PLUGIN_VERSION:
        case PROP_INPUT_NAMES: GetIdentityProperty(self, nId, pValue); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, nId, pSpec); break;
    }
}

// ---- Start and stop -------------------------------------------------------

gboolean Start(GstBaseSrc* base) {
    GstTcapSrc* self = Self(base);
    const Settings settings = CopySettings(self);
    if (settings.location.empty()) {
        GST_ELEMENT_ERROR(self, RESOURCE, NOT_FOUND, ("No plug-in to load: set the location property to its file"),
                          (nullptr));
        return FALSE;
    }
    std::string error;
    std::unique_ptr<tcap_gst::FrameSource> source = tcap_gst::OpenFrameSource(settings.Source(), &error);
    if (!source) {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s", error.c_str()), ("location=%s", settings.location.c_str()));
        return FALSE;
    }
    const int32_t nInput = tcap_host::FindInput(source->Identity(), settings.input, &error);
    if (nInput < 0) {
        GST_ELEMENT_ERROR(self, RESOURCE, SETTINGS, ("%s", Named(self, error).c_str()), (nullptr));
        return FALSE;
    }
    SetIdentity(self, source->Identity());
    Stream* stream = self->pStream;
    *stream = Stream();
    if (!settings.paintLog.empty()) stream->paintLog.reset(new tcap_gst::PaintLogWriter());
    if (stream->paintLog && !stream->paintLog->Open(settings.paintLog, &error)) {
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_WRITE, ("%s", error.c_str()), (nullptr));
        return FALSE;
    }
    stream->source = std::move(source);
    stream->nInput = nInput;
    gst_video_info_init(&stream->info);
    return TRUE;
}

gboolean Stop(GstBaseSrc* base) {
    GstTcapSrc* self = Self(base);
    *self->pStream = Stream();  // ends the session and unloads the plug-in (or ends the child)
    return TRUE;
}

// ---- Caps -----------------------------------------------------------------

GstCaps* Fixate(GstBaseSrc* base, GstCaps* caps) {
    caps = gst_caps_make_writable(caps);
    caps = gst_caps_truncate(caps);
    GstStructure* s = gst_caps_get_structure(caps, 0);
    gst_structure_fixate_field_nearest_int(s, "width", kDefaultWidth);
    gst_structure_fixate_field_nearest_int(s, "height", kDefaultHeight);
    gst_structure_fixate_field_nearest_fraction(s, "framerate", kDefaultRateN, kDefaultRateD);
    return GST_BASE_SRC_CLASS(gst_tcap_src_parent_class)->fixate(base, caps);
}

// Caps that GstVideoInfo does not take: a frame too large for its sizes,
// or caps without a size or rate.
void RefuseCaps(GstTcapSrc* self, GstCaps* caps) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int nWidth = 0, nHeight = 0, nRateN = 0, nRateD = 0;
    if (gst_structure_get_int(s, "width", &nWidth) && gst_structure_get_int(s, "height", &nHeight) &&
        gst_structure_get_fraction(s, "framerate", &nRateN, &nRateD) && nRateN > 0) {
        GST_ELEMENT_ERROR(self, CORE, NEGOTIATION,
                          ("Frames of %dx%d are too large for a GStreamer video buffer", nWidth, nHeight),
                          ("caps %" GST_PTR_FORMAT, caps));
        return;
    }
    GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("Caps without a size or frame rate: %" GST_PTR_FORMAT, caps),
                      (nullptr));
}

gboolean SetCaps(GstBaseSrc* base, GstCaps* caps) {
    GstTcapSrc* self = Self(base);
    Stream* stream = self->pStream;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps) || GST_VIDEO_INFO_FPS_N(&info) <= 0) {
        RefuseCaps(self, caps);
        return FALSE;
    }
    std::string error;
    if (!stream->source->Begin(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), stream->nInput, &error)) {
        const std::string message = Named(self, error);
        // A size the plug-in refuses, reports otherwise, or cannot deliver.
        if (error.find(" the size ") != std::string::npos) {
            GST_ELEMENT_ERROR(self, CORE, NEGOTIATION, ("%s", message.c_str()), ("caps %" GST_PTR_FORMAT, caps));
        } else {
            GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("%s", message.c_str()), ("caps %" GST_PTR_FORMAT, caps));
        }
        return FALSE;
    }
    stream->info = info;
    stream->grid.SetRate(GST_VIDEO_INFO_FPS_N(&info), GST_VIDEO_INFO_FPS_D(&info));
    return TRUE;
}

// Buffers of GStreamer's default layout for BGR (rows padded to 4 bytes),
// from a video buffer pool, downstream's or our own.
gboolean DecideAllocation(GstBaseSrc* base, GstQuery* query) {
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps)) return FALSE;
    GstBufferPool* pool = nullptr;
    guint nSize = 0, nMin = 0, nMax = 0;
    const bool bUpdate = gst_query_get_n_allocation_pools(query) > 0;
    if (bUpdate) gst_query_parse_nth_allocation_pool(query, 0, &pool, &nSize, &nMin, &nMax);
    if (!pool) pool = gst_video_buffer_pool_new();
    nSize = MAX(nSize, static_cast<guint>(GST_VIDEO_INFO_SIZE(&info)));
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, nSize, nMin, nMax);
    gst_buffer_pool_set_config(pool, config);
    if (bUpdate) {
        gst_query_set_nth_allocation_pool(query, 0, pool, nSize, nMin, nMax);
    } else {
        gst_query_add_allocation_pool(query, pool, nSize, nMin, nMax);
    }
    gst_object_unref(pool);
    return GST_BASE_SRC_CLASS(gst_tcap_src_parent_class)->decide_allocation(base, query);
}

// ---- Frames ---------------------------------------------------------------

// How late a live frame may be read and still take its slot.
GstClockTime Window(GstTcapSrc* self) {
    GST_OBJECT_LOCK(self);
    const GstClockTime latency = self->latency;
    GST_OBJECT_UNLOCK(self);
    return latency + kHeldFrames * self->pStream->grid.Period();
}

// Waits on the clock until `time`; an unlock ends the wait early (or, come
// before it, keeps it from starting).
GstClockReturn WaitUntil(GstTcapSrc* self, GstClock* clock, GstClockTime time) {
    GST_OBJECT_LOCK(self);
    if (self->bUnlocked) {
        GST_OBJECT_UNLOCK(self);
        return GST_CLOCK_UNSCHEDULED;
    }
    self->clockId = gst_clock_new_single_shot_id(clock, time);
    GstClockID id = self->clockId;
    GST_OBJECT_UNLOCK(self);
    const GstClockReturn result = gst_clock_id_wait(id, nullptr);
    GST_OBJECT_LOCK(self);
    gst_clock_id_unref(self->clockId);
    self->clockId = nullptr;
    GST_OBJECT_UNLOCK(self);
    return result;
}

// Live: chooses the slot for the frame about to be read (see SlotGrid) and
// waits on the pipeline clock until it starts. The wait is made even for a
// slot already begun, so that every frame is one clock wait.
GstFlowReturn WaitForSlot(GstTcapSrc* self, guint64* pSlot, guint64* pLost) {
    tcap_gst::SlotGrid& grid = self->pStream->grid;
    GstClock* clock = gst_element_get_clock(GST_ELEMENT(self));
    if (!clock) {  // no pipeline clock to pace by: stamped from the frame count
        *pSlot = grid.Choose(0, GST_CLOCK_TIME_NONE, pLost);
        return GST_FLOW_OK;
    }
    const GstClockTime baseTime = gst_element_get_base_time(GST_ELEMENT(self));
    const GstClockTime clockTime = gst_clock_get_time(clock);
    const GstClockTime now = clockTime > baseTime ? clockTime - baseTime : 0;
    *pSlot = grid.Choose(now, Window(self), pLost);
    const GstClockReturn result = WaitUntil(self, clock, baseTime + grid.Start(*pSlot));
    gst_object_unref(clock);
    return result == GST_CLOCK_UNSCHEDULED ? GST_FLOW_FLUSHING : GST_FLOW_OK;
}

// The plug-in's rows are packed (width * 3 bytes apart); GStreamer's are
// `stride` apart. Spreads packed rows in place, the last row first so that
// no row is overwritten before it moves, and clears the padding.
void SpreadRows(uint8_t* pData, size_t nRowBytes, size_t nStride, size_t nRows) {
    if (nStride == nRowBytes) return;
    for (size_t row = nRows; row-- > 0;) {
        memmove(pData + row * nStride, pData + row * nRowBytes, nRowBytes);
        memset(pData + row * nStride + nRowBytes, 0, nStride - nRowBytes);
    }
}

GstFlowReturn ReadFrame(GstTcapSrc* self, GstBuffer* buffer, uint32_t* pTimestamp) {
    Stream* stream = self->pStream;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &stream->info, buffer, GST_MAP_WRITE)) {
        GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("Cannot map a buffer for a frame"), (nullptr));
        return GST_FLOW_ERROR;
    }
    auto* pData = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const size_t nStride = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
    const size_t nRowBytes = static_cast<size_t>(GST_VIDEO_FRAME_WIDTH(&frame)) * 3;
    std::string error;
    GST_OBJECT_LOCK(self);
    tcap_gst::FrameSource* pSource = self->bUnlocked ? nullptr : stream->source.get();
    self->pReading = pSource;
    GST_OBJECT_UNLOCK(self);
    const bool bRead = pSource && pSource->Read(pData, pTimestamp, &error);
    const int64_t paintedUs = tcap_gst::WallClockMicroseconds();
    GST_OBJECT_LOCK(self);
    self->pReading = nullptr;
    const bool bFlushing = self->bUnlocked;
    GST_OBJECT_UNLOCK(self);
    if (bRead) SpreadRows(pData, nRowBytes, nStride, static_cast<size_t>(GST_VIDEO_FRAME_HEIGHT(&frame)));
    gst_video_frame_unmap(&frame);
    if (!bRead && bFlushing) return GST_FLOW_FLUSHING;  // stopped while reading: no error
    if (!bRead) {
        const std::string message = Named(self, error);
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("%s", message.c_str()),
                          ("frame %" G_GUINT64_FORMAT, stream->nDelivered));
        return GST_FLOW_ERROR;
    }
    ++stream->nReads;
    if (stream->paintLog && !stream->paintLog->Write(stream->nReads, paintedUs, &error)) {
        GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("%s", error.c_str()), (nullptr));
        return GST_FLOW_ERROR;
    }
    return GST_FLOW_OK;
}

// Slots lost before this one: the buffer marks the gap, a QoS message counts
// it (its duration the time lost, its stats the buffers delivered and the
// slots lost since start), as a capture device reports dropped frames.
void ReportLost(GstTcapSrc* self, GstBuffer* buffer, guint64 nSlot, guint64 nLost) {
    Stream* stream = self->pStream;
    stream->nLost += nLost;
    GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
    const GstClockTime gapStart = stream->grid.Start(nSlot - nLost);
    const GstClockTime gap = stream->grid.Start(nSlot) - gapStart;
    GST_WARNING_OBJECT(self, "%" G_GUINT64_FORMAT " frames lost (%" G_GUINT64_FORMAT " since start) before %" GST_TIME_FORMAT,
                       nLost, stream->nLost, GST_TIME_ARGS(stream->grid.Start(nSlot)));
    GstMessage* message = gst_message_new_qos(GST_OBJECT(self), TRUE, gapStart, GST_CLOCK_TIME_NONE, gapStart, gap);
    gst_message_set_qos_stats(message, GST_FORMAT_BUFFERS, stream->nDelivered, stream->nLost);
    gst_element_post_message(GST_ELEMENT(self), message);
}

void Stamp(GstTcapSrc* self, GstBuffer* buffer, guint64 nSlot, uint32_t nTimestamp) {
    const tcap_gst::SlotGrid& grid = self->pStream->grid;
    GST_BUFFER_PTS(buffer) = grid.Start(nSlot);
    GST_BUFFER_DTS(buffer) = grid.Start(nSlot);  // raw video: decoded as presented
    GST_BUFFER_DURATION(buffer) = grid.Length(nSlot);
    GST_BUFFER_OFFSET(buffer) = grid.Offset(nSlot);
    GST_BUFFER_OFFSET_END(buffer) = grid.Offset(nSlot) + 1;
    gst_buffer_add_reference_timestamp_meta(buffer, self->pPacketCaps, nTimestamp * GST_MSECOND, GST_CLOCK_TIME_NONE);
}

GstFlowReturn Fill(GstPushSrc* push, GstBuffer* buffer) {
    GstTcapSrc* self = Self(push);
    Stream* stream = self->pStream;
    guint64 nSlot = 0, nLost = 0;
    if (gst_base_src_is_live(GST_BASE_SRC(push))) {
        const GstFlowReturn waited = WaitForSlot(self, &nSlot, &nLost);
        if (waited != GST_FLOW_OK) return waited;
    } else {
        nSlot = stream->grid.Choose(0, GST_CLOCK_TIME_NONE, &nLost);
    }
    uint32_t nTimestamp = 0;
    const GstFlowReturn read = ReadFrame(self, buffer, &nTimestamp);
    if (read != GST_FLOW_OK) return read;
    Stamp(self, buffer, nSlot, nTimestamp);
    stream->grid.Delivered(nSlot);
    ++stream->nDelivered;
    if (nLost > 0) ReportLost(self, buffer, nSlot, nLost);
    return GST_FLOW_OK;
}

// Stopping (or flushing): ends the live wait, and a read from a child that
// does not answer, which then cannot go on.
gboolean Unlock(GstBaseSrc* base) {
    GstTcapSrc* self = Self(base);
    GST_OBJECT_LOCK(self);
    self->bUnlocked = true;
    if (self->clockId) gst_clock_id_unschedule(self->clockId);
    if (self->pReading) self->pReading->Interrupt();
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

gboolean UnlockStop(GstBaseSrc* base) {
    GstTcapSrc* self = Self(base);
    GST_OBJECT_LOCK(self);
    self->bUnlocked = false;
    GST_OBJECT_UNLOCK(self);
    return TRUE;
}

// A live source's frame is read after its running time: it reaches the
// sinks one period late at most. Frames are painted when asked for, so
// downstream may hold them as long as it likes (no maximum).
gboolean Query(GstBaseSrc* base, GstQuery* query) {
    GstTcapSrc* self = Self(base);
    if (GST_QUERY_TYPE(query) != GST_QUERY_LATENCY || !gst_base_src_is_live(base) ||
        GST_VIDEO_INFO_FPS_N(&self->pStream->info) <= 0) {
        return GST_BASE_SRC_CLASS(gst_tcap_src_parent_class)->query(base, query);
    }
    gst_query_set_latency(query, TRUE, self->pStream->grid.Period(), GST_CLOCK_TIME_NONE);
    return TRUE;
}

// The pipeline's latency: downstream holds each buffer that long past its
// running time, so a live frame read that late is still in time.
gboolean Event(GstBaseSrc* base, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_LATENCY) {
        GstClockTime latency = 0;
        gst_event_parse_latency(event, &latency);
        GST_OBJECT_LOCK(base);
        Self(base)->latency = GST_CLOCK_TIME_IS_VALID(latency) ? latency : 0;
        GST_OBJECT_UNLOCK(base);
    }
    return GST_BASE_SRC_CLASS(gst_tcap_src_parent_class)->event(base, event);
}

void Finalize(GObject* object) {
    GstTcapSrc* self = Self(object);
    delete self->pStream;
    delete self->pSettings;
    ForgetIdentity(self);
    gst_caps_unref(self->pPacketCaps);
    G_OBJECT_CLASS(gst_tcap_src_parent_class)->finalize(object);
}

void InstallProperties(GObjectClass* klass) {
    const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    const auto ro = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        klass, PROP_LOCATION,
        g_param_spec_string("location", "Location", "The capture plug-in to load, a shared library's path", nullptr, rw));
    g_object_class_install_property(
        klass, PROP_INPUT,
        g_param_spec_string("input", "Input", "The plug-in's input, by index or by name in any case", "0", rw));
    g_object_class_install_property(
        klass, PROP_IS_LIVE,
        g_param_spec_boolean("is-live", "Is live",
                             "Frames paced at the caps' rate on the pipeline clock and stamped with running time; "
                             "false: as fast as downstream takes them",
                             TRUE, rw));
    g_object_class_install_property(
        klass, PROP_ISOLATE,
        g_param_spec_boolean("isolate", "Isolate",
                             "Load the plug-in in a tcap-host child process, so that a crash ends the child with an "
                             "error and not the pipeline, and a plug-in that hangs can still be stopped (in this "
                             "process it cannot: the pipeline hangs with it). Plug-ins of the other architecture "
                             "always run so",
                             FALSE, rw));
    g_object_class_install_property(
        klass, PROP_TCAP_HOST,
        g_param_spec_string("tcap-host", "tcap-host",
                            "The tcap-host program that loads the plug-in in a child process; by default the one "
                            "installed for the plug-in's architecture, or the sibling build's in a build tree",
                            nullptr, rw));
    g_object_class_install_property(
        klass, PROP_PAINT_LOG,
        g_param_spec_string("paint-log", "Paint log",
                            "A file written afresh at start with a line per buffer: the frame counter painted and the "
                            "wall-clock time (CLOCK_REALTIME, microseconds) when Read_Packet returned, flushed as it goes; "
                            "tcapverify's paint-log reads it for each frame's latency",
                            nullptr, rw));
    g_object_class_install_property(
        klass, PROP_VENDOR, g_param_spec_string("vendor", "Vendor", "The plug-in's Get_Vendor", nullptr, ro));
    g_object_class_install_property(
        klass, PROP_DESCRIPTION,
        g_param_spec_string("description", "Description", "The plug-in's Get_Description", nullptr, ro));
    g_object_class_install_property(
        klass, PROP_PLUGIN_VERSION,
        g_param_spec_uint("plugin-version", "Plug-in version", "The plug-in's Get_Version", 0, G_MAXUINT, 0, ro));
    g_object_class_install_property(
        klass, PROP_INPUT_NAMES,
        g_param_spec_boxed("input-names", "Input names", "The plug-in's inputs by index (Input_Description)",
                           G_TYPE_STRV, ro));
}

// ---- The URI handler ------------------------------------------------------
//
// tcap:///path/to/plugin.so?input=red&isolate=true: the plug-in's absolute
// path, and any of the element's properties in the query (so that playbin,
// uridecodebin and gst-play-1.0 take a tcap source).

constexpr char kUriScheme[] = "tcap";

GstURIType UriType(GType) { return GST_URI_SRC; }

const gchar* const* UriProtocols(GType) {
    static const gchar* const protocols[] = {kUriScheme, nullptr};
    return protocols;
}

gchar* GetUri(GstURIHandler* handler) {
    const Settings settings = CopySettings(Self(handler));
    if (settings.location.empty()) return nullptr;
    // An absolute path and an empty host, for the "tcap:///path" form.
    gchar* pszPath = g_canonicalize_filename(settings.location.c_str(), nullptr);
    GstUri* uri = gst_uri_new(kUriScheme, nullptr, "", GST_URI_NO_PORT, pszPath, nullptr, nullptr);
    g_free(pszPath);
    gst_uri_set_query_value(uri, "input", settings.input.c_str());
    gchar* psz = gst_uri_to_string(uri);
    gst_uri_unref(uri);
    return psz;
}

// A property from its text, as gst-launch-1.0 takes it.
bool SetFromText(GstTcapSrc* self, GParamSpec* pSpec, const gchar* pszText) {
    GValue value = G_VALUE_INIT;
    g_value_init(&value, pSpec->value_type);
    const bool bParsed = gst_value_deserialize(&value, pszText);
    if (bParsed) g_object_set_property(G_OBJECT(self), pSpec->name, &value);
    g_value_unset(&value);
    return bParsed;
}

// Sets the properties the query names; false with a message at the first
// that the element does not have or cannot take.
bool SetQueryProperties(GstTcapSrc* self, GstUri* uri, GError** ppError) {
    GHashTable* pQuery = gst_uri_get_query_table(uri);
    if (!pQuery) return true;
    GHashTableIter iter;
    gpointer pKey = nullptr, pValue = nullptr;
    bool bSet = true;
    g_hash_table_iter_init(&iter, pQuery);
    while (bSet && g_hash_table_iter_next(&iter, &pKey, &pValue)) {
        const auto* pszKey = static_cast<const gchar*>(pKey);
        GParamSpec* pSpec = g_object_class_find_property(G_OBJECT_GET_CLASS(self), pszKey);
        bSet = pSpec && (pSpec->flags & G_PARAM_WRITABLE) && g_strcmp0(pszKey, "location") != 0 &&
               SetFromText(self, pSpec, pValue ? static_cast<const gchar*>(pValue) : "");
        if (!bSet) g_set_error(ppError, GST_URI_ERROR, GST_URI_ERROR_BAD_URI, "tcapsrc cannot take %s from a URI", pszKey);
    }
    g_hash_table_unref(pQuery);
    return bSet;
}

gboolean SetUri(GstURIHandler* handler, const gchar* pszUri, GError** ppError) {
    GstTcapSrc* self = Self(handler);
    if (GST_STATE(self) > GST_STATE_READY) {
        g_set_error(ppError, GST_URI_ERROR, GST_URI_ERROR_BAD_STATE, "The URI can change only before the stream starts");
        return FALSE;
    }
    GstUri* uri = gst_uri_from_string(pszUri);
    const gchar* pszHost = uri ? gst_uri_get_host(uri) : nullptr;
    const gchar* pszPath = uri ? gst_uri_get_path(uri) : nullptr;
    const bool bLocal = !pszHost || !*pszHost || g_strcmp0(pszHost, "localhost") == 0;
    if (!uri || g_strcmp0(gst_uri_get_scheme(uri), kUriScheme) != 0 || !bLocal || !pszPath || pszPath[0] != '/') {
        g_set_error(ppError, GST_URI_ERROR, GST_URI_ERROR_BAD_URI,
                    "Not a tcap URI with the plug-in's absolute path (tcap:///path/to/plugin.so?input=0): %s", pszUri);
        if (uri) gst_uri_unref(uri);
        return FALSE;
    }
    g_object_set(self, "location", pszPath, nullptr);
    const bool bSet = SetQueryProperties(self, uri, ppError);
    gst_uri_unref(uri);
    return bSet;
}

void InitUriHandler(gpointer pInterface, gpointer) {
    auto* pHandler = static_cast<GstURIHandlerInterface*>(pInterface);
    pHandler->get_type = UriType;
    pHandler->get_protocols = UriProtocols;
    pHandler->get_uri = GetUri;
    pHandler->set_uri = SetUri;
}

}  // namespace

static void gst_tcap_src_class_init(GstTcapSrcClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    objectClass->finalize = Finalize;
    InstallProperties(objectClass);

    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(elementClass, "tcap capture plug-in source", "Source/Video",
                                          "Frames of any capture plug-in of the tcap host interface, loaded by path",
                                          "tcap developers");
    gst_element_class_add_static_pad_template(elementClass, &g_srcTemplate);

    GstBaseSrcClass* baseClass = GST_BASE_SRC_CLASS(klass);
    baseClass->start = Start;
    baseClass->stop = Stop;
    baseClass->fixate = Fixate;
    baseClass->set_caps = SetCaps;
    baseClass->decide_allocation = DecideAllocation;
    baseClass->unlock = Unlock;
    baseClass->unlock_stop = UnlockStop;
    baseClass->query = Query;
    baseClass->event = Event;
    GST_PUSH_SRC_CLASS(klass)->fill = Fill;

    GST_DEBUG_CATEGORY_INIT(tcap_src_debug, "tcapsrc", 0, "tcap capture plug-in source");
}

static void gst_tcap_src_init(GstTcapSrc* self) {
    self->pSettings = new Settings();
    self->pStream = new Stream();
    self->pIdentity = nullptr;
    self->clockId = nullptr;
    self->pReading = nullptr;
    self->bUnlocked = false;
    self->latency = 0;
    self->pPacketCaps = gst_caps_new_empty_simple(kPacketTimestampCaps);
    gst_base_src_set_live(GST_BASE_SRC(self), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}
