/*
 * Drives the plug-in through one capture session. Begin opens it, asks for packed 24-bit frames of
 * the chosen size, opens the input, compares the format the plug-in reports with the request, and
 * starts the source. End stops and closes whatever Begin reached. bOpen_ and bStarted_ record how
 * far Begin got, so after a Begin that failed halfway, End (or the destructor) undoes exactly
 * those steps.
 */
#include "capture/session.h"

#include "common/plugin_contract.h"
#include "common/text.h"

namespace tcap_host {

bool Session::Begin(const SessionParameters& parameters, int32_t nInput, std::string* pError) {
    const FrameSize& size = parameters.size;
    const int32_t nOpened = api_.Open_Plugin();
    if (nOpened != 0) return Fail(pError, "the plug-in does not open (Open_Plugin answered " + std::to_string(nOpened) + ")");
    // Set at once, so that any later refusal still leads to Close_Plugin in End.
    bOpen_ = true;

    const VideoFormatInfo wanted = {kFormatBgr24, size.nWidth, size.nHeight, kBitDepth};
    if (api_.Set_Video_Format(&wanted) == 0) {
        return Fail(pError, "the plug-in refuses the size " + SizeText(size.nWidth, size.nHeight) + " (Set_Video_Format answered 0)");
    }
    const int32_t nSource = api_.Open_Source(nullptr, nInput);
    if (nSource != 0) {
        return Fail(pError, "the plug-in does not open input " + std::to_string(nInput) + " (Open_Source answered " +
                                std::to_string(nSource) + ")");
    }
    // Frames are read at the requested size and layout, so a plug-in that reports anything else
    // stops the session before any frame is read.
    const VideoFormatInfo* pFormat = api_.Get_Video_Format();
    if (!pFormat) return Fail(pError, "the plug-in reports no video format (Get_Video_Format answered null)");
    if (pFormat->nWidth != size.nWidth || pFormat->nHeight != size.nHeight) {
        return Fail(pError, "the plug-in reports the size " + SizeText(pFormat->nWidth, pFormat->nHeight) + " after being given " +
                                SizeText(size.nWidth, size.nHeight));
    }
    if (pFormat->nFormatCode != kFormatBgr24 || pFormat->nBitDepth != kBitDepth) {
        return Fail(pError, "the plug-in reports format code " + std::to_string(pFormat->nFormatCode) + ", depth " +
                                std::to_string(pFormat->nBitDepth) + "; tcap-host reads packed 24-bit frames only (code " +
                                std::to_string(kFormatBgr24) + ", depth " + std::to_string(kBitDepth) + ")");
    }
    const int32_t nStarted = api_.Start_Source();
    if (nStarted != 0) return Fail(pError, "the plug-in does not start (Start_Source answered " + std::to_string(nStarted) + ")");
    bStarted_ = true;
    if (parameters.bStartTime) api_.Set_Current_Time(parameters.nStartTime);
    return true;
}

bool Session::End(std::string* pError) {
    bool bOk = true;
    if (bStarted_) {
        const int32_t nStopped = api_.Stop_Source();
        // With a null pError, as from the destructor, a non-zero answer is ignored and End still
        // answers true.
        if (nStopped != 0 && pError) {
            *pError = "the plug-in does not stop cleanly (Stop_Source answered " + std::to_string(nStopped) + ")";
            bOk = false;
        }
    }
    if (bOpen_) api_.Close_Plugin();
    // Both flags are cleared, so a second End (the destructor's after an explicit call) makes no
    // plug-in calls.
    bStarted_ = bOpen_ = false;
    return bOk;
}

}  // namespace tcap_host
