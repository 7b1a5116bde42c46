#include "plugin_session.h"

#include <algorithm>

#include "options.h"

namespace tcap_host {

namespace {

constexpr int32_t kFormatBgr24 = 2;
constexpr int32_t kBitDepth = 24;
constexpr int32_t kMaxListedInputs = 256;  // a plug-in that claims more is not believed

bool Fail(std::string* pError, const std::string& message) {
    *pError = message;
    return false;
}

std::string Text(const char* psz) { return psz ? psz : "(none)"; }

std::string SizeText(int32_t nWidth, int32_t nHeight) { return std::to_string(nWidth) + "x" + std::to_string(nHeight); }

std::string Answered(const char* pszCall, int32_t nAnswer) {
    return std::string(" (") + pszCall + " answered " + std::to_string(nAnswer) + ")";
}

}  // namespace

tcap_stream::Identity ReadIdentity(const PluginApi& api) {
    tcap_stream::Identity identity;
    identity.vendor = Text(api.Get_Vendor());
    identity.description = Text(api.Get_Description());
    identity.nVersion = api.Get_Version();
    identity.nMediaType = api.Get_Media_Type();
    identity.nMediaSource = api.Get_Media_Source();
    const int32_t nInputs = std::min(std::max(api.Query_Num_Inputs(), 0), kMaxListedInputs);
    for (int32_t i = 0; i < nInputs; ++i) identity.inputs.push_back(Text(api.Input_Description(i)));
    return identity;
}

int32_t FindInput(const tcap_stream::Identity& identity, const std::string& text, std::string* pError) {
    const int nInput = ResolveInput(text, identity.inputs);
    if (nInput >= 0) return nInput;
    std::string list;
    for (size_t i = 0; i < identity.inputs.size(); ++i) list += (i ? ", " : "") + std::to_string(i) + " " + identity.inputs[i];
    *pError = "unknown input '" + text + "'; the plug-in's inputs are " + (list.empty() ? "(it has none)" : list);
    return -1;
}

bool PluginSession::Begin(int32_t nWidth, int32_t nHeight, int32_t nInput, std::string* pError) {
    End();
    const int32_t nOpened = api_.Open_Plugin();
    if (nOpened != 0) return Fail(pError, "the plug-in does not open" + Answered("Open_Plugin", nOpened));
    bOpen_ = true;
    const VideoFormatInfo wanted = {kFormatBgr24, nWidth, nHeight, kBitDepth};
    if (api_.Set_Video_Format(&wanted) == 0) {
        return Fail(pError, "the plug-in refuses the size " + SizeText(nWidth, nHeight) + Answered("Set_Video_Format", 0));
    }
    const uint64_t nBytes = static_cast<uint64_t>(nWidth) * static_cast<uint64_t>(nHeight) * 3u;
    if (nWidth < 0 || nHeight < 0 || nBytes > INT32_MAX) {
        return Fail(pError, "the plug-in accepts the size " + SizeText(nWidth, nHeight) +
                                ", a frame of more than 2^31 - 1 bytes, which no host can take");
    }
    nFrameBytes_ = static_cast<uint32_t>(nBytes);
    const int32_t nSource = api_.Open_Source(nullptr, nInput);
    if (nSource != 0) {
        return Fail(pError, "the plug-in does not open input " + std::to_string(nInput) + Answered("Open_Source", nSource));
    }
    const VideoFormatInfo* pFormat = api_.Get_Video_Format();
    if (!pFormat) return Fail(pError, "the plug-in reports no video format (Get_Video_Format answered null)");
    if (pFormat->nWidth != nWidth || pFormat->nHeight != nHeight) {
        return Fail(pError, "the plug-in reports the size " + SizeText(pFormat->nWidth, pFormat->nHeight) +
                                " after being given " + SizeText(nWidth, nHeight));
    }
    if (pFormat->nFormatCode != kFormatBgr24 || pFormat->nBitDepth != kBitDepth) {
        return Fail(pError, "the plug-in reports format code " + std::to_string(pFormat->nFormatCode) + ", depth " +
                                std::to_string(pFormat->nBitDepth) + "; only packed 24-bit frames are read (code 2, depth 24)");
    }
    const int32_t nStarted = api_.Start_Source();
    if (nStarted != 0) return Fail(pError, "the plug-in does not start" + Answered("Start_Source", nStarted));
    bStarted_ = true;
    return true;
}

bool PluginSession::Read(uint8_t* pFrame, uint32_t* pTimestamp, std::string* pError) {
    VideoPacket packet = {};
    packet.pData = pFrame;
    const int32_t nResult = api_.Read_Packet(&packet);
    if (nResult != 0) return Fail(pError, "Read_Packet answered " + std::to_string(nResult));
    if (packet.ulDataSize != nFrameBytes_) {
        return Fail(pError, "the packet says " + std::to_string(packet.ulDataSize) + " bytes, the frame has " +
                                std::to_string(nFrameBytes_));
    }
    *pTimestamp = packet.ulTimestamp;
    return true;
}

void PluginSession::End() {
    if (bStarted_) api_.Stop_Source();
    if (bOpen_) api_.Close_Plugin();
    bStarted_ = bOpen_ = false;
}

}  // namespace tcap_host
