// What a test needs to drive the fault-injection library: the environment of a run and the calls its log lists.
// Test programs get the library's path through lyrevane_use_faultinject() in CMake.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace faultinject {

#ifdef LYREVANE_FAULTINJECT_LIB
inline constexpr const char* kLibrary = LYREVANE_FAULTINJECT_LIB;
#else
inline constexpr const char* kLibrary = "";
#endif

struct TFaultSettings {
    std::string Dir;              // only calls on files in this folder (and the folder itself) count;
                                  // several folders are separated by ":"
    unsigned long long At = 0;    // the counted call to act on, from 1; 0 only counts
    std::string Action = "eio";   // "eio", "enospc", "kill", "halfkill" or "hook"
    std::string Calls;            // e.g. "write,fsync,rename"; empty: every call the library knows
    std::string Log;              // one line per counted call; empty: no log
    std::string Hook;             // the command "hook" runs (through /bin/sh, without the library)
    std::string Library = kLibrary;
};

// One line of the log.
struct TFaultCall {
    unsigned long long Index = 0;
    std::string Call;     // the function called, e.g. "pwrite64", "renameat2"
    std::string Action;   // "-" went ahead, "eio", "enospc", "kill", "halfkill", "hook", or "spared" (a removal
                          // not named)
    std::string Path;
    std::string Path2;   // the second name of renames and links
};

// The variables to give a child; LD_PRELOAD first.
inline std::vector<std::pair<std::string, std::string>> FaultEnvironment(const TFaultSettings& s)
{
    std::vector<std::pair<std::string, std::string>> env = {{"LD_PRELOAD", s.Library}, {"LYREVANE_FAULT_DIR", s.Dir}};
    if (s.At > 0) {
        env.emplace_back("LYREVANE_FAULT_AT", std::to_string(s.At));
        env.emplace_back("LYREVANE_FAULT_ACTION", s.Action);
    }
    if (!s.Calls.empty())
        env.emplace_back("LYREVANE_FAULT_CALLS", s.Calls);
    if (!s.Log.empty())
        env.emplace_back("LYREVANE_FAULT_LOG", s.Log);
    if (!s.Hook.empty())
        env.emplace_back("LYREVANE_FAULT_HOOK", s.Hook);
    return env;
}

// Puts the settings into this process's environment while it lives, so that programs started meanwhile
// (testing_support::Run, QProcess) run with the library; restores the variables afterwards. The test
// program itself is not affected: the library is only loaded when a program starts.
class TScopedFaultEnvironment {
public:
    explicit TScopedFaultEnvironment(const TFaultSettings& settings)
    {
        for (const char* name : {"LD_PRELOAD", "LYREVANE_FAULT_DIR", "LYREVANE_FAULT_AT", "LYREVANE_FAULT_ACTION",
                                 "LYREVANE_FAULT_CALLS", "LYREVANE_FAULT_LOG", "LYREVANE_FAULT_HOOK"}) {
            const char* old = std::getenv(name);
            FSaved.push_back({name, old != nullptr, old ? old : ""});
            ::unsetenv(name);
        }
        for (const auto& [name, value] : FaultEnvironment(settings))
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    ~TScopedFaultEnvironment()
    {
        for (const TSaved& s : FSaved) {
            if (s.Present)
                ::setenv(s.Name.c_str(), s.Value.c_str(), 1);
            else
                ::unsetenv(s.Name.c_str());
        }
    }
    TScopedFaultEnvironment(const TScopedFaultEnvironment&) = delete;
    TScopedFaultEnvironment& operator=(const TScopedFaultEnvironment&) = delete;

private:
    struct TSaved {
        std::string Name;
        bool Present;
        std::string Value;
    };
    std::vector<TSaved> FSaved;
};

// The log's lines in order; a missing log is an empty list (nothing was counted).
inline std::vector<TFaultCall> ReadFaultLog(const std::string& path)
{
    const auto unescape = [](const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) {
                const char c = text[++i];
                out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    std::vector<TFaultCall> calls;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        if (fields.size() < 4)
            continue;
        TFaultCall call;
        call.Index = std::strtoull(fields[0].c_str(), nullptr, 10);
        call.Call = fields[1];
        call.Action = fields[2];
        call.Path = unescape(fields[3]);
        if (fields.size() > 4)
            call.Path2 = unescape(fields[4]);
        calls.push_back(call);
    }
    return calls;
}

}   // namespace faultinject
