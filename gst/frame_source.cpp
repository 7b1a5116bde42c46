#include "frame_source.h"

#include <stdio.h>

#include "common/plugin_library.h"
#include "stream/plugin_session.h"

namespace tcap_gst {

namespace {

// The plug-in in this process, through the host's loader and session.
class InProcessSource : public FrameSource {
public:
    explicit InProcessSource(std::unique_ptr<tcap_host::PluginLibrary> library)
        : library_(std::move(library)), session_(library_->Api()) {
        identity_ = tcap_host::ReadIdentity(library_->Api());
    }
    ~InProcessSource() override { session_.End(); }

    bool Begin(int32_t nWidth, int32_t nHeight, int32_t nInput, std::string* pError) override {
        return session_.Begin(nWidth, nHeight, nInput, pError);
    }

    bool Read(uint8_t* pFrame, uint32_t* pTimestamp, std::string* pError) override {
        return session_.Read(pFrame, pTimestamp, pError);
    }

private:
    std::unique_ptr<tcap_host::PluginLibrary> library_;
    tcap_host::PluginSession session_;  // declared after the library it calls
};

}  // namespace

int ElfClass(const std::string& path) {
    unsigned char ident[5] = {};
    FILE* pFile = fopen(path.c_str(), "rb");
    if (!pFile) return 0;
    const size_t nRead = fread(ident, 1, sizeof ident, pFile);
    fclose(pFile);
    const bool bElf = nRead == sizeof ident && ident[0] == 0x7f && ident[1] == 'E' && ident[2] == 'L' && ident[3] == 'F';
    return bElf && (ident[4] == 1 || ident[4] == 2) ? ident[4] : 0;
}

bool LoadsInProcess(int nElfClass) { return nElfClass == 0 || nElfClass == (sizeof(void*) == 8 ? 2 : 1); }

std::unique_ptr<FrameSource> OpenInProcess(const std::string& pluginPath, std::string* pError) {
    std::unique_ptr<tcap_host::PluginLibrary> library = tcap_host::PluginLibrary::Load(pluginPath, pError);
    if (!library) return nullptr;
    return std::unique_ptr<FrameSource>(new InProcessSource(std::move(library)));
}

std::unique_ptr<FrameSource> OpenFrameSource(const SourceSettings& settings, std::string* pError) {
    const int nElfClass = ElfClass(settings.pluginPath);
    if (settings.bIsolate || !LoadsInProcess(nElfClass)) return OpenInChild(settings, nElfClass, pError);
    return OpenInProcess(settings.pluginPath, pError);
}

}  // namespace tcap_gst
