// The files a capture writes: PNG files, a raw stream, a list of timestamps.
#ifndef TCAP_HOST_CAPTURE_OUTPUTS_H
#define TCAP_HOST_CAPTURE_OUTPUTS_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "capture/capture.h"
#include "lin_tcap.h"

namespace tcap_host {

// Opened before the session starts, so that a bad path costs no frames.
class Outputs {
public:
    Outputs() = default;
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;
    ~Outputs();

    bool Open(const CaptureOptions& options, std::string* pError);

    // Frame nIndex, of packet.ulDataSize bytes at pFrame, to every output.
    bool Write(uint32_t nIndex, const VideoPacket& packet, const uint8_t* pFrame, std::string* pError);

    // Flushes everything out; a full disk shows up here at the latest.
    bool Close(std::string* pError);

private:
    static std::string Name(const std::string& path) { return path == "-" ? "standard output" : path; }
    static bool OpenFile(const std::string& path, const char* pszMode, FILE** ppFile, std::string* pError);
    static bool CloseFile(FILE** ppFile, const std::string& path, std::string* pError);

    const CaptureOptions* pOptions_ = nullptr;
    int nIndexDigits_ = 4;
    FILE* pRaw_ = nullptr;
    FILE* pTimestamps_ = nullptr;
    std::vector<uint8_t> pngScratch_;
};

// Creates `path` and any missing parents, like mkdir -p, and checks that
// files can be made in it.
bool MakeFolder(const std::string& path, std::string* pError);

}  // namespace tcap_host

#endif  // TCAP_HOST_CAPTURE_OUTPUTS_H
