// The checks of the video format: format.*.
#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "check/check_work.h"
#include "common/text.h"

namespace tcap_host {

void CheckFormat(Probe& probe, const Context& context, const JobArgs&) {
    const std::unique_ptr<PluginLibrary> library = LoadFor(probe, CheckId::kFormatReadback, context.path);
    if (!library) return;
    const PluginApi& api = library->Api();
    probe.Step(CheckId::kFormatReadback, "Open_Plugin");
    const int32_t nOpened = api.Open_Plugin();
    if (nOpened != 0) {
        probe.Fail(CheckId::kFormatReadback, "Open_Plugin answers " + std::to_string(nOpened));
        return;
    }

    // Sets a size (with an odd code and depth, which the plug-in should not
    // read) and says what was wrong with the answer and the record read back.
    // A size given with --size may be refused (the frame checks warn about
    // that); 320x240 may not.
    auto setAndRead = [&](int32_t nWidth, int32_t nHeight, bool bMayRefuse = false) -> std::string {
        const std::string size = SizeText(nWidth, nHeight);
        const VideoFormatInfo wanted = {7, nWidth, nHeight, 8};
        probe.Step(CheckId::kFormatReadback, "Set_Video_Format(" + size + ")");
        const int32_t nSet = api.Set_Video_Format(&wanted);
        if (nSet == 0 && bMayRefuse) return "";
        if (nSet != 1) return "Set_Video_Format(" + size + ") answers " + std::to_string(nSet);
        probe.Step(CheckId::kFormatReadback, "Get_Video_Format after " + size);
        const VideoFormatInfo* pFormat = api.Get_Video_Format();
        if (!pFormat) return "Get_Video_Format answers null after " + size;
        if (pFormat->nWidth != nWidth || pFormat->nHeight != nHeight) {
            return "Get_Video_Format reads " + SizeText(pFormat->nWidth, pFormat->nHeight) + " after " + size + " was set";
        }
        if (pFormat->nFormatCode != kFormatBgr24 || pFormat->nBitDepth != kBitDepth) {
            return "Get_Video_Format reads code " + std::to_string(pFormat->nFormatCode) + ", depth " +
                   std::to_string(pFormat->nBitDepth) + " after " + size;
        }
        return "";
    };

    std::string readback = setAndRead(320, 240);
    for (const FrameSize& size : context.sizes) {
        if (readback.empty()) readback = setAndRead(size.nWidth, size.nHeight, true);
    }
    const std::string scope = std::to_string(context.sizes.size() + 1) + " sizes";
    const VideoFormatInfo* pFirst = api.Get_Video_Format();
    // cppcheck-suppress knownConditionTrueFalse ; two calls of the plug-in, which may answer two records
    const bool bNewRecord = pFirst != api.Get_Video_Format();
    probe.Ladder(CheckId::kFormatReadback, readback.empty() ? "" : scope + ": " + readback,
                 bNewRecord ? "Get_Video_Format answers a new record on each call" : "", scope);

    // Sizes a host must not be given: each refused, and the size before it kept.
    struct BadSize {
        CheckId check;
        int32_t nWidth, nHeight;
    };
    const BadSize kBad[] = {
        {CheckId::kFormatNegative, -1, 480},
        {CheckId::kFormatNegative, 640, -1},
        {CheckId::kFormatNegative, -2, -3},                // a positive product
        {CheckId::kFormatNegative, INT32_MIN, INT32_MIN},  // a product that wraps to 0
        {CheckId::kFormatOverflow, 715827883, 1},          // 2^31 + 1 bytes: fits 32 unsigned bits, not 31
        {CheckId::kFormatOverflow, 46341, 46341},
        {CheckId::kFormatOverflow, 65536, 65536},          // 3 x 2^32 bytes: 0 in 32 bits
        {CheckId::kFormatOverflow, INT32_MAX, INT32_MAX},
    };
    std::map<CheckId, std::string> seen;
    std::string refused;
    for (const BadSize& bad : kBad) {
        const std::string size = SizeText(bad.nWidth, bad.nHeight);
        if (!setAndRead(320, 240).empty()) continue;  // reported above
        const VideoFormatInfo wanted = {kFormatBgr24, bad.nWidth, bad.nHeight, kBitDepth};
        probe.Step(bad.check, "Set_Video_Format(" + size + ")");
        const int32_t nSet = api.Set_Video_Format(&wanted);
        if (nSet != 0) {
            std::string& first = seen[bad.check];
            if (first.empty()) {
                first = "Set_Video_Format(" + size + ") answers " + std::to_string(nSet) +
                        (bad.nWidth < 0 || bad.nHeight < 0
                             ? std::string()
                             : " (a frame of " + std::to_string(FrameBytes(bad.nWidth, bad.nHeight)) + " bytes)");
            }
            continue;
        }
        probe.Step(CheckId::kFormatRefused, "Get_Video_Format after refusing " + size);
        const VideoFormatInfo* pFormat = api.Get_Video_Format();
        if (refused.empty() && (!pFormat || pFormat->nWidth != 320 || pFormat->nHeight != 240)) {
            refused = "after refusing " + size + " Get_Video_Format reads " +
                      (pFormat ? SizeText(pFormat->nWidth, pFormat->nHeight) : std::string("null")) + ", not 320x240";
        }
    }
    for (const CheckId check : {CheckId::kFormatNegative, CheckId::kFormatOverflow}) {
        const auto nSizes = std::count_if(std::begin(kBad), std::end(kBad), [check](const BadSize& bad) { return bad.check == check; });
        probe.Verdict(check, std::to_string(nSizes) + " sizes", seen[check]);
    }
    probe.Verdict(CheckId::kFormatRefused, "", refused);
    probe.Step(CheckId::kFormatReadback, "Close_Plugin");
    api.Close_Plugin();
}

}  // namespace tcap_host
