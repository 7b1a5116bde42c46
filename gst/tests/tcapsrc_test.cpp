// tcapsrc under GstHarness with a GstTestClock, as GStreamer's own element
// tests drive a source: every live frame waits on the clock for its slot, and
// the test lets it through at a chosen time, so pacing, timestamps, offsets,
// drops and renegotiation are checked without waiting on the wall clock.
//
// Environment: TCAP_PLUGIN, the plug-in to load; GST_PLUGIN_PATH, the folder
// of libgsttcap.so; TCAP_FAKES, the folder of the stand-in plug-ins.
#include <gst/check/gstharness.h>
#include <gst/video/video.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include <memory>
#include <string>
#include <vector>

namespace {

std::string Env(const char* pszName) {
    const char* psz = getenv(pszName);
    return psz ? psz : "";
}

std::string Plugin() { return Env("TCAP_PLUGIN"); }

std::string Caps(int nWidth, int nHeight, const std::string& rate) {
    return "video/x-raw,format=BGR,width=" + std::to_string(nWidth) + ",height=" + std::to_string(nHeight) +
           ",framerate=" + rate + ",pixel-aspect-ratio=1/1";
}

// A harness around one tcapsrc with these properties (gst-launch syntax)
// and these caps at its end, its messages kept on a bus of its own.
struct Source {
    GstHarness* h = nullptr;
    GstBus* bus = nullptr;

    bool bLive = true;

    Source(const std::string& properties, const std::string& caps) {
        bLive = properties.find("is-live=false") == std::string::npos;
        const std::string line = "tcapsrc location=" + Plugin() + " " + properties;
        GError* pError = nullptr;
        GstElement* element = gst_parse_launch(line.c_str(), &pError);
        EXPECT_TRUE(element) << line << ": " << (pError ? pError->message : "");
        g_clear_error(&pError);
        h = gst_harness_new_with_element(element, nullptr, "src");
        gst_object_unref(element);
        bus = gst_bus_new();
        gst_element_set_bus(h->element, bus);
        gst_harness_set_sink_caps_str(h, caps.c_str());
        gst_harness_set_blocking_push_mode(h);
    }
    ~Source() {
        gst_harness_teardown(h);
        gst_object_unref(bus);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // The next message of this type on the element's bus, or null.
    GstMessage* Message(GstMessageType type) { return gst_bus_pop_filtered(bus, type); }

    // The next frame. A live source's waits on the clock for its slot and
    // is let through; downstream then gives the push back at clock time
    // `returnAt` (never before the slot), when the source goes on to the
    // frame after. Blocking push mode: the source goes on only then.
    GstBuffer* Next(GstClockTime returnAt = 0) {
        if (!bLive) return gst_harness_pull(h);
        Release();
        SetTime(returnAt);
        return gst_harness_pull(h);
    }

    // The same, downstream taking `hold` from the frame's release.
    GstBuffer* NextHeld(GstClockTime hold) {
        SetTime(Release() + hold);
        return gst_harness_pull(h);
    }

    // Lets the source's wait for its slot end; the clock's time then.
    GstClockTime Release() {
        GstTestClock* clock = gst_harness_get_testclock(h);
        GList* pIds = nullptr;
        // A source that does not wait is a fault, which the test reports rather than hang on.
        const bool bWaits = gst_test_clock_timed_wait_for_multiple_pending_ids(clock, 1, 5000, &pIds);
        EXPECT_TRUE(bWaits) << "the source did not wait on the clock";
        if (bWaits) {
            SetTime(gst_clock_id_get_time(pIds->data));
            gst_test_clock_process_id(clock, pIds->data);  // takes the ID
            g_list_free_full(pIds->next, gst_clock_id_unref);
            g_list_free_1(pIds);
        }
        gst_object_unref(clock);
        return Now();
    }

    GstClockTime Now() {
        GstTestClock* clock = gst_harness_get_testclock(h);
        const GstClockTime now = gst_clock_get_time(GST_CLOCK(clock));
        gst_object_unref(clock);
        return now;
    }

    // The test clock never goes back.
    void SetTime(GstClockTime time) {
        GstTestClock* clock = gst_harness_get_testclock(h);
        gst_test_clock_set_time(clock, MAX(time, gst_clock_get_time(GST_CLOCK(clock))));
        gst_object_unref(clock);
    }
};

struct Frame {
    int nWidth = 0;
    int nHeight = 0;
    guint8 bgr[3] = {};  // pixel (0, 0)
    guint8 lastBgr[3] = {};
};

// The size (from the caps the pad carries) and the first and last pixels.
Frame Look(GstHarness* h, GstBuffer* buffer) {
    Frame look;
    GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
    GstVideoInfo info;
    EXPECT_TRUE(caps && gst_video_info_from_caps(&info, caps));
    if (caps) gst_caps_unref(caps);
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return look;
    look.nWidth = GST_VIDEO_FRAME_WIDTH(&frame);
    look.nHeight = GST_VIDEO_FRAME_HEIGHT(&frame);
    const auto* pData = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const size_t nLast = static_cast<size_t>(look.nHeight - 1) * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0) +
                         static_cast<size_t>(look.nWidth - 1) * 3;
    for (int i = 0; i < 3; ++i) {
        look.bgr[i] = pData[i];
        look.lastBgr[i] = pData[nLast + i];
    }
    gst_video_frame_unmap(&frame);
    return look;
}

GstClockTime Period(int nRateN, int nRateD) { return gst_util_uint64_scale(GST_SECOND, nRateD, nRateN); }

std::vector<std::string> Children();

// ---- One session per element -----------------------------------------------

struct Element {
    const char* pszInput;
    int nWidth;
    int nHeight;
    guint8 bgr[3];
};

// Elements over one library, all started before any reads: each has its own
// session, so each delivers its own input at its own size.
void ExpectOwnSessions(const std::vector<Element>& elements, const std::string& options) {
    std::vector<std::unique_ptr<Source>> sources;
    for (const Element& e : elements) {
        sources.emplace_back(new Source(std::string("input=") + e.pszInput + " num-buffers=2 " + options,
                                        Caps(e.nWidth, e.nHeight, "30/1")));
        gst_harness_play(sources.back()->h);
    }
    for (int nRound = 0; nRound < 2; ++nRound) {
        for (size_t i = 0; i < elements.size(); ++i) {
            const Element& e = elements[i];
            GstBuffer* buffer = sources[i]->Next();
            ASSERT_TRUE(buffer) << e.pszInput;
            const Frame look = Look(sources[i]->h, buffer);
            gst_buffer_unref(buffer);
            SCOPED_TRACE(std::string(e.pszInput) + " " + std::to_string(e.nWidth) + "x" + std::to_string(e.nHeight));
            EXPECT_EQ(look.nWidth, e.nWidth);
            EXPECT_EQ(look.nHeight, e.nHeight);
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(look.bgr[c], e.bgr[c]) << "channel " << c;
                EXPECT_EQ(look.lastBgr[c], e.bgr[c]) << "channel " << c;
            }
        }
    }
    for (auto& source : sources) {
        GstMessage* error = source->Message(GST_MESSAGE_ERROR);
        EXPECT_FALSE(error);
        if (error) gst_message_unref(error);
    }
}

TEST(TcapSrc, EachElementHasItsOwnSession) {
    const Element red320 = {"red", 320, 240, {0, 0, 255}};
    const Element green160 = {"green", 160, 120, {0, 255, 0}};
    const Element green320 = {"green", 320, 240, {0, 255, 0}};
    const Element blue64 = {"blue", 64, 48, {255, 0, 0}};
    const Element red160 = {"red", 160, 120, {0, 0, 255}};
    const std::vector<std::vector<Element>> cases = {
        {red320, green160},          // the larger first
        {green160, red320},          // the smaller first
        {red320, green320},          // one size, two inputs
        {red160, green320, blue64},  // three
    };
    for (const auto& elements : cases) {
        ExpectOwnSessions(elements, "is-live=false");
        ExpectOwnSessions(elements, "is-live=true");
    }
}

// More elements on one library than the process has link-map namespaces:
// those that find none left run the plug-in in a tcap-host child, and every
// one still delivers its own input and size.
TEST(TcapSrc, ElementsBeyondTheNamespacesRunInChildren) {
    std::vector<Element> elements;
    for (int i = 0; i < 20; ++i) {
        elements.push_back(i % 2 ? Element{"red", 8 + i, 8, {0, 0, 255}} : Element{"blue", 8, 8 + i, {255, 0, 0}});
    }
    ExpectOwnSessions(elements, "is-live=false");
}

// The copy of the library that a second element loads apart is unloaded with
// it: started and stopped more times than there are namespaces, the second
// element still runs in this process, not in a child.
TEST(TcapSrc, CopiesApartAreReleasedAtStop) {
    for (int nCycle = 0; nCycle < 24; ++nCycle) {
        Source first("is-live=false input=red", Caps(16, 8, "30/1"));
        Source second("is-live=false input=blue", Caps(8, 16, "30/1"));
        gst_harness_play(first.h);
        gst_harness_play(second.h);
        for (Source* source : {&first, &second}) {
            GstBuffer* buffer = source->Next();
            ASSERT_TRUE(buffer) << "cycle " << nCycle;
            gst_buffer_unref(buffer);
        }
        ASSERT_TRUE(Children().empty()) << "cycle " << nCycle;
    }
}

// ---- Live pacing on a grid -------------------------------------------------

// Frames let through `late` after their slot's time, as a synchronised sink
// without a queue takes them (it holds each buffer until its running time
// plus the pipeline's latency): every slot is delivered, on the grid.
TEST(TcapSrc, LivePacingKeepsEverySlotWhenDownstreamHoldsFrames) {
    struct Case {
        int nRateN;
        GstClockTime late;
    };
    const Case cases[] = {{30, 0}, {50, 20 * GST_MSECOND}, {60, 20 * GST_MSECOND}, {120, 20 * GST_MSECOND}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nRateN) + "/1, " + std::to_string(c.late / GST_MSECOND) + " ms late");
        Source source("is-live=true", Caps(64, 48, std::to_string(c.nRateN) + "/1"));
        gst_harness_play(source.h);
        const GstClockTime start = source.Now();  // the grid's origin: the first frame is read at once
        GstClockTime first = 0;
        for (guint64 n = 0; n < 40; ++n) {
            GstBuffer* buffer = source.Next(start + gst_util_uint64_scale(n + 1, GST_SECOND, c.nRateN) + c.late);
            if (n == 0) first = GST_BUFFER_PTS(buffer);
            EXPECT_EQ(GST_BUFFER_PTS(buffer), first + gst_util_uint64_scale(n, GST_SECOND, c.nRateN)) << "frame " << n;
            EXPECT_EQ(GST_BUFFER_OFFSET(buffer), n);
            EXPECT_EQ(GST_BUFFER_OFFSET_END(buffer), n + 1);
            if (n > 0) {
                EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT)) << "frame " << n;
            }
            gst_buffer_unref(buffer);
        }
        EXPECT_FALSE(source.Message(GST_MESSAGE_QOS));
    }
}

// The sum of the frames that QoS messages report lost (and that each message
// is a live source's, with the lost time in its duration).
guint64 LostByQos(Source* source, GstClockTime period) {
    guint64 nLost = 0;
    while (GstMessage* message = source->Message(GST_MESSAGE_QOS)) {
        gboolean bLive = FALSE;
        guint64 runningTime = 0, streamTime = 0, timestamp = 0, duration = 0;
        gst_message_parse_qos(message, &bLive, &runningTime, &streamTime, &timestamp, &duration);
        EXPECT_TRUE(bLive);
        GstFormat format = GST_FORMAT_UNDEFINED;
        guint64 nProcessed = 0, nDropped = 0;
        gst_message_parse_qos_stats(message, &format, &nProcessed, &nDropped);
        EXPECT_EQ(format, GST_FORMAT_BUFFERS);
        nLost += (duration + period / 2) / period;  // whole slots, each a period to within a nanosecond
        gst_message_unref(message);
    }
    return nLost;
}

// A downstream that takes 1.5 frame periods a frame: the source falls
// behind, skips whole slots, and says so; what it delivers stays on the grid.
TEST(TcapSrc, SlowDownstreamLosesWholeSlotsOnTheGridAndReportsThem) {
    const int nRate = 30;
    const GstClockTime period = Period(nRate, 1);
    Source source("is-live=true", Caps(64, 48, "30/1"));
    gst_harness_play(source.h);
    GstClockTime first = 0;
    guint64 nPrevious = 0, nGaps = 0, nDelivered = 0;
    for (int i = 0; i < 60; ++i) {
        GstBuffer* buffer = source.NextHeld(period * 3 / 2);
        if (i == 0) first = GST_BUFFER_PTS(buffer);
        const guint64 nOffset = GST_BUFFER_OFFSET(buffer);
        SCOPED_TRACE("buffer " + std::to_string(i) + ", offset " + std::to_string(nOffset));
        EXPECT_EQ(GST_BUFFER_PTS(buffer), first + gst_util_uint64_scale(nOffset, GST_SECOND, nRate));
        EXPECT_EQ(GST_BUFFER_DTS(buffer), GST_BUFFER_PTS(buffer));
        EXPECT_EQ(GST_BUFFER_OFFSET_END(buffer), nOffset + 1);
        if (i > 0) {
            EXPECT_GT(nOffset, nPrevious);
            EXPECT_EQ(GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DISCONT), nOffset != nPrevious + 1);
            nGaps += nOffset - nPrevious - 1;
        }
        nPrevious = nOffset;
        ++nDelivered;
        gst_buffer_unref(buffer);
    }
    EXPECT_GT(nGaps, 0u);
    EXPECT_EQ(nDelivered + nGaps, nPrevious + 1);
    EXPECT_EQ(LostByQos(&source, period), nGaps);
}

// ---- Renegotiation ---------------------------------------------------------

// The rate changes after `nBefore` frames: running time goes on from the end
// of the last frame at the old rate, in steps of the new period.
TEST(TcapSrc, RunningTimeContinuesAcrossRateChanges) {
    struct Case {
        bool bLive;
        int nFrom;
        int nTo;
    };
    const Case cases[] = {{false, 30, 60}, {false, 60, 10}, {true, 30, 60}, {true, 60, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bLive ? "live " : "not live ") + std::to_string(c.nFrom) + " to " +
                     std::to_string(c.nTo));
        Source source(c.bLive ? "is-live=true" : "is-live=false", Caps(32, 24, std::to_string(c.nFrom) + "/1"));
        gst_harness_play(source.h);
        GstClockTime end = GST_CLOCK_TIME_NONE;
        guint64 nOffset = 0;
        bool bChanged = false;
        for (int i = 0; i < 12; ++i) {
            if (i == 6) {
                gst_harness_set_sink_caps_str(source.h, Caps(32, 24, std::to_string(c.nTo) + "/1").c_str());
                gst_harness_push_upstream_event(source.h, gst_event_new_reconfigure());
            }
            GstBuffer* buffer = source.Next();
            ASSERT_TRUE(buffer);
            if (GST_CLOCK_TIME_IS_VALID(end)) {
                EXPECT_EQ(GST_BUFFER_PTS(buffer), end) << "buffer " << i;
            }
            EXPECT_EQ(GST_BUFFER_OFFSET(buffer), nOffset++) << "buffer " << i;
            bChanged = bChanged || GST_BUFFER_DURATION(buffer) == Period(c.nTo, 1);
            end = GST_BUFFER_PTS(buffer) + GST_BUFFER_DURATION(buffer);
            gst_buffer_unref(buffer);
        }
        EXPECT_TRUE(bChanged);
    }
}

// ---- Caps at the edges -----------------------------------------------------

// The frame rates the element offers are the ones its timestamps hold:
// at both ends of the range, three frames a period apart from 0.
TEST(TcapSrc, FrameRatesAtTheEndsOfTheRangeGiveTrueTimes) {
    struct Case {
        const char* pszRate;
        GstClockTime period;
    };
    const Case cases[] = {{"1/3600", 3600 * GST_SECOND}, {"100000/1", 10 * GST_USECOND}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszRate);
        Source source("is-live=false num-buffers=3", Caps(8, 8, c.pszRate));
        gst_harness_play(source.h);
        for (guint64 n = 0; n < 3; ++n) {
            GstBuffer* buffer = source.Next();
            ASSERT_TRUE(buffer);
            EXPECT_EQ(GST_BUFFER_PTS(buffer), n * c.period);
            EXPECT_EQ(GST_BUFFER_DURATION(buffer), c.period);
            gst_buffer_unref(buffer);
        }
    }
}

// Caps the element cannot take are refused with a message that says why.
TEST(TcapSrc, RefusedCapsAreToldWhy) {
    struct Case {
        const char* pszCaps;
        const char* pszSaid;
    };
    const Case cases[] = {
        {"video/x-raw,format=BGR,width=65536,height=65536,framerate=30/1",
         "Frames of 65536x65536 are too large for a GStreamer video buffer"},
        {"video/x-raw,format=BGR,width=64,height=48,framerate=2147483647/1", "not-negotiated"},
        {"video/x-raw,format=BGR,width=64,height=48,framerate=1/2147483647", "not-negotiated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszCaps);
        Source source("is-live=false num-buffers=1", c.pszCaps);
        gst_harness_play(source.h);
        GstMessage* message = gst_bus_timed_pop_filtered(source.bus, 10 * GST_SECOND, GST_MESSAGE_ERROR);
        ASSERT_TRUE(message);
        GError* pError = nullptr;
        gchar* pszDebug = nullptr;
        gst_message_parse_error(message, &pError, &pszDebug);
        const std::string text = std::string(pError->message) + " " + (pszDebug ? pszDebug : "");
        EXPECT_NE(text.find(c.pszSaid), std::string::npos) << text;
        g_clear_error(&pError);
        g_free(pszDebug);
        gst_message_unref(message);
    }
}

// ---- The URI handler -------------------------------------------------------

// A tcap URI makes a tcapsrc with the plug-in's path and the query's
// properties, and the element gives its URI back; other URIs are refused.
TEST(TcapSrc, TakesTcapUris) {
    const std::string uri = "tcap://" + Plugin() + "?input=green&is-live=false&num-buffers=7";
    GError* pError = nullptr;
    GstElement* element = gst_element_make_from_uri(GST_URI_SRC, uri.c_str(), nullptr, &pError);
    ASSERT_TRUE(element) << (pError ? pError->message : "");
    gchar* pszLocation = nullptr;
    gchar* pszInput = nullptr;
    gboolean bLive = TRUE;
    gint nBuffers = 0;
    g_object_get(element, "location", &pszLocation, "input", &pszInput, "is-live", &bLive, "num-buffers", &nBuffers,
                 nullptr);
    EXPECT_STREQ(pszLocation, Plugin().c_str());
    EXPECT_STREQ(pszInput, "green");
    EXPECT_FALSE(bLive);
    EXPECT_EQ(nBuffers, 7);
    gchar* pszUri = gst_uri_handler_get_uri(GST_URI_HANDLER(element));
    EXPECT_EQ(std::string(pszUri ? pszUri : ""), "tcap://" + Plugin() + "?input=green");
    for (const std::string& bad : {std::string("tcap://relative/libtcap.so"), "tcap://" + Plugin() + "?colour=red",
                                   "tcap://" + Plugin() + "?is-live=perhaps", "file://" + Plugin()}) {
        EXPECT_FALSE(gst_uri_handler_set_uri(GST_URI_HANDLER(element), bad.c_str(), nullptr)) << bad;
    }
    g_free(pszUri);
    g_free(pszInput);
    g_free(pszLocation);
    gst_object_unref(element);
}

// ---- The child process -----------------------------------------------------

// The pids of this process's children (of every thread).
std::vector<std::string> Children() {
    std::vector<std::string> pids;
    DIR* pTasks = opendir("/proc/self/task");
    while (const dirent* pTask = pTasks ? readdir(pTasks) : nullptr) {
        if (pTask->d_name[0] == '.') continue;
        std::ifstream children(std::string("/proc/self/task/") + pTask->d_name + "/children");
        for (std::string pid; children >> pid;) pids.push_back(pid);
    }
    if (pTasks) closedir(pTasks);
    return pids;
}

std::string Target(const std::string& link) {
    char target[256] = {};
    const ssize_t nLength = readlink(link.c_str(), target, sizeof target - 1);
    return nLength > 0 ? std::string(target, static_cast<size_t>(nLength)) : "";
}

// What the process's descriptors lead to (the files, sockets and pipes).
std::set<std::string> Descriptors(const std::string& pid) {
    std::set<std::string> targets;
    const std::string folder = "/proc/" + pid + "/fd";
    DIR* pFds = opendir(folder.c_str());
    while (const dirent* pFd = pFds ? readdir(pFds) : nullptr) {
        if (pFd->d_name[0] != '.') targets.insert(Target(folder + "/" + pFd->d_name));
    }
    if (pFds) closedir(pFds);
    return targets;
}

// A descriptor this process leaves open across exec (as an application's
// output file may be) does not reach the child: it has its socket and this
// process's standard error (where tcap-host stream sends its standard
// output too).
TEST(TcapSrc, ChildHasOnlyItsSocketAndStandardError) {
    const int fdLeaked = open("/dev/null", O_RDONLY);  // NOLINT(android-cloexec-open): open across exec on purpose
    ASSERT_GE(fdLeaked, 0);
    Source source("isolate=true is-live=false num-buffers=2", Caps(32, 24, "30/1"));
    gst_harness_play(source.h);
    GstBuffer* buffer = source.Next();
    ASSERT_TRUE(buffer);
    gst_buffer_unref(buffer);
    const std::vector<std::string> children = Children();
    ASSERT_EQ(children.size(), 1u);
    const std::set<std::string> expected = {Target("/proc/" + children[0] + "/fd/0"), Target("/proc/self/fd/2")};
    EXPECT_EQ(Descriptors(children[0]), expected);
    close(fdLeaked);
}

// The text of the element's error, waiting for it up to ten seconds.
std::string ErrorText(Source* source) {
    GstMessage* message = gst_bus_timed_pop_filtered(source->bus, 10 * GST_SECOND, GST_MESSAGE_ERROR);
    if (!message) return "(no error)";
    GError* pError = nullptr;
    gst_message_parse_error(message, &pError, nullptr);
    std::string text = pError ? pError->message : "";
    g_clear_error(&pError);
    gst_message_unref(message);
    return text;
}

// How a child's end is told: with its signal or exit status and when it
// ended, whatever this process does with SIGCHLD; when the system reaped it,
// that its end is unknown, not that it was killed.
TEST(TcapSrc, ChildsEndIsToldAsItIsKnown) {
    struct Case {
        const char* pszOptions;
        bool bIgnoreSigchld;
        int nFrames;  // pulled before the end
        const char* pszSaid;
        const char* pszNotSaid;
    };
    const std::string fakes = Env("TCAP_FAKES");
    const std::string crashes = "location=" + fakes + "/libtcap_fake_read_crashes.so";
    const Case cases[] = {
        {crashes.c_str(), false, 2, "died of SIGSEGV", "killed"},
        {crashes.c_str(), true, 2, "how is unknown", "killed"},
        {"tcap-host=/bin/true", false, 0, "exit status 0 before it sent the plug-in's identity", "middle of the stream"},
        {"tcap-host=/bin/true", true, 0, "ended before it sent the plug-in's identity; how is unknown", "killed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pszOptions) + (c.bIgnoreSigchld ? ", SIGCHLD ignored" : ""));
        struct sigaction old = {};
        struct sigaction ignore = {};
        ignore.sa_handler = c.bIgnoreSigchld ? SIG_IGN : SIG_DFL;
        sigaction(SIGCHLD, &ignore, &old);
        {
            Source source(std::string("isolate=true is-live=false ") + c.pszOptions, Caps(32, 24, "30/1"));
            gst_element_set_state(source.h->element, GST_STATE_PLAYING);
            for (int i = 0; i < c.nFrames; ++i) gst_buffer_unref(gst_harness_pull(source.h));
            const std::string text = ErrorText(&source);
            EXPECT_NE(text.find(c.pszSaid), std::string::npos) << text;
            EXPECT_EQ(text.find(c.pszNotSaid), std::string::npos) << text;
        }
        sigaction(SIGCHLD, &old, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
