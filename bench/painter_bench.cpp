// Frame production timings: every picture at 640x480 and 1920x1080, beside
// memset of the same frame and the reference plasma painter, all measured in
// one run. After Google Benchmark's own table comes a summary in nanoseconds
// per pixel and as ratios, which is what the targets are stated in.
//
// The last rows go through Read_Packet as a host calls it, each frame read
// by the "host" right after (one byte of every cache line), and compare with
// memset under the same conditions: a frame the host has just read is in the
// cache in a state that the fills' stores may treat differently from the
// painters' own rows above.
//
// Read_Packet paints the plasma at the tick count its clock reads, and the
// waves' strength (and the frame's cost) follows it: `make bench` runs this
// with a wall clock held at 101 s into the run (the tests' clock shift), and
// the summary prints the tick count the rows painted at.
//
// Compare figures only within one run: the machine's speed drifts between
// quiet and busy periods.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fast_kernels.h"  // FillSolidStrings
#include "fast_paths.h"
#include "gettickcount.h"
#include "lin_tcap.h"
#include "plasma_constants.h"
#include "tcap_internal.h"

namespace {

// Both waves near their strongest: |cos(d/23)| and |sin(d/10)| above
// 0.9999, sin^2(T1/71000) 0.97 and sin^2(T1/60000) 0.99. Both amplitudes
// are negative, so the sums dip below zero near the first row and column.
constexpr int32_t kStrongD = 19148;
constexpr int32_t kStrongT1 = 100000;

enum class Picture {
    kMemset, kSolidDefinition, kSolid, kSolidStrings, kReference, kPlasma, kMemsetThenRead, kReadPacketThenRead,
    kSolidThenRead
};

struct Case {
    std::string name;
    int32_t width;
    int32_t height;
    Picture picture;
    tcap::SimdPath path;  // for kSolid and kPlasma
    int32_t t1;           // for the plasma; the input number for kReadPacketThenRead
    std::string label;    // for the summary
    std::string base;     // the memset row it is compared with
};

std::vector<Case> g_cases;
std::map<std::string, std::vector<double>> g_nsPerPixel;  // by benchmark name, a figure per run of it
uint32_t g_readPacketTicks = 0;               // the plug-in's clock after the last Read_Packet row
const char* g_largeFill = "not measured";     // the solid fill Read_Packet took in the last 1920x1080 Red row

// What a host does with a frame: here, one byte of every cache line read.
uint32_t ReadFrame(const std::vector<uint8_t>& frame) {
    uint32_t sum = 0;
    for (size_t i = 0; i < frame.size(); i += 64) sum += frame[i];
    return sum;
}

// A plug-in opened for one input at the frame's size.
void OpenInput(const Case& c) {
    Open_Plugin();
    const VideoFormatInfo format = {2, c.width, c.height, 24};
    Set_Video_Format(&format);
    Open_Source(nullptr, c.t1);
    Start_Source();
}

void Run(benchmark::State& state, const Case& c) {
    const size_t bytes = static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 3;
    std::vector<uint8_t> frame(bytes, 1);
    // As Read_Packet paints every frame after the first one: with the
    // manager's work area and its table of column and row sines filled.
    static tcap::PlasmaWork* const work = static_cast<tcap::PlasmaWork*>(calloc(1, sizeof(tcap::PlasmaWork)));
    tcap::FillSineTable(&work->sines, c.width > c.height ? c.width : c.height);
    int32_t d = kStrongD;
    VideoPacket packet = {};
    packet.pData = frame.data();
    if (c.picture == Picture::kReadPacketThenRead) OpenInput(c);
    for (auto _ : state) {
        switch (c.picture) {
            case Picture::kMemset:
                memset(frame.data(), d & 0xff, bytes);
                break;
            case Picture::kSolidDefinition:
                tcap::FillSolid(frame.data(), static_cast<int32_t>(bytes), 0, 0, 255);
                break;
            case Picture::kSolid:
                tcap::FillSolidOn(c.path, frame.data(), static_cast<int32_t>(bytes), 0, 0, 255);
                break;
            case Picture::kSolidStrings:
                tcap::FillSolidStrings(frame.data(), static_cast<int32_t>(bytes), 0, 0, 255);
                break;
            case Picture::kReference:
                tcap::PaintPlasmaReference(frame.data(), c.width, c.height, d, c.t1);
                break;
            case Picture::kPlasma:
                tcap::PaintPlasmaOn(c.path, work, frame.data(), c.width, c.height, d, c.t1);
                break;
            case Picture::kMemsetThenRead:
                memset(frame.data(), d & 0xff, bytes);
                state.PauseTiming();
                benchmark::DoNotOptimize(ReadFrame(frame));
                state.ResumeTiming();
                break;
            case Picture::kReadPacketThenRead:
                Read_Packet(&packet);
                state.PauseTiming();
                benchmark::DoNotOptimize(ReadFrame(frame));
                state.ResumeTiming();
                break;
            case Picture::kSolidThenRead:
                if (c.t1 == 0) {
                    tcap::FillSolidStrings(frame.data(), static_cast<int32_t>(bytes), 0, 0, 255);
                } else {
                    tcap::FillSolidOn(c.path, frame.data(), static_cast<int32_t>(bytes), 0, 0, 255);
                }
                state.PauseTiming();
                benchmark::DoNotOptimize(ReadFrame(frame));
                state.ResumeTiming();
                break;
        }
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
        // Keep d where the waves are strongest: every frame costs the same.
        d = kStrongD + (d == kStrongD);
    }
    if (c.picture == Picture::kReadPacketThenRead) {
        g_readPacketTicks = GetTickCount();
        if (c.t1 != 0 && c.width == 1920 && c.height == 1080) {
            g_largeFill = tcap::LargeFillTaken(static_cast<int32_t>(bytes));
        }
        Close_Plugin();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// Every picture, and every path this CPU runs, forced.
void AddCases(int32_t width, int32_t height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const tcap::SimdPath none = tcap::SimdPath::kScalar;
    const std::string memset = size + "/memset";
    g_cases.push_back({memset, width, height, Picture::kMemset, none, 0, "memset of the frame", memset});
    g_cases.push_back({size + "/solid/definition", width, height, Picture::kSolidDefinition, none, 0,
                       "solid fill, FillSolid (portable)", memset});
    const tcap::SimdPath paths[] = {tcap::SimdPath::kSse2, tcap::SimdPath::kAvx2, tcap::SimdPath::kAvx512};
    for (tcap::SimdPath path : paths) {
        if (!tcap::PathRuns(path)) continue;
        const std::string name = tcap::PathName(path);
        g_cases.push_back(
            {size + "/solid/" + name, width, height, Picture::kSolid, path, 0, "solid fill, " + name, memset});
    }
    g_cases.push_back({size + "/solid/strings", width, height, Picture::kSolidStrings, none, 0,
                       "solid fill, string stores (rep movsb)", memset});
    for (int32_t t1 : {kStrongT1, 0}) {
        const std::string waves = t1 ? "strong waves" : "no waves";
        g_cases.push_back({size + "/reference/T1=" + std::to_string(t1), width, height, Picture::kReference, none, t1,
                           "plasma, straightforward painter, " + waves, memset});
        for (tcap::SimdPath path : {tcap::SimdPath::kScalar, tcap::SimdPath::kSse2, tcap::SimdPath::kAvx2,
                                    tcap::SimdPath::kAvx512}) {
            if (!tcap::PathRuns(path)) continue;
            const std::string name = tcap::PathName(path);
            g_cases.push_back({size + "/plasma-" + name + "/T1=" + std::to_string(t1), width, height,
                               Picture::kPlasma, path, t1, "plasma, " + name + " path, " + waves, memset});
        }
    }
    // As a host sees it: the frame read after every call.
    const std::string memsetRead = size + "/memset-then-read";
    g_cases.push_back({memsetRead, width, height, Picture::kMemsetThenRead, none, 0, "memset, frame read after",
                       memsetRead});
    for (tcap::SimdPath path : {tcap::SimdPath::kSse2, tcap::SimdPath::kAvx2, tcap::SimdPath::kAvx512}) {
        if (!tcap::PathRuns(path)) continue;
        const std::string name = tcap::PathName(path);
        g_cases.push_back({size + "/solid-then-read/" + name, width, height, Picture::kSolidThenRead, path, 1,
                           "solid fill, " + name + ", frame read after", memsetRead});
    }
    g_cases.push_back({size + "/solid-then-read/strings", width, height, Picture::kSolidThenRead,
                       tcap::SimdPath::kScalar, 0, "solid fill, string stores, frame read after", memsetRead});
    for (int32_t input : {1, 0}) {
        g_cases.push_back({size + "/Read_Packet/input=" + std::to_string(input), width, height,
                           Picture::kReadPacketThenRead, none, input,
                           std::string("Read_Packet, ") + (input ? "Red" : "plasma") + ", frame read after",
                           memsetRead});
    }
}

// The median of a row's runs; 0 for a row that did not run.
double Median(const std::string& name) {
    const auto it = g_nsPerPixel.find(name);
    if (it == g_nsPerPixel.end() || it->second.empty()) return 0;
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Google Benchmark's table as usual, then the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Each row's runs are kept for the summary; the table shows their
    // median (or the one run, without repetitions).
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown;
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (median || (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) shown.push_back(run);
        }
        ConsoleReporter::ReportRuns(shown);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
            const std::string name = run.benchmark_name();
            for (const Case& c : g_cases) {
                // The row's own name, then "/real_time": not a longer name
                // that starts with it (memset, memset-then-read).
                if (name.rfind(c.name, 0) != 0 || (name.size() > c.name.size() && name[c.name.size()] != '/')) {
                    continue;
                }
                const double pixels = static_cast<double>(c.width) * c.height;
                g_nsPerPixel[c.name].push_back(run.real_accumulated_time / static_cast<double>(run.iterations) /
                                               pixels * 1e9);
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nSummary: wall time per frame, in ns per pixel (the median of the row's runs) and as ratios\n");
        std::printf("%-10s %-48s %9s %10s %13s\n", "frame", "picture", "ns/px", "x memset", "ref / this");
        for (const Case& c : g_cases) {
            const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
            const double ns = Median(c.name);
            if (ns <= 0) continue;
            std::printf("%-10s %-48s %9.3f", size.c_str(), c.label.c_str(), ns);
            const double base = Median(c.base);
            if (base > 0) std::printf(" %10.2f", ns / base);
            if (c.picture == Picture::kPlasma) {
                const double ref = Median(size + "/reference/T1=" + std::to_string(c.t1));
                if (ref > 0) std::printf(" %13.1f", ref / ns);
            }
            std::printf("\n");
        }
        std::printf("path taken by Read_Packet on this CPU: %s\n", tcap::PathName(tcap::ChosenPath()));
        std::printf("solid fills by Read_Packet at 1920x1080 on this CPU, as timed in its rows: %s\n", g_largeFill);
        const long double t1 = g_readPacketTicks;
        const long double columnSwell = sinl(t1 / tcap::plasma::kColumnSwellMs);
        const long double rowSwell = sinl(t1 / tcap::plasma::kRowSwellMs);
        std::printf("Read_Packet's plasma rows painted at tick count %u: the waves' swells at %.2f and %.2f of full,\n"
                    "with the frame counter running through the waves' cycles\n",
                    g_readPacketTicks, static_cast<double>(columnSwell * columnSwell),
                    static_cast<double>(rowSwell * rowSwell));
    }
};

}  // namespace

int main(int argc, char** argv) {
    AddCases(640, 480);
    AddCases(1920, 1080);
    for (const Case& c : g_cases) {
        benchmark::RegisterBenchmark(c.name.c_str(), [&c](benchmark::State& state) { Run(state, c); })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    // Three runs of every row, in a random order of rows each time, so
    // that a busy spell of the machine weighs on no row alone; the summary
    // takes each row's median. Flags given on the command line come later
    // and win.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=3";
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    char minTime[] = "--benchmark_min_time=0.2";
    args.insert(args.begin() + 1, {repetitions, interleaving, minTime});
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
