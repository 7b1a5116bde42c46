// The Probe and the helpers every group of checks uses.
#include "check/check_work.h"

#include <ctype.h>
#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <new>

#include "common/text.h"

namespace tcap_host {

// Records the call about to be made, under the check's name.
void Probe::Step(CheckId check, const std::string& call) { NoteStep(CheckName(check), call); }

// A failure text wins over a warning, and a warning wins over a pass. Scope is reported only when
// the check passes.
void Probe::Ladder(CheckId check, const std::string& failure, const std::string& warning, const std::string& scope) {
    if (!failure.empty()) {
        Fail(check, failure);
    } else if (!warning.empty()) {
        Warn(check, warning);
    } else {
        Pass(check, scope);
    }
}

void Probe::Emit(char kind, const char* pszCheck, std::string detail) {
    // Newlines, tabs and carriage returns in the detail become spaces. Each record then stays one
    // line of exactly three tab-separated fields: kind, check and detail.
    std::replace_if(detail.begin(), detail.end(), [](char c) { return c == '\n' || c == '\t' || c == '\r'; }, ' ');
    write_(std::string(1, kind) + "\t" + pszCheck + "\t" + detail + "\n");
}

// Always eight hex digits after "0x", so 255 gives "0x000000ff".
std::string Hex(uint32_t n) {
    char sz[16];
    snprintf(sz, sizeof sz, "0x%08x", n);
    return sz;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

std::string InputText(int32_t nInput, const std::vector<std::string>& names) {
    // An index out of range, or an empty name, leaves out the quoted name. Input 1 named Red gives
    // "input 1 \"Red\"", and input 5 of three gives "input 5".
    const std::string name = nInput >= 0 && static_cast<size_t>(nInput) < names.size() ? names[static_cast<size_t>(nInput)] : "";
    return "input " + std::to_string(nInput) + (name.empty() ? "" : " " + Quoted(name));
}

double WallMs() {
    timespec ts = {};
    // CLOCK_REALTIME follows changes to the system clock, so a difference of two readings can jump
    // if the clock is set in between.
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

std::unique_ptr<PluginLibrary> LoadFor(Probe& probe, CheckId check, const std::string& path) {
    probe.Step(check, "loading the library");
    std::string error;
    std::unique_ptr<PluginLibrary> library = PluginLibrary::Load(path, &error);
    // On failure the check fails with the loader's error text, and the caller gets null.
    if (!library) probe.Fail(check, error);
    return library;
}

// Calls Open_Plugin, Set_Video_Format, Open_Source and Start_Source in that order. It expects 0,
// 1, 0 and 0 from them. Any refusal after Open_Plugin calls Close_Plugin before returning false.
// On true the session is open, and the caller must end it with EndSession.
bool StartSession(Probe& probe, const PluginApi& api, CheckId check, int32_t nInput, FrameSize size, const std::string& scope,
                  bool bSizeMayFail) {
    probe.Step(check, "Open_Plugin, " + scope);
    const int32_t nOpened = api.Open_Plugin();
    if (nOpened != 0) {
        probe.Fail(check, scope + ": Open_Plugin answers " + std::to_string(nOpened));
        return false;
    }
    probe.Step(check, "Set_Video_Format(" + SizeText(size) + "), " + scope);
    const VideoFormatInfo format = {kFormatBgr24, size.nWidth, size.nHeight, kBitDepth};
    const int32_t nSet = api.Set_Video_Format(&format);
    if (nSet != 1) {
        const std::string seen = scope + ": Set_Video_Format(" + SizeText(size) + ") answers " + std::to_string(nSet);
        // With bSizeMayFail set, a refused size is only a warning, and no frames are checked at
        // that size.
        if (bSizeMayFail) {
            probe.Warn(check, seen + "; no frames checked at this size");
        } else {
            probe.Fail(check, seen);
        }
        api.Close_Plugin();
        return false;
    }
    probe.Step(check, "Open_Source(" + std::to_string(nInput) + "), " + scope);
    const int32_t nSource = api.Open_Source(nullptr, nInput);
    probe.Step(check, "Start_Source, " + scope);
    // Start_Source is not called when Open_Source refused. nStarted is then 0, so the message
    // below names Open_Source.
    const int32_t nStarted = nSource == 0 ? api.Start_Source() : 0;
    if (nSource != 0 || nStarted != 0) {
        probe.Fail(check, scope + (nSource != 0 ? ": Open_Source answers " + std::to_string(nSource)
                                                : ": Start_Source answers " + std::to_string(nStarted)));
        api.Close_Plugin();
        return false;
    }
    return true;
}

void EndSession(Probe& probe, const PluginApi& api, CheckId check) {
    probe.Step(check, "Stop_Source");
    api.Stop_Source();
    probe.Step(check, "Close_Plugin");
    api.Close_Plugin();
}

VideoPacket* PreparePacket(GuardedMemory* pRecord, uint8_t* pData) {
    // Builds the packet in pRecord's memory, so pRecord must outlive it. The header words,
    // timestamp and data size start as kUnset, the two host words get their constants, and pData
    // points at the caller's buffer.
    VideoPacket* pPacket = new (pRecord->Data()) VideoPacket();
    pPacket->ulHeadWord0 = pPacket->ulHeadWord1 = kUnset;
    pPacket->ulTimestamp = kUnset;
    pPacket->ulHostWord3 = kHostWord3;
    pPacket->ulDataSize = kUnset;
    pPacket->ulHostWord5 = kHostWord5;
    pPacket->pData = pData;
    return pPacket;
}

bool SolidColour(std::string name, uint8_t bgr[3]) {
    // Works on a lowercased copy, so "Green" and "GREEN" both match. The match must be exact;
    // "dark red" does not.
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(tolower(static_cast<unsigned char>(c))); });
    const struct {
        const char* pszName;
        uint8_t b, g, r;
    } kColours[] = {{"red", 0, 0, 255}, {"green", 0, 255, 0}, {"blue", 255, 0, 0}};
    for (const auto& colour : kColours) {
        if (name == colour.pszName) {
            // Written in blue, green, red order, so "Green" gives {0, 255, 0}. bgr is left
            // untouched when no name matches.
            bgr[0] = colour.b;
            bgr[1] = colour.g;
            bgr[2] = colour.r;
            return true;
        }
    }
    return false;
}

}  // namespace tcap_host
