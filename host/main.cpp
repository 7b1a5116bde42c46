// tcap-host: loads a tcap plug-in the way a host application does and turns
// its frames into PNG files, a raw stream for ffmpeg or GStreamer, and a list
// of timestamps and digests; checks plug-ins of the interface and verifies
// recordings of tcap's frames.
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "capture/capture.h"
#include "check/check.h"
#include "common/command_line.h"
#include "common/exit_status.h"
#include "common/text.h"
#include "verify/verify.h"

namespace {

// Every command: its name, its synopsis (after "tcap-host "), what --help
// says of it, and how it runs (parsing its own arguments).
const struct Command {
    const char* pszName;
    const char* pszSynopsis;
    std::string (*Help)();
    int (*Run)(const std::vector<std::string>& args, tcap_host::CommandLineRefusal* pRefusal);
} kCommands[] = {
    {"info", "info PLUGIN", tcap_host::InfoHelp, tcap_host::InfoCommand},
    {"capture", "capture PLUGIN [options]", tcap_host::CaptureHelp, tcap_host::CaptureCommand},
    {"check",
     "check PLUGIN [--size WxH ...] [--only|--skip NAME,...] [--quiet] [--in-process] [--timeout S]\n"
     "check --list",
     tcap_host::CheckHelp, tcap_host::CheckCommand},
    {"verify", "verify --size WxH [FILE|-] [--timestamps FILE] [--lossy] [options]", tcap_host::VerifyHelp,
     tcap_host::VerifyCommand},
};

const char kExitText[] =
    "exit status: 0 done; 1 the plug-in, a file or a frame went wrong;\n"
    "2 the command line is not understood.\n";

// "usage: tcap-host SYNOPSIS" for each command (or one), then --help.
std::string UsageText(const Command* pOnly) {
    std::string text;
    for (const Command& command : kCommands) {
        if (pOnly && pOnly != &command) continue;
        const char* p = command.pszSynopsis;
        while (*p) {
            const char* pEnd = strchr(p, '\n');
            const size_t n = pEnd ? static_cast<size_t>(pEnd - p) : strlen(p);
            text += (text.empty() ? "usage: tcap-host " : "       tcap-host ") + std::string(p, n) + "\n";
            p += n + (pEnd ? 1 : 0);
        }
    }
    if (!pOnly) text += "       tcap-host --help | --version\n";
    return text;
}

// The help of one command, its name in the margin as in the full help.
std::string CommandHelp(const Command& command) {
    std::string name = command.pszName;
    name.resize(9, ' ');
    return name + command.Help();
}

int Usage(const std::string& message, const Command* pCommand) {
    fprintf(stderr, "tcap-host: %s\n%s(tcap-host %s--help tells more)\n", message.c_str(), UsageText(pCommand).c_str(),
            pCommand ? (std::string(pCommand->pszName) + " ").c_str() : "");
    return tcap_host::kExitUsage;
}

int Print(const std::string& text) {
    return fputs(text.c_str(), stdout) != EOF && tcap_host::FlushedOk(stdout) ? tcap_host::kExitOk : tcap_host::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that goes away (ffmpeg quitting early) shows up as a write
    // error with a message, not as a silent death by signal.
    signal(SIGPIPE, SIG_IGN);

    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("which command?", nullptr);
    const std::string& name = args[0];
    if (name == "--help" || name == "-h" || name == "help") {
        std::string help = UsageText(nullptr) + "\n";
        for (const Command& command : kCommands) help += CommandHelp(command);
        return Print(help + "\n" + kExitText);
    }
    if (name == "--version") return Print(std::string("tcap-host ") + TCAP_HOST_VERSION + "\n");
    for (const Command& command : kCommands) {
        if (name != command.pszName) continue;
        tcap_host::CommandLineRefusal refusal;
        const int status = command.Run(std::vector<std::string>(args.begin() + 1, args.end()), &refusal);
        if (refusal.bHelp) return Print(UsageText(&command) + "\n" + CommandHelp(command) + "\n" + kExitText);
        if (!refusal.message.empty()) return Usage(refusal.message, &command);
        return status;
    }
    return Usage("unknown command '" + name + "'", nullptr);
}
