/*
 * Checks and formats tcap-host command lines: small parsers read sizes, integers, rates and input
 * selectors, FormatOptions lays out the help, and RunGetopt drives getopt_long over an option
 * table. RunGetopt copies the arguments into a writable argv and gives each table entry the answer
 * kFirstOption plus its index. It hands each option to an apply callback and collects positional
 * arguments in order. A refusal or --help stops parsing at once and comes back in a
 * CommandLineRefusal; ParsePluginOnly takes the same path with an empty table.
 */
#include "common/command_line.h"

#include <ctype.h>
#include <errno.h>
#include <getopt.h>
#include <math.h>
#include <stdlib.h>
#include <strings.h>

#include <algorithm>

#include "common/text.h"

namespace tcap_host {

namespace {

// Empty text is not all digits, so an empty number is refused here.
bool AllDigits(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (!isdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// getopt_long's answers beyond the options' indices.
constexpr int kFirstOption = 1000;  // option i comes back as kFirstOption + i
// With '-' leading the short options, getopt_long answers 1 for each non-option argument, with the
// argument in optarg, so positional arguments keep their place among the options.
constexpr int kPositional = 1;      // with "-" leading the short options
constexpr int kHelp = 'h';

// A C argument vector for getopt_long: the program name, then the
// arguments. It holds its own copies, which getopt may permute.
class ArgumentVector {
public:
    // Pointers into storage_ are taken only once it is complete, so they stay valid for the
    // object's life. The trailing null ends argv as getopt expects.
    ArgumentVector(const char* pszProgram, const std::vector<std::string>& args) {
        storage_.reserve(args.size() + 1);
        storage_.push_back(pszProgram);
        storage_.insert(storage_.end(), args.begin(), args.end());
        for (std::string& s : storage_) argv_.push_back(&s[0]);
        argv_.push_back(nullptr);
    }
    int Count() const { return static_cast<int>(storage_.size()); }
    char** Values() { return argv_.data(); }

private:
    std::vector<std::string> storage_;
    std::vector<char*> argv_;
};

}  // namespace

std::string SizeText(const FrameSize& size) { return SizeText(size.nWidth, size.nHeight); }

// Example: for "+42" the digits "42" are checked and strtoll reads the sign. A lone "-" leaves
// empty text and fails. ERANGE catches values beyond long long before the range check.
bool ParseInteger(const std::string& text, int64_t nMin, int64_t nMax, int64_t* pValue) {
    const bool bSigned = !text.empty() && (text[0] == '-' || text[0] == '+');
    if (!AllDigits(bSigned ? text.substr(1) : text)) return false;  // no spaces, no hex, no "12abc"
    errno = 0;
    const long long n = strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || n < nMin || n > nMax) return false;
    *pValue = n;
    return true;
}

bool ParseSize(const std::string& text, FrameSize* pSize) {
    const size_t x = text.find('x');
    if (x == std::string::npos) return false;
    const std::string width = text.substr(0, x);
    const std::string height = text.substr(x + 1);
    int64_t nWidth = 0, nHeight = 0;
    if (!AllDigits(width) || !AllDigits(height)) return false;  // no signs: "-4x3" is not a size
    if (!ParseInteger(width, 1, INT32_MAX, &nWidth) || !ParseInteger(height, 1, INT32_MAX, &nHeight)) return false;
    pSize->nWidth = static_cast<int32_t>(nWidth);
    pSize->nHeight = static_cast<int32_t>(nHeight);
    return true;
}

bool ParseSizeOption(const std::string& value, FrameSize* pSize, std::string* pError) {
    if (ParseSize(value, pSize)) return true;
    return Fail(pError, "--size wants WIDTHxHEIGHT in pixels, such as 640x480, not '" + value + "'");
}

// Leading space is refused because strtod would skip it. pEnd must reach the end, so "25fps"
// fails, and zero or negative rates fail too.
bool ParseRate(const std::string& text, double* pRate) {
    if (text.empty() || isspace(static_cast<unsigned char>(text[0]))) return false;
    char* pEnd = nullptr;
    errno = 0;
    const double rate = strtod(text.c_str(), &pEnd);
    if (*pEnd != '\0' || errno == ERANGE || !isfinite(rate) || !(rate > 0)) return false;
    *pRate = rate;
    return true;
}

// Text made only of digits is always an index and never a name. Example: "3" with two names allows
// 0 to 1 and answers -1. With no names the range is 0 to -1, so every index fails.
int ResolveInput(const std::string& text, const std::vector<std::string>& names) {
    int64_t n = 0;
    if (AllDigits(text)) {
        return ParseInteger(text, 0, static_cast<int64_t>(names.size()) - 1, &n) ? static_cast<int>(n) : -1;
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (strcasecmp(text.c_str(), names[i].c_str()) == 0) return static_cast<int>(i);
    }
    return -1;
}

namespace {

constexpr size_t kHelpColumn = 22;  // where every option's help starts
constexpr size_t kHelpWidth = 60;   // help lines are kept to about this

// The help, with "(default X)" after its last line, or on a line of its own
// where the last one has no room for it.
std::string HelpWithDefault(const OptionText& o) {
    std::string help = o.pszHelp;
    if (o.defaultText.empty()) return help;
    const std::string note = "(default " + o.defaultText + ")";
    // lastLine is where the help's final line starts. Example: a 50-character single line with
    // "(default 25)", 12 characters, gives 50 + 1 + 12 = 63 > 60, so the note goes on its own
    // line.
    const size_t lastLine = help.rfind('\n') == std::string::npos ? 0 : help.rfind('\n') + 1;
    const bool fits = help.size() - lastLine + 1 + note.size() <= kHelpWidth;
    return help + (fits ? " " : "\n") + note;
}

}  // namespace

std::string FormatOptions(const std::vector<OptionText>& options) {
    std::string text;
    for (const OptionText& o : options) {
        const std::string left = std::string("--") + o.pszName + (o.pszValue ? std::string(" ") + o.pszValue : "");
        std::string line = "  " + left;
        // Pads to the help column but always keeps one space after the option, so a long option
        // pushes its help to the right.
        line.resize(std::max<size_t>(line.size() + 1, kHelpColumn), ' ');
        const std::string help = HelpWithDefault(o);
        for (size_t i = 0; i < help.size(); ++i) {
            line += help[i];
            // Each later help line is indented to the help column. A trailing newline gets no
            // indent.
            if (help[i] == '\n' && i + 1 < help.size()) line += std::string(kHelpColumn, ' ');
        }
        text += line + "\n";
    }
    return text;
}

namespace detail {

bool RunGetopt(const char* pszCommand, const std::vector<std::string>& args, const std::vector<OptionText>& options,
               bool (*apply)(void* pContext, size_t nIndex, const std::string& value, std::string* pError), void* pContext,
               std::vector<std::string>* pPositional, CommandLineRefusal* pRefusal) {
    // With a null flag, getopt_long answers val, and val is kFirstOption plus the index, so the
    // answer maps straight back to the table entry.
    std::vector<option> table;
    for (size_t i = 0; i < options.size(); ++i) {
        table.push_back({options[i].pszName, options[i].pszValue ? required_argument : no_argument, nullptr,
                         kFirstOption + static_cast<int>(i)});
    }
    table.push_back({"help", no_argument, nullptr, kHelp});
    table.push_back({nullptr, 0, nullptr, 0});

    ArgumentVector arguments(pszCommand, args);
    const int argc = arguments.Count();
    char** argv = arguments.Values();
    optind = 0;  // glibc: start afresh, so that the parser can run more than once
    opterr = 0;  // the messages below replace getopt's own
    for (;;) {
        // "-" first: positional arguments come back in order; ":" first
        // after it: a missing value comes back as ':'.
        const int c = getopt_long(argc, argv, "-:h", table.data(), nullptr);
        if (c == -1) break;
        const std::string value = optarg ? optarg : "";
        // The argument just consumed, quoted in the messages below.
        const std::string given = optind > 0 && optind <= argc ? argv[optind - 1] : "";
        if (c == kPositional) {
            pPositional->push_back(value);
        } else if (c == kHelp) {
            pRefusal->bHelp = true;
            return false;
        } else if (c >= kFirstOption) {
            if (!apply(pContext, static_cast<size_t>(c - kFirstOption), value, &pRefusal->message)) return false;
        } else if (c == ':') {
            return Fail(&pRefusal->message, "option " + given + " needs a value");
        } else if (optopt >= kFirstOption) {
            return Fail(&pRefusal->message, std::string("--") + options[static_cast<size_t>(optopt - kFirstOption)].pszName +
                                                " takes no value");
        } else if (optopt == kHelp && given.compare(0, 2, "--") == 0) {
            return Fail(&pRefusal->message, "--help takes no value");
        } else if (optopt != 0) {
            return Fail(&pRefusal->message, std::string("unknown option -") + static_cast<char>(optopt));
        } else {
            // An unrecognised long option leaves optopt 0. Only its text up to '=' is quoted.
            return Fail(&pRefusal->message, "unknown option " + given.substr(0, given.find('=')));
        }
    }
    // getopt stops at "--" without returning what follows, so those arguments are added here as
    // positional.
    for (size_t i = static_cast<size_t>(optind); i < static_cast<size_t>(argc); ++i) pPositional->push_back(argv[i]);
    return true;
}

}  // namespace detail

namespace {

struct PluginOnly {
    const char* pszCommand;
    std::string pluginPath;
};

// Only exactly one positional argument, the plug-in path, is accepted.
bool FinishPluginOnly(const std::vector<std::string>& positional, PluginOnly* pOptions, std::string* pError) {
    if (positional.size() != 1) return Fail(pError, std::string(pOptions->pszCommand) + " takes the plug-in's file name and nothing else");
    pOptions->pluginPath = positional[0];
    return true;
}

}  // namespace

bool ParsePluginOnly(const char* pszCommand, const std::vector<std::string>& args, std::string* pPluginPath,
                     CommandLineRefusal* pRefusal) {
    PluginOnly options = {pszCommand, ""};
    // With a null table and no entries, only --help and positional arguments are understood.
    if (!ParseCommandLine<PluginOnly>(pszCommand, args, nullptr, 0, FinishPluginOnly, &options, pRefusal)) return false;
    *pPluginPath = options.pluginPath;
    return true;
}

}  // namespace tcap_host
