// tcapverify under GstHarness: frames of the plug-in's own painter pushed
// in a chosen order, the element's messages and errors read from its bus.
// With queue-frames at the number of frames pushed every frame is judged,
// so the verdicts do not depend on how fast the judge runs.
//
// Environment: GST_PLUGIN_PATH, the folder of libgsttcap.so; TCAP_HOST, the
// tcap-host whose verify must say the same words.
#include <gst/check/gstharness.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "verify/painter.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;

// The tick count tcap paints counter d at, at 30 frames/s from 5 s.
int32_t TicksOf(int32_t d) { return 5000 + d * 100 / 3; }

std::string Caps(int nWidth, int nHeight) {
    return "video/x-raw,format=BGR,width=" + std::to_string(nWidth) + ",height=" + std::to_string(nHeight) + ",framerate=30/1";
}

// What the element posted: its element messages by name, its errors' and
// warnings' texts.
struct Posted {
    std::vector<GstStructure*> frames, summaries;
    std::vector<std::string> errors, warnings;

    explicit Posted(GstBus* bus) {
        while (GstMessage* m = gst_bus_pop(bus)) {
            const GstStructure* s = gst_message_get_structure(m);
            GError* pError = nullptr;
            if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ELEMENT) {
                (gst_structure_has_name(s, "tcapverify-frame") ? frames : summaries).push_back(gst_structure_copy(s));
            } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
                gst_message_parse_error(m, &pError, nullptr);
                errors.push_back(pError->message);
            } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING) {
                gst_message_parse_warning(m, &pError, nullptr);
                warnings.push_back(pError->message);
            }
            if (pError) g_error_free(pError);
            gst_message_unref(m);
        }
    }
    ~Posted() {
        for (GstStructure* s : frames) gst_structure_free(s);
        for (GstStructure* s : summaries) gst_structure_free(s);
    }
    Posted(const Posted&) = delete;
    Posted& operator=(const Posted&) = delete;
};

struct Verifier {
    GstHarness* h = nullptr;
    GstBus* bus = nullptr;
    tcap_host::Painter painter{kWidth, kHeight};

    explicit Verifier(const std::string& properties, int nWidth = kWidth, int nHeight = kHeight) : painter(nWidth, nHeight) {
        h = gst_harness_new_parse(("tcapverify " + properties).c_str());
        bus = gst_bus_new();
        gst_element_set_bus(h->element, bus);
        gst_harness_set_src_caps_str(h, Caps(nWidth, nHeight).c_str());
    }
    ~Verifier() {
        gst_harness_teardown(h);
        gst_object_unref(bus);
    }
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

    // Pushes the painting of counter d, with one byte changed if asked;
    // the buffer comes out the other side untouched.
    void Push(int32_t d, bool bDamaged = false) {
        std::vector<uint8_t> frame = painter.Frame(d, TicksOf(d));
        if (bDamaged) frame[frame.size() / 2] ^= 0x40;
        GstBuffer* buffer = gst_buffer_new_memdup(frame.data(), frame.size());
        ASSERT_EQ(gst_harness_push(h, buffer), GST_FLOW_OK);
        GstBuffer* out = gst_harness_pull(h);
        ASSERT_TRUE(out);
        EXPECT_EQ(gst_buffer_memcmp(out, 0, frame.data(), frame.size()), 0) << "the frame passed on changed";
        gst_buffer_unref(out);
    }
    void End() { gst_harness_push_event(h, gst_event_new_eos()); }
};

guint Field(const GstStructure* s, const char* pszName) {
    guint n = 0;
    EXPECT_TRUE(gst_structure_get_uint(s, pszName, &n)) << pszName;
    return n;
}

// ---- The sequence and the summary -----------------------------------------

struct SequenceCase {
    const char* pszName;
    std::vector<int32_t> counters;  // pushed in this order; negative: that counter, one byte changed
    guint nExact, nCorrupted, nRepeated, nOutOfOrder;
    guint64 nSkipped;
    const char* pszError;  // what the error names, "" for no error
};

const SequenceCase kSequenceCases[] = {
    {"clean", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 10, 0, 0, 0, 0, ""},
    {"two dropped", {1, 2, 3, 4, 6, 7, 8, 10, 11, 12}, 10, 0, 0, 0, 2, "counters skipped: 5, 9 (2 in all)"},
    {"one repeated", {1, 2, 3, 4, 5, 5, 6, 7, 8, 9}, 10, 0, 1, 0, 0, "1 counter repeated"},
    {"two exchanged", {1, 2, 3, 4, 6, 5, 7, 8, 9, 10}, 10, 0, 0, 1, 0, "1 counter out of order"},
    {"one corrupted", {1, 2, 3, 4, -5, 6, 7, 8, 9, 10}, 9, 1, 0, 0, 0, "1 frame corrupted"},
};

class Sequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(Sequence, SummaryCountsAndTheErrorNamesTheFault) {
    const SequenceCase& c = GetParam();
    Verifier v("mode=exact queue-frames=64");
    for (const int32_t d : c.counters) v.Push(abs(d), d < 0);
    v.End();
    const Posted posted(v.bus);
    ASSERT_EQ(posted.summaries.size(), 1u);
    const GstStructure* s = posted.summaries[0];
    EXPECT_EQ(Field(s, "frames"), c.counters.size());
    EXPECT_EQ(Field(s, "exact"), c.nExact);
    EXPECT_EQ(Field(s, "corrupted"), c.nCorrupted);
    EXPECT_EQ(Field(s, "repeated"), c.nRepeated);
    EXPECT_EQ(Field(s, "out-of-order"), c.nOutOfOrder);
    EXPECT_EQ(Field(s, "not-checked"), 0u);
    guint64 nSkipped = 0;
    EXPECT_TRUE(gst_structure_get_uint64(s, "skipped", &nSkipped));
    EXPECT_EQ(nSkipped, c.nSkipped);
    if (*c.pszError) {
        ASSERT_EQ(posted.errors.size(), 1u);
        EXPECT_NE(posted.errors[0].find(c.pszError), std::string::npos) << posted.errors[0];
    } else {
        EXPECT_TRUE(posted.errors.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(TcapVerify, Sequence, testing::ValuesIn(kSequenceCases),
                         [](const testing::TestParamInfo<SequenceCase>& info) {
                             std::string name = info.param.pszName;
                             for (char& c : name) c = isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(TcapVerify, FailOnFaultFalseOnlyReports) {
    Verifier v("mode=exact fail-on-fault=false queue-frames=64");
    for (const int32_t d : {1, 2, 3, 5, 6, 7}) v.Push(d);
    v.End();
    const Posted posted(v.bus);
    ASSERT_EQ(posted.summaries.size(), 1u);
    gboolean bPassed = TRUE;
    EXPECT_TRUE(gst_structure_get_boolean(posted.summaries[0], "passed", &bPassed));
    EXPECT_FALSE(bPassed);
    EXPECT_TRUE(posted.errors.empty());
}

// New caps of the same size (another frame rate) go on with the run; a
// new size starts another.
TEST(TcapVerify, NewCapsOfTheSameSizeKeepTheRun) {
    Verifier v("queue-frames=64");
    for (const int32_t d : {1, 2, 3}) v.Push(d);
    gst_harness_set_src_caps_str(v.h, "video/x-raw,format=BGR,width=160,height=120,framerate=60/1");
    for (const int32_t d : {4, 5, 6}) v.Push(d);
    v.End();
    const Posted posted(v.bus);
    ASSERT_EQ(posted.summaries.size(), 1u);
    EXPECT_EQ(Field(posted.summaries[0], "frames"), 6u);
    EXPECT_EQ(Field(posted.summaries[0], "exact"), 6u);
}

// Frames of another size end the run: its summary is posted then, and a
// fault of it still makes the error at the end of the stream, though the
// frames after the change are clean.
TEST(TcapVerify, ANewSizeEndsTheRunWithItsSummaryAndKeepsItsFault) {
    Verifier v("mode=exact queue-frames=64");
    for (const int32_t d : {1, 2, 3, 4, 6, 7}) v.Push(d);
    constexpr int kSmallWidth = 80, kSmallHeight = 60;
    gst_harness_set_src_caps_str(v.h, Caps(kSmallWidth, kSmallHeight).c_str());
    tcap_host::Painter small(kSmallWidth, kSmallHeight);
    for (const int32_t d : {1, 2, 3}) {  // as a plug-in opened afresh for the new size paints them
        const std::vector<uint8_t> frame = small.Frame(d, TicksOf(d));
        ASSERT_EQ(gst_harness_push(v.h, gst_buffer_new_memdup(frame.data(), frame.size())), GST_FLOW_OK);
        gst_buffer_unref(gst_harness_pull(v.h));
    }
    v.End();
    const Posted posted(v.bus);
    ASSERT_EQ(posted.summaries.size(), 2u);
    EXPECT_EQ(Field(posted.summaries[0], "frames"), 6u);
    guint64 nSkipped = 0;
    EXPECT_TRUE(gst_structure_get_uint64(posted.summaries[0], "skipped", &nSkipped));
    EXPECT_EQ(nSkipped, 1u);
    EXPECT_EQ(Field(posted.summaries[1], "frames"), 3u);
    EXPECT_EQ(Field(posted.summaries[1], "exact"), 3u);
    ASSERT_EQ(posted.errors.size(), 1u);
    EXPECT_NE(posted.errors[0].find("before frames of another size: counters skipped: 5"), std::string::npos) << posted.errors[0];
}

// ---- The same words as tcap-host verify -------------------------------------

// tcap-host verify's lines for these frames, from a file of them.
std::vector<std::string> HostLines(const std::vector<std::vector<uint8_t>>& frames) {
    char szPath[] = "/tmp/tcapverify-frames-XXXXXX";
    const int fd = mkstemp(szPath);
    EXPECT_GE(fd, 0);
    for (const auto& frame : frames) EXPECT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    close(fd);
    const char* pszHost = getenv("TCAP_HOST");
    EXPECT_TRUE(pszHost) << "TCAP_HOST names the tcap-host to compare with";
    const std::string command = std::string(pszHost ? pszHost : "tcap-host") + " verify --size " + std::to_string(kWidth) + "x" +
                                std::to_string(kHeight) + " " + szPath;
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    char sz[4096];
    while (pipe && fgets(sz, sizeof sz, pipe)) {
        std::string line = sz;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    if (pipe) pclose(pipe);
    unlink(szPath);
    return lines;
}

TEST(TcapVerify, FrameMessagesSayWhatTcapHostVerifySays) {
    Verifier v("post-messages=true queue-frames=64");
    std::vector<std::vector<uint8_t>> frames;
    for (const int32_t d : {1, 2, 3, 4, 6, 7, 7, 8, 10, 9, 11, 12}) {
        frames.push_back(v.painter.Frame(d, TicksOf(d)));
        v.Push(d);
    }
    v.End();
    std::vector<std::string> element;
    const Posted posted(v.bus);
    for (const GstStructure* s : posted.frames) element.push_back(gst_structure_get_string(s, "line"));
    ASSERT_EQ(posted.summaries.size(), 1u);
    const std::string summary = gst_structure_get_string(posted.summaries[0], "summary");
    for (size_t at = 0, next = 0; at <= summary.size(); at = next + 1) {
        next = summary.find('\n', at);
        if (next == std::string::npos) next = summary.size();
        element.push_back(summary.substr(at, next - at));
    }
    EXPECT_EQ(element, HostLines(frames));
}

// ---- Latency from the paint log ---------------------------------------------

int64_t NowUs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The log gains each frame's line just before the frame is pushed, painted
// 100 ms before: every frame's latency is read, from the log as it grows.
TEST(TcapVerify, LatencyFromThePaintLogReadAsItGrows) {
    char szPath[] = "/tmp/tcapverify-paint-XXXXXX";
    const int fd = mkstemp(szPath);
    ASSERT_GE(fd, 0);
    FILE* log = fdopen(fd, "w");
    {
        Verifier v(std::string("post-messages=true queue-frames=64 paint-log=") + szPath);
        for (int32_t d = 1; d <= 12; ++d) {
            if (d != 7) fprintf(log, "%d %lld\n", d, static_cast<long long>(NowUs() - 100000));
            fflush(log);
            v.Push(d);
        }
        v.End();
        const Posted posted(v.bus);
        const std::vector<GstStructure*>& messages = posted.frames;
        ASSERT_EQ(messages.size(), 12u);
        for (size_t i = 0; i < messages.size(); ++i) {
            double ms = 0;
            const bool bLatency = gst_structure_get_double(messages[i], "latency-ms", &ms);
            EXPECT_EQ(bLatency, i != 6) << "frame " << i << ": only counter 7 is missing from the log";
            if (bLatency) {
                EXPECT_GE(ms, 100) << "frame " << i;
            }
        }
        ASSERT_EQ(posted.summaries.size(), 1u);
        EXPECT_EQ(Field(posted.summaries[0], "latency-frames"), 11u);
        double median = 0;
        EXPECT_TRUE(gst_structure_get_double(posted.summaries[0], "latency-median-ms", &median));
        EXPECT_GE(median, 100);
    }
    fclose(log);
    unlink(szPath);
}

// ---- Falling behind ---------------------------------------------------------

// One frame may wait: a burst pushed at once finds the judge busy. A frame
// pushed once it has caught up is judged, after a gap of the counters of
// the frames not checked: they are counted apart, and their counters are
// no gap.
TEST(TcapVerify, FramesNotCheckedAreNeverFaults) {
    constexpr int32_t kBurst = 24;
    Verifier v("queue-frames=1 post-messages=true", 640, 480);
    for (int32_t d = 1; d <= kBurst + 1; ++d) {
        // Time for the judge to catch up (it takes a few ms a frame).
        if (d == kBurst + 1) g_usleep(2 * G_USEC_PER_SEC);
        const std::vector<uint8_t>& frame = v.painter.Frame(d, TicksOf(d));
        ASSERT_EQ(gst_harness_push(v.h, gst_buffer_new_memdup(frame.data(), frame.size())), GST_FLOW_OK);
    }
    v.End();
    const Posted posted(v.bus);
    EXPECT_TRUE(posted.errors.empty());
    EXPECT_EQ(posted.warnings.size(), 1u) << "falling behind is said, once";
    ASSERT_EQ(posted.frames.size(), static_cast<size_t>(kBurst + 1));
    gboolean bChecked = FALSE;
    EXPECT_TRUE(gst_structure_get_boolean(posted.frames.back(), "checked", &bChecked));
    EXPECT_TRUE(bChecked) << "the frame after the pause is judged";
    ASSERT_EQ(posted.summaries.size(), 1u);
    const GstStructure* s = posted.summaries[0];
    EXPECT_EQ(Field(s, "frames"), static_cast<guint>(kBurst + 1));
    EXPECT_GT(Field(s, "not-checked"), 0u);
    EXPECT_EQ(Field(s, "exact") + Field(s, "not-checked"), static_cast<guint>(kBurst + 1));
    guint64 nSkipped = 1;
    EXPECT_TRUE(gst_structure_get_uint64(s, "skipped", &nSkipped));
    EXPECT_EQ(nSkipped, 0u);
}

}  // namespace

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
