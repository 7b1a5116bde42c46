// tcapverify: the element shell. Frames pass through untouched; a copy of
// each goes to the judge on its own thread (judge_worker.h), which reports
// every frame's line in tcap-host verify's words and, at the end of the
// stream, the run's summary.
//
//   set_info             a judge for the negotiated size (a new size ends the
//                        run with its summary, and a new one begins)
//   transform_frame_ip   the frame's arrival time, and a copy to the judge
//                        or, while it is busy, a frame not checked
//   sink_event (EOS)     the judge's summary as a message, and an element
//                        error naming the fault (fail-on-fault)
#include "gsttcapverify.h"

#include <string.h>

#include <exception>
#include <memory>
#include <string>

#include "judge_worker.h"
#include "paint_log.h"

GST_DEBUG_CATEGORY_STATIC(tcap_verify_debug);
#define GST_CAT_DEFAULT tcap_verify_debug

namespace {

// These are the structure names of the element messages posted on the bus; an application tells a
// frame's line from the run's summary by them.
constexpr char kFrameMessage[] = "tcapverify-frame";
constexpr char kSummaryMessage[] = "tcapverify-summary";

// Settings, under the object lock: the application sets them while the
// streaming thread reads them.
struct Settings {
    // The defaults match the property specs in InstallProperties. All of these but bFailOnFault
    // are read only when SetInfo makes a judge, so a change reaches judging only at the next run.
    tcap_host::JudgeMode mode = tcap_host::JudgeMode::kAuto;
    double threshold = tcap_host::kDefaultThresholdDb;
    bool bPostMessages = false;
    bool bFailOnFault = true;
    std::string paintLog;
    guint nQueued = 2;
};

}  // namespace

// GObject allocates the instance zero-filled and runs no C++ constructors, so the settings and the
// ended faults live behind pointers made in gst_tcap_verify_init and freed in Finalize.
struct _GstTcapVerify {
    GstVideoFilter parent;
    Settings* pSettings;
    tcap_gst::JudgeWorker* pWorker;  // streaming thread only (and start/stop)
    int nWidth, nHeight;             // the size it judges
    bool bToldBehind;                // the first frame not checked was said
    std::string* pEndedFaults;       // faults of runs ended by a new size, for the end of the stream
};

// Property ids start after PROP_0 because GObject reserves id 0.
enum { PROP_0, PROP_MODE, PROP_THRESHOLD, PROP_POST_MESSAGES, PROP_FAIL_ON_FAULT, PROP_PAINT_LOG, PROP_QUEUE_FRAMES };

G_DEFINE_TYPE(GstTcapVerify, gst_tcap_verify, GST_TYPE_VIDEO_FILTER)

namespace {

// Both pads take only packed BGR at three bytes per pixel, which CopyRows and the judge's frame
// size rely on; equal caps on both sides let the base class pass buffers through.
GstStaticPadTemplate g_sinkTemplate = GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("BGR")));
GstStaticPadTemplate g_srcTemplate = GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(GST_VIDEO_CAPS_MAKE("BGR")));

GstTcapVerify* Self(gpointer p) { return GST_TCAP_VERIFY(p); }

// The enum is registered once, even when first calls race, through g_once_init_enter. Its values
// are JudgeMode's own, so the property accessors convert with a plain cast.
GType ModeType() {
    static GType type = 0;
    static const GEnumValue kModes[] = {
        {static_cast<gint>(tcap_host::JudgeMode::kAuto), "Byte-exact frames exactly, the others per plane", "auto"},
        {static_cast<gint>(tcap_host::JudgeMode::kExact), "Byte-exactness demanded (a lossless pipeline)", "exact"},
        {static_cast<gint>(tcap_host::JudgeMode::kLossy), "Every frame by PSNR per plane", "lossy"},
        {0, nullptr, nullptr},
    };
    if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("GstTcapVerifyMode", kModes));
    return type;
}

// The whole struct is copied under the lock, so a caller gets one consistent set of settings and
// keeps no reference into them once the lock is dropped.
Settings CopySettings(GstTcapVerify* self) {
    GST_OBJECT_LOCK(self);
    Settings settings = *self->pSettings;
    GST_OBJECT_UNLOCK(self);
    return settings;
}

void SetProperty(GObject* object, guint nId, const GValue* pValue, GParamSpec* pSpec) {
    GstTcapVerify* self = Self(object);
    GST_OBJECT_LOCK(self);
    Settings* s = self->pSettings;
    switch (nId) {
        case PROP_MODE: s->mode = static_cast<tcap_host::JudgeMode>(g_value_get_enum(pValue)); break;
        case PROP_THRESHOLD: s->threshold = g_value_get_double(pValue); break;
        case PROP_POST_MESSAGES: s->bPostMessages = g_value_get_boolean(pValue); break;
        case PROP_FAIL_ON_FAULT: s->bFailOnFault = g_value_get_boolean(pValue); break;
        // A null string is stored as empty, and GetProperty hands empty back as null, so unsetting
        // the paint log round-trips; to the judge, empty means no latency.
        case PROP_PAINT_LOG: s->paintLog = g_value_get_string(pValue) ? g_value_get_string(pValue) : ""; break;
        case PROP_QUEUE_FRAMES: s->nQueued = g_value_get_uint(pValue); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, nId, pSpec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

void GetProperty(GObject* object, guint nId, GValue* pValue, GParamSpec* pSpec) {
    const Settings s = CopySettings(Self(object));
    switch (nId) {
        case PROP_MODE: g_value_set_enum(pValue, static_cast<gint>(s.mode)); break;
        case PROP_THRESHOLD: g_value_set_double(pValue, s.threshold); break;
        case PROP_POST_MESSAGES: g_value_set_boolean(pValue, s.bPostMessages); break;
        case PROP_FAIL_ON_FAULT: g_value_set_boolean(pValue, s.bFailOnFault); break;
        case PROP_PAINT_LOG: g_value_set_string(pValue, s.paintLog.empty() ? nullptr : s.paintLog.c_str()); break;
        case PROP_QUEUE_FRAMES: g_value_set_uint(pValue, s.nQueued); break;
        default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, nId, pSpec); break;
    }
}

// ---- Messages -------------------------------------------------------------

void PostFrame(GstTcapVerify* self, const tcap_gst::FrameReport& r) {
    // This runs on the judge's thread through the reporter, not on the streaming thread;
    // gst_element_post_message may be called from any thread.
    GST_LOG_OBJECT(self, "%s", r.line.c_str());
    GstStructure* s = gst_structure_new(kFrameMessage, "frame", G_TYPE_UINT, r.nFrame, "line", G_TYPE_STRING, r.line.c_str(), "checked",
                                        G_TYPE_BOOLEAN, r.bChecked, nullptr);
    // The counter and latency fields appear only when known, so an application tests for them
    // instead of reading zeros.
    if (r.bCounter) gst_structure_set(s, "counter", G_TYPE_INT64, r.counter, nullptr);
    if (r.bLatency) gst_structure_set(s, "latency-ms", G_TYPE_DOUBLE, r.latencyMs, nullptr);
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    // Lines are joined by newlines with none trailing: {"a", "b"} gives "a\nb", and no lines give
    // an empty string.
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

void PostSummary(GstTcapVerify* self, const tcap_gst::RunSummary& r) {
    const std::string text = Joined(r.lines);
    GST_INFO_OBJECT(self, "%s", text.c_str());
    GstStructure* s = gst_structure_new(
        kSummaryMessage, "frames", G_TYPE_UINT, r.nFrames, "exact", G_TYPE_UINT, r.nExact, "above-threshold", G_TYPE_UINT, r.nAboveThreshold,
        "corrupted", G_TYPE_UINT, r.nCorrupted, "skipped", G_TYPE_UINT64, static_cast<guint64>(r.nSkipped), "repeated", G_TYPE_UINT,
        r.nRepeated, "out-of-order", G_TYPE_UINT, r.nOutOfOrder, "not-identified", G_TYPE_UINT, r.nNotIdentified, "not-checked", G_TYPE_UINT,
        r.nNotChecked, "cpu-ms-per-frame", G_TYPE_DOUBLE, r.cpuMsPerFrame, "passed", G_TYPE_BOOLEAN, r.bPassed, "summary", G_TYPE_STRING, text.c_str(), "latency-frames", G_TYPE_UINT,
        r.latency.nFrames, nullptr);
    // When no frame was timed, the latency figures are left out rather than posted as zeros;
    // latency-frames says how many frames were timed.
    if (r.latency.nFrames > 0) {
        gst_structure_set(s, "latency-median-ms", G_TYPE_DOUBLE, r.latency.medianMs, "latency-p99-ms", G_TYPE_DOUBLE, r.latency.p99Ms,
                          "latency-max-ms", G_TYPE_DOUBLE, r.latency.maxMs, "jitter-ms", G_TYPE_DOUBLE, r.latency.jitterMs, nullptr);
    }
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_element(GST_OBJECT(self), s));
}

// ---- The judge ------------------------------------------------------------

void EndJudge(GstTcapVerify* self) {
    // Deleting a worker whose thread still runs makes its destructor call Finish, which judges the
    // frames still queued before joining; the summary it returns is dropped.
    delete self->pWorker;
    self->pWorker = nullptr;
}

// The run's end: its summary as a message.
tcap_gst::RunSummary EndRun(GstTcapVerify* self) {
    // Finish comes first so that the summary is kept; the thread is joined by then, so the delete
    // in EndJudge does not wait again.
    tcap_gst::RunSummary summary = self->pWorker->Finish();
    EndJudge(self);
    PostSummary(self, summary);
    return summary;
}

// Called at each caps negotiation. Only a change of width or height ends the run, so settings
// changed in between reach judging only with a new size or a new stream.
gboolean SetInfo(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in, GstCaps*, GstVideoInfo*) {
    GstTcapVerify* self = Self(filter);
    const Settings settings = CopySettings(self);
    tcap_host::JudgeSettings judge;
    judge.nWidth = GST_VIDEO_INFO_WIDTH(in);
    judge.nHeight = GST_VIDEO_INFO_HEIGHT(in);
    judge.mode = settings.mode;
    judge.threshold = settings.threshold;
    if (self->pWorker && self->nWidth == judge.nWidth && self->nHeight == judge.nHeight) return TRUE;  // the run goes on
    // Frames of another size: the run so far is summed up (and a fault of
    // it kept for the end of the stream), and a new one begins.
    if (self->pWorker) {
        GST_INFO_OBJECT(self, "new size: the run so far ends, a new one begins at %dx%d", judge.nWidth, judge.nHeight);
        const tcap_gst::RunSummary ended = EndRun(self);
        // Each ended fault starts with "; ", so EndOfStream can append it after the last run's
        // fault and strip a leading separator.
        if (!ended.bPassed) *self->pEndedFaults += "; before frames of another size: " + ended.fault;
    }
    tcap_gst::JudgeWorker::Reporter reporter;
    // Without post-messages the reporter stays empty and nothing is reported. The raw self pointer
    // is used on the judge's thread, which Stop and Finalize end before self is freed.
    if (settings.bPostMessages) reporter = [self](const tcap_gst::FrameReport& r) { PostFrame(self, r); };
    try {
        // If this throws, pWorker stays null, EndRun having cleared any earlier one, and the
        // element error names the size that could not be judged.
        self->pWorker = new tcap_gst::JudgeWorker(judge, settings.nQueued, settings.paintLog, reporter);
    } catch (const std::exception& e) {  // no memory for the judge, or no thread for it
        GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("Cannot judge frames of %dx%d: %s", judge.nWidth, judge.nHeight, e.what()),
                          (nullptr));
        return FALSE;
    }
    self->nWidth = judge.nWidth;
    self->nHeight = judge.nHeight;
    // A new run warns again the first time judging falls behind.
    self->bToldBehind = false;
    return TRUE;
}

// The frame's rows packed, as the judge reads them.
void CopyRows(GstVideoFrame* frame, uint8_t* pOut) {
    // Only plane 0 is read, since BGR is packed. The stride may exceed the row, as with rows of
    // 1923 bytes at a stride of 1924, so rows are copied one by one into width * 3 * height bytes
    // with no padding.
    const auto* pIn = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
    const size_t nStride = static_cast<size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0));
    const size_t nRowBytes = static_cast<size_t>(GST_VIDEO_FRAME_WIDTH(frame)) * 3;
    for (size_t y = 0; y < static_cast<size_t>(GST_VIDEO_FRAME_HEIGHT(frame)); ++y) memcpy(pOut + y * nRowBytes, pIn + y * nStride, nRowBytes);
}

GstFlowReturn TransformFrame(GstVideoFilter* filter, GstVideoFrame* frame) {
    GstTcapVerify* self = Self(filter);
    // The arrival time is read before the copy, so the latency ends where the frame reaches this
    // element and does not include the time spent copying it.
    const int64_t arrivalUs = tcap_gst::WallClockMicroseconds();
    tcap_gst::JudgeWorker* pWorker = self->pWorker;
    if (!pWorker) return GST_FLOW_OK;  // after the end of the stream
    std::vector<uint8_t> copy = pWorker->Take();
    // No buffer means the queue is full or memory ran short. Skip counts the frame so the judge
    // places it as not checked in its order, and the warning is posted once per run.
    if (copy.empty()) {
        pWorker->Skip();
        if (!self->bToldBehind) {
            GST_ELEMENT_WARNING(self, STREAM, FAILED, ("Judging falls behind the frames: frames are passed on without being checked"),
                                ("the first at %" GST_TIME_FORMAT, GST_TIME_ARGS(GST_BUFFER_PTS(frame->buffer))));
        }
        self->bToldBehind = true;
        return GST_FLOW_OK;
    }
    CopyRows(frame, copy.data());
    // The vector is moved, so the worker owns the copy and puts it on its free list for reuse once
    // judged.
    pWorker->Give(std::move(copy), arrivalUs);
    return GST_FLOW_OK;
}

// The end of the stream: the run's summary, and its fault (and those of
// runs that a new size ended) as an error.
void EndOfStream(GstTcapVerify* self) {
    // There is no worker on EOS before any caps, or on a second EOS after the run already ended.
    if (!self->pWorker) return;
    const tcap_gst::RunSummary summary = EndRun(self);
    // The last run's fault first, then those of the runs before ("; ..." each).
    std::string faults = (summary.bPassed ? "" : summary.fault) + *self->pEndedFaults;
    // Cleared so that the faults of this stream do not reach the next one.
    self->pEndedFaults->clear();
    // When the last run passed, the text begins with an ended run's "; ". With one corrupted frame
    // before a size change it reads "; before frames of another size: 1 frame corrupted" and loses
    // its first two characters.
    if (faults.compare(0, 2, "; ") == 0) faults.erase(0, 2);
    // EndRun has already posted the summary message; only the error depends on fail-on-fault, and
    // it carries the summary lines as its debug text.
    if (!faults.empty() && CopySettings(self).bFailOnFault) {
        const std::string text = Joined(summary.lines);
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("tcapverify: %s", faults.c_str()), ("%s", text.c_str()));
    }
}

gboolean SinkEvent(GstBaseTransform* base, GstEvent* event) {
    // The summary and any error are posted before the parent class sends EOS downstream, so on the
    // bus they come ahead of the pipeline's own EOS message.
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) EndOfStream(Self(base));
    return GST_BASE_TRANSFORM_CLASS(gst_tcap_verify_parent_class)->sink_event(base, event);
}

gboolean Stop(GstBaseTransform* base) {
    // A stop without EOS drops the run: the worker is finished and deleted, but no summary is
    // posted.
    EndJudge(Self(base));
    Self(base)->pEndedFaults->clear();
    return TRUE;
}

void Finalize(GObject* object) {
    GstTcapVerify* self = Self(object);
    EndJudge(self);
    delete self->pSettings;
    delete self->pEndedFaults;
    G_OBJECT_CLASS(gst_tcap_verify_parent_class)->finalize(object);
}

void InstallProperties(GObjectClass* klass) {
    // MUTABLE_READY marks the properties as changeable in the READY state or below.
    const auto rw = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    g_object_class_install_property(
        klass, PROP_MODE,
        g_param_spec_enum("mode", "Mode", "How frames are judged, as tcap-host verify judges them (--exact, --lossy, or neither)", ModeType(),
                          static_cast<gint>(tcap_host::JudgeMode::kAuto), rw));
    g_object_class_install_property(
        klass, PROP_THRESHOLD,
        g_param_spec_double("threshold", "Threshold", "The PSNR (dB) a frame judged per plane needs on its lowest plane", 0.01, 1000,
                            tcap_host::kDefaultThresholdDb, rw));
    g_object_class_install_property(
        klass, PROP_POST_MESSAGES,
        g_param_spec_boolean("post-messages", "Post messages",
                             "An element message (tcapverify-frame) per frame: its line, counter and latency", FALSE, rw));
    g_object_class_install_property(
        klass, PROP_FAIL_ON_FAULT,
        g_param_spec_boolean("fail-on-fault", "Fail on fault",
                             "A fault found by the end of the stream is an element error that names it; false: only the summary says it",
                             TRUE, rw));
    g_object_class_install_property(
        klass, PROP_PAINT_LOG,
        g_param_spec_string("paint-log", "Paint log",
                            "tcapsrc's paint log (its paint-log property), read as it grows: each frame's latency is its arrival "
                            "time here minus its paint time there",
                            nullptr, rw));
    g_object_class_install_property(
        klass, PROP_QUEUE_FRAMES,
        g_param_spec_uint("queue-frames", "Queue frames",
                          "Copies of frames that may wait while one is judged; a frame that finds them all taken passes on "
                          "unchecked (counted as not checked, never as a fault), so that the pipeline never waits",
                          1, 64, 2, rw));
}

}  // namespace

static void gst_tcap_verify_class_init(GstTcapVerifyClass* klass) {
    GObjectClass* objectClass = G_OBJECT_CLASS(klass);
    objectClass->set_property = SetProperty;
    objectClass->get_property = GetProperty;
    objectClass->finalize = Finalize;
    InstallProperties(objectClass);

    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    gst_element_class_set_static_metadata(elementClass, "tcap frame verifier", "Filter/Analyzer/Video",
                                          "Checks tcap's frames where they pass, by tcap-host verify's judgement, and their latency",
                                          "tcap developers");
    gst_element_class_add_static_pad_template(elementClass, &g_sinkTemplate);
    gst_element_class_add_static_pad_template(elementClass, &g_srcTemplate);

    GstBaseTransformClass* transformClass = GST_BASE_TRANSFORM_CLASS(klass);
    // With the same caps in and out, GstBaseTransform passes each buffer on without copying it.
    transformClass->passthrough_on_same_caps = TRUE;
    transformClass->sink_event = SinkEvent;
    transformClass->stop = Stop;

    GstVideoFilterClass* filterClass = GST_VIDEO_FILTER_CLASS(klass);
    filterClass->set_info = SetInfo;
    // In passthrough, GstVideoFilter still calls transform_frame_ip, with the frame mapped for
    // reading only, and TransformFrame only reads it.
    filterClass->transform_frame_ip = TransformFrame;

    GST_DEBUG_CATEGORY_INIT(tcap_verify_debug, "tcapverify", 0, "tcap frame verifier");
    // Marking the enum as plugin API lets documentation tools list it with the element.
    gst_type_mark_as_plugin_api(ModeType(), static_cast<GstPluginAPIFlags>(0));
}

static void gst_tcap_verify_init(GstTcapVerify* self) {
    self->pSettings = new Settings();
    self->pWorker = nullptr;
    self->nWidth = self->nHeight = 0;
    self->bToldBehind = false;
    self->pEndedFaults = new std::string();
    gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
}
