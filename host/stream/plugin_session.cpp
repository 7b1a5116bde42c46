/*
 * Runs capture's Session for a streaming host. ReadIdentity gathers the plug-in's identity
 * answers, and FindInput turns the caller's text into an input index. PluginSession begins a
 * session, checks that the frame fits a packet's data size, then reads frames one Read_Packet at a
 * time. Begin stores the byte count that Read checks each packet against, so Begin must succeed
 * before Read.
 */
#include "stream/plugin_session.h"

#include <algorithm>

#include "common/command_line.h"
#include "common/plugin_contract.h"
#include "common/text.h"

namespace tcap_host {

tcap_stream::Identity ReadIdentity(const PluginApi& api) {
    tcap_stream::Identity identity;
    identity.vendor = Text(api.Get_Vendor());
    identity.description = Text(api.Get_Description());
    identity.nVersion = api.Get_Version();
    identity.nMediaType = api.Get_Media_Type();
    identity.nMediaSource = api.Get_Media_Source();
    // The count is clamped to 0..kMaxListedInputs: an answer of -1 lists no inputs, and an answer
    // above the cap lists only the first kMaxListedInputs.
    const int32_t nInputs = std::min(std::max(api.Query_Num_Inputs(), 0), kMaxListedInputs);
    for (int32_t i = 0; i < nInputs; ++i) identity.inputs.push_back(Text(api.Input_Description(i)));
    return identity;
}

int32_t FindInput(const tcap_stream::Identity& identity, const std::string& text, std::string* pError) {
    const int nInput = ResolveInput(text, identity.inputs);
    if (nInput >= 0) return nInput;
    std::string list;
    // With inputs Counting and Red, the list reads "0 Counting, 1 Red".
    for (size_t i = 0; i < identity.inputs.size(); ++i) list += (i ? ", " : "") + std::to_string(i) + " " + identity.inputs[i];
    *pError = "unknown input '" + text + "'; the plug-in's inputs are " + (list.empty() ? "(it has none)" : list);
    return -1;
}

bool PluginSession::Begin(int32_t nWidth, int32_t nHeight, int32_t nInput, std::string* pError) {
    // Any earlier session ends first, so a new format never starts while one is still open.
    End();
    SessionParameters parameters;
    parameters.size = {nWidth, nHeight};
    if (!session_.Begin(parameters, nInput, pError)) return false;
    // The packet's data size is a 32-bit word: a plug-in that accepts a
    // larger frame cannot deliver it.
    const uint64_t nBytes = tcap_host::FrameBytes(nWidth, nHeight);
    if (nBytes > kMaxFrameBytes) {
        // Undoes the session just begun, since it could not deliver a whole frame.
        End();
        return Fail(pError, "the plug-in accepts the size " + SizeText(nWidth, nHeight) + ", a frame of " +
                                std::to_string(nBytes) + " bytes, more than a packet's data size can hold (" +
                                std::to_string(kMaxFrameBytes) + ")");
    }
    nFrameBytes_ = static_cast<uint32_t>(nBytes);
    return true;
}

bool PluginSession::Read(uint8_t* pFrame, uint32_t* pTimestamp, std::string* pError) {
    // The packet is zeroed so that fields the plug-in leaves alone read as zero. pData points at
    // the caller's buffer, and the plug-in writes the pixels straight into it.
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

}  // namespace tcap_host
