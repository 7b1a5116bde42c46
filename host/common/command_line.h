// The one command-line driver of tcap-host: every command declares its
// options in a table of OptionDef beside its help, and ParseCommandLine runs
// getopt_long over it. So every command accepts the same forms: "--size WxH"
// and "--size=WxH", options before or after the positional arguments, "-"
// as a positional argument, "--" to end the options, unambiguous
// abbreviations, and --help (or -h).
#ifndef TCAP_HOST_COMMON_COMMAND_LINE_H
#define TCAP_HOST_COMMON_COMMAND_LINE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "common/exit_status.h"

namespace tcap_host {

struct FrameSize {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
};

// "640x480".
std::string SizeText(const FrameSize& size);

// "WxH": two decimal numbers from 1 to 2147483647 joined by 'x'.
bool ParseSize(const std::string& text, FrameSize* pSize);

// A decimal integer, optionally signed, from nMin to nMax.
bool ParseInteger(const std::string& text, int64_t nMin, int64_t nMax, int64_t* pValue);

// A frame rate: a finite decimal number above 0, such as 25 or 29.97.
bool ParseRate(const std::string& text, double* pRate);

// The input that `text` selects: a decimal index below names.size(), or one
// of the names, compared case-insensitively. -1 when it selects none.
int ResolveInput(const std::string& text, const std::vector<std::string>& names);

// --size's value, with the message every command gives for a bad one.
bool ParseSizeOption(const std::string& value, FrameSize* pSize, std::string* pError);

// One option of a command: its long name, the value it takes as the help
// shows it (null for a switch), its help (lines after the first indented
// in the output by the table), what it does to the command's options, and,
// for an option with a default, that default as text, read from the
// options as they are before the command line is parsed. The help prints it
// as "(default ...)": a changed default cannot leave the help behind.
template <typename Options>
struct OptionDef {
    const char* pszName = nullptr;
    const char* pszValue = nullptr;
    const char* pszHelp = nullptr;
    bool (*Apply)(const std::string& value, Options* pOptions, std::string* pError) = nullptr;
    std::string (*Default)(const Options& defaults) = nullptr;
};

// What a command line came to when the command did not run.
struct CommandLineRefusal {
    bool bHelp = false;   // --help: print the command's help, exit 0
    std::string message;  // not understood: this message, exit 2
};

// The help lines of an option table: "  --name VALUE   help".
struct OptionText {
    const char* pszName;
    const char* pszValue;
    const char* pszHelp;
    std::string defaultText;  // empty: the help names no default
};
std::string FormatOptions(const std::vector<OptionText>& options);

namespace detail {

// getopt_long over args; apply(index, value) for each option of the table,
// positional arguments collected in order. False on --help (bHelp) or a
// refusal (its message).
bool RunGetopt(const char* pszCommand, const std::vector<std::string>& args, const std::vector<OptionText>& options,
               bool (*apply)(void* pContext, size_t nIndex, const std::string& value, std::string* pError), void* pContext,
               std::vector<std::string>* pPositional, CommandLineRefusal* pRefusal);

}  // namespace detail

template <typename Options>
std::vector<OptionText> OptionTexts(const OptionDef<Options>* pTable, size_t nTable) {
    const Options defaults{};
    std::vector<OptionText> texts;
    for (size_t i = 0; i < nTable; ++i) {
        const OptionDef<Options>& o = pTable[i];
        texts.push_back({o.pszName, o.pszValue, o.pszHelp, o.Default ? o.Default(defaults) : std::string()});
    }
    return texts;
}

template <typename Options, size_t N>
std::string FormatOptions(const OptionDef<Options> (&table)[N]) {
    return FormatOptions(OptionTexts(table, N));
}

// Parses a command's arguments with its table into *pOptions (which holds
// the defaults), then hands the positional arguments to finish(), which
// checks what only the whole line shows. False with *pRefusal set on --help
// or anything not understood.
// A command without options passes a null table.
template <typename Options>
bool ParseCommandLine(const char* pszCommand, const std::vector<std::string>& args, const OptionDef<Options>* pTable,
                      size_t nTable, bool (*finish)(const std::vector<std::string>& positional, Options*, std::string*),
                      Options* pOptions, CommandLineRefusal* pRefusal) {
    struct Context {
        const OptionDef<Options>* pTable;
        Options* pOptions;
    } context = {pTable, pOptions};
    auto apply = [](void* p, size_t nIndex, const std::string& value, std::string* pError) {
        Context* c = static_cast<Context*>(p);
        return c->pTable[nIndex].Apply(value, c->pOptions, pError);
    };
    std::vector<std::string> positional;
    if (!detail::RunGetopt(pszCommand, args, OptionTexts(pTable, nTable), apply, &context, &positional, pRefusal)) return false;
    return finish(positional, pOptions, &pRefusal->message);
}

// ParseCommandLine for tests and callers that want one message: --help is
// reported as the message "--help".
template <typename Options, size_t N>
bool ParseArguments(const char* pszCommand, const std::vector<std::string>& args, const OptionDef<Options> (&table)[N],
                    bool (*finish)(const std::vector<std::string>&, Options*, std::string*), Options* pOptions,
                    std::string* pError) {
    Options options;
    CommandLineRefusal refusal;
    if (!ParseCommandLine(pszCommand, args, table, N, finish, &options, &refusal)) {
        *pError = refusal.bHelp ? "--help" : refusal.message;
        return false;
    }
    *pOptions = options;
    return true;
}

// For a command of one kind of options: parses, then runs.
template <typename Options, size_t N>
int ParseThenRun(const char* pszCommand, const std::vector<std::string>& args, const OptionDef<Options> (&table)[N],
                 bool (*finish)(const std::vector<std::string>&, Options*, std::string*), int (*run)(const Options&),
                 CommandLineRefusal* pRefusal) {
    Options options;
    if (!ParseCommandLine(pszCommand, args, table, N, finish, &options, pRefusal)) return kExitUsage;
    return run(options);
}

// For a command that takes the plug-in's file name and nothing else (info,
// stream): *pPluginPath from the command line, or false with *pRefusal set.
bool ParsePluginOnly(const char* pszCommand, const std::vector<std::string>& args, std::string* pPluginPath,
                     CommandLineRefusal* pRefusal);

}  // namespace tcap_host

#endif  // TCAP_HOST_COMMON_COMMAND_LINE_H
