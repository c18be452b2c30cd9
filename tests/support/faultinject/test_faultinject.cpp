// The fault-injection library preloaded into a small program that changes files in and outside the watched
// folder: what it counts, which call it fails or kills at, and what it must leave alone.
#include "support/faultinject/FaultInject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace faultinject;
namespace fs = std::filesystem;

namespace {

struct TProbeRun {
    int ExitCode = -1;   // -1 when ended by a signal
    int Signal = 0;
    std::vector<std::string> Lines;
    std::string Err;
};

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Names, contents and permission bits of every file under Folder.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        files[fs::relative(entry.path(), folder).string()] =
            std::to_string(st.st_mode & 07777) + ":" + (entry.is_regular_file() ? ReadText(entry.path()) : "");
    }
    return files;
}

std::map<std::string, std::string> Contents(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files[entry.path().filename().string()] = ReadText(entry.path());
    return files;
}

class FaultInject : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lyrevane-fault-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        char real[PATH_MAX];
        ASSERT_NE(::realpath(pattern, real), nullptr);
        FRoot = real;
        // "in" is watched; "inside" shares its first letters and must not count; "out" is elsewhere.
        for (const char* name : {"in", "inside", "out"})
            fs::create_directory(FRoot / name);
        fs::create_directory_symlink(FRoot / "in", FRoot / "watched");
    }
    void TearDown() override { fs::remove_all(FRoot); }

    std::string In(const std::string& name) const { return (FRoot / "in" / name).string(); }
    std::string InDir() const { return (FRoot / "in").string(); }
    std::string Out(const std::string& name) const { return (FRoot / "out" / name).string(); }
    std::string Log() const { return (FRoot / "fault.log").string(); }

    TFaultSettings Settings(unsigned long long at = 0, const std::string& action = "eio") const
    {
        TFaultSettings s;
        s.Dir = (FRoot / "watched").string();   // through a link: the library compares real paths
        s.At = at;
        s.Action = action;
        s.Log = Log();
        return s;
    }

    // Starts Program with Env on top of this process's environment (minus any earlier fault settings).
    TProbeRun Run(const std::string& program, const std::vector<std::pair<std::string, std::string>>& env,
                  const std::vector<std::string>& args)
    {
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "LYREVANE_FAULT_", 15) != 0)
                envText.emplace_back(*e);
        for (const auto& [name, value] : env)
            envText.emplace_back(name).append("=").append(value);
        std::vector<std::string> argText = {program};
        argText.insert(argText.end(), args.begin(), args.end());
        const auto pointers = [](std::vector<std::string>& texts) {
            std::vector<char*> p;
            p.reserve(texts.size() + 1);
            for (std::string& t : texts)
                p.push_back(t.data());
            p.push_back(nullptr);
            return p;
        };
        std::vector<char*> argv = pointers(argText);
        std::vector<char*> envp = pointers(envText);
        const std::string errPath = (FRoot / "probe.err").string();

        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            ::execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        ::close(out[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;)
            if (n > 0)
                text.append(buffer, size_t(n));
        ::close(out[0]);
        int status = 0;
        ::waitpid(child, &status, 0);

        TProbeRun run;
        if (WIFEXITED(status))
            run.ExitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            run.Signal = WTERMSIG(status);
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            run.Lines.push_back(line);
        run.Err = ReadText(errPath);
        return run;
    }
    TProbeRun Probe(const std::vector<std::pair<std::string, std::string>>& env, const std::vector<std::string>& args)
    {
        return Run(LYREVANE_FAULTPROBE_PATH, env, args);
    }
    TProbeRun Probe(const TFaultSettings& s, const std::vector<std::string>& args)
    {
        return Run(LYREVANE_FAULTPROBE_PATH, FaultEnvironment(s), args);
    }

    fs::path FRoot;
};

std::string Describe(const TProbeRun& run)
{
    std::string text = "exit " + std::to_string(run.ExitCode) + " signal " + std::to_string(run.Signal) + "\n";
    for (const std::string& line : run.Lines)
        text += line + "\n";
    return text + run.Err;
}

// The programs under test start others (sh, encoders) that inherit the library: it must load into a
// program built without sanitizers even when the suite is built with them.
TEST_F(FaultInject, WorksInAPlainCProgram)
{
    const TProbeRun run = Run("/bin/sh", FaultEnvironment(Settings()), {"-c", "echo x > " + In("a") + "; echo done"});
    EXPECT_EQ(run.ExitCode, 0) << Describe(run);
    EXPECT_EQ(run.Lines, std::vector<std::string>{"done"});
    const std::vector<TFaultCall> log = ReadFaultLog(Log());
    ASSERT_EQ(log.size(), 1u) << ReadText(Log());
    EXPECT_EQ(log[0].Call, "write");
    EXPECT_EQ(log[0].Path, In("a"));
}

// One run through every call the library knows, with the name and path each is logged under.
TEST_F(FaultInject, CountsEveryChangingCallOnFilesInTheFolderInOrder)
{
    WriteText(Out("src"), "source bytes");
    struct TStep {
        std::vector<std::string> Args;
        const char* Call;   // nullptr: not counted
        std::string Path;
        std::string Path2;
    };
    const std::string a = In("a");
    const std::vector<TStep> steps = {
        {{"write", a, "0123456789"}, "write", a, ""},
        {{"write", Out("a"), "x"}, nullptr, "", ""},
        {{"write", (FRoot / "inside" / "a").string(), "x"}, nullptr, "", ""},
        {{"pwrite", a, "0", "A"}, "pwrite", a, ""},
        {{"pwrite64", a, "1", "B"}, "pwrite64", a, ""},
        {{"writev", a, "cd"}, "writev", a, ""},
        {{"pwritev", a, "ef"}, "pwritev", a, ""},
        {{"fsync", a}, "fsync", a, ""},
        {{"fdatasync", a}, "fdatasync", a, ""},
        {{"sync_file_range", a}, "sync_file_range", a, ""},
        {{"fsyncdir", InDir()}, "fsync", InDir(), ""},
        {{"fsyncdir", (FRoot / "out").string()}, nullptr, "", ""},
        {{"ftruncate", a, "12"}, "ftruncate", a, ""},
        {{"ftruncate64", a, "11"}, "ftruncate64", a, ""},
        {{"fchmod", a, "600"}, "fchmod", a, ""},
        {{"fchown", a}, "fchown", a, ""},
        {{"fallocate", a, "11"}, "fallocate", a, ""},
        {{"posix_fallocate", a, "11"}, "posix_fallocate", a, ""},
        {{"truncate", a, "10"}, "truncate", a, ""},
        {{"chmod", a, "644"}, "chmod", a, ""},
        {{"copy_file_range", Out("src"), In("copy")}, "copy_file_range", In("copy"), ""},
        {{"copy_file_range", a, Out("copy")}, nullptr, "", ""},
        {{"sendfile", Out("src"), In("sent")}, "sendfile", In("sent"), ""},
        {{"link", a, In("b")}, "link", a, In("b")},
        {{"rename", In("b"), In("c")}, "rename", In("b"), In("c")},
        {{"renameat", In("c"), In("d")}, "renameat", In("c"), In("d")},
        {{"renameat2", In("d"), In("e")}, "renameat2", In("d"), In("e")},
        {{"sys_renameat2", In("e"), In("f")}, "renameat2", In("e"), In("f")},
        {{"rename", Out("copy"), In("moved-in")}, "rename", Out("copy"), In("moved-in")},
        {{"rename", Out("a"), Out("a2")}, nullptr, "", ""},
        {{"unlink", In("f")}, "unlink", In("f"), ""},
        {{"unlinkat", In("sent")}, "unlinkat", In("sent"), ""},
        {{"remove", In("moved-in")}, "remove", In("moved-in"), ""},
        {{"unlink", Out("a2")}, nullptr, "", ""},
        {{"stdout", "to the terminal"}, nullptr, "", ""},
        {{"stderr", "to the terminal"}, nullptr, "", ""},
        {{"pipe", "through a pipe"}, nullptr, "", ""},
        {{"chdir", InDir()}, nullptr, "", ""},
        {{"write", "relative", "r"}, "write", In("relative"), ""},
        {{"rename", "relative", "../out/relative"}, "rename", In("relative"), Out("relative")},
    };
    std::vector<std::string> args;
    for (const TStep& step : steps)
        args.insert(args.end(), step.Args.begin(), step.Args.end());
    const TProbeRun run = Probe(Settings(), args);
    ASSERT_EQ(run.ExitCode, 0) << Describe(run);

    std::vector<std::string> expectedLines;
    std::vector<TFaultCall> expectedLog;
    for (const TStep& step : steps) {
        expectedLines.push_back(step.Args[0] + " ok");
        if (step.Call)
            expectedLog.push_back({expectedLog.size() + 1, step.Call, "-", step.Path, step.Path2});
    }
    // stdout and stderr print their text before their outcome
    expectedLines.insert(std::find(expectedLines.begin(), expectedLines.end(), "stdout ok"), "to the terminal");
    EXPECT_EQ(run.Lines, expectedLines) << Describe(run);
    EXPECT_EQ(run.Err, "to the terminal\n");

    const std::vector<TFaultCall> log = ReadFaultLog(Log());
    ASSERT_EQ(log.size(), expectedLog.size()) << ReadText(Log());
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(ReadText(Log()));
        EXPECT_EQ(log[i].Index, expectedLog[i].Index);
        EXPECT_EQ(log[i].Call, expectedLog[i].Call);
        EXPECT_EQ(log[i].Action, "-");
        EXPECT_EQ(log[i].Path, expectedLog[i].Path);
        EXPECT_EQ(log[i].Path2, expectedLog[i].Path2);
    }
    EXPECT_EQ(ReadText(a), "AB23456789");   // every counted call really happened
    EXPECT_EQ(ReadText(Out("relative")), "r");
}

// The shared counter is the log when there is one and a counter in memory otherwise: both must agree.
TEST_F(FaultInject, FailsOnlyTheNthCountedCallWithTheChosenError)
{
    const struct {
        const char* Action;
        bool WithLog;
        const char* Outcome;
    } cases[] = {{"eio", true, "EIO"}, {"enospc", true, "ENOSPC"}, {"eio", false, "EIO"}, {"enospc", false, "ENOSPC"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Action) + (c.WithLog ? " with log" : " without log"));
        fs::remove(Log());
        fs::remove(In("a"));
        TFaultSettings s = Settings(3, c.Action);
        if (!c.WithLog)
            s.Log.clear();
        const TProbeRun run = Probe(s, {"write", In("a"), "1", "write", Out("a"), "-", "write", In("a"), "2", "write",
                                        In("a"), "3", "write", In("a"), "4"});
        ASSERT_EQ(run.ExitCode, 0) << Describe(run);
        EXPECT_EQ(run.Lines, (std::vector<std::string>{"write ok", "write ok", "write ok",
                                                       std::string("write ") + c.Outcome, "write ok"}));
        EXPECT_EQ(ReadText(In("a")), "124");
        if (c.WithLog) {
            const std::vector<TFaultCall> log = ReadFaultLog(Log());
            ASSERT_EQ(log.size(), 4u);
            EXPECT_EQ(log[2].Action, c.Action);
            EXPECT_EQ(log[3].Action, "-");
        } else {
            EXPECT_FALSE(fs::exists(Log()));
        }
    }
}

// A failed call must not have done any part of its work.
TEST_F(FaultInject, EveryCallFailsWithoutTouchingAnything)
{
    const std::vector<std::vector<std::string>> calls = {
        {"write", In("a"), "more"},
        {"pwrite", In("a"), "0", "X"},
        {"pwrite64", In("a"), "0", "X"},
        {"writev", In("a"), "more"},
        {"pwritev", In("a"), "more"},
        {"ftruncate", In("a"), "1"},
        {"ftruncate64", In("a"), "1"},
        {"truncate", In("a"), "1"},
        {"fchmod", In("a"), "600"},
        {"chmod", In("a"), "600"},
        {"fallocate", In("a"), "100"},
        {"posix_fallocate", In("a"), "100"},
        {"copy_file_range", Out("src"), In("a")},
        {"sendfile", Out("src"), In("a")},
        {"link", In("a"), In("b")},
        {"rename", In("a"), In("b")},
        {"renameat", In("a"), In("b")},
        {"renameat2", In("a"), In("b")},
        {"sys_renameat2", In("a"), In("b")},
        {"rename", Out("src"), In("b")},
        {"fsync", In("a")},
        {"fdatasync", In("a")},
        {"sync_file_range", In("a")},
        {"fchown", In("a")},
        {"fsyncdir", InDir()},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call[0] + " " + call[1]);
        fs::remove_all(FRoot / "in");
        fs::create_directory(FRoot / "in");
        WriteText(In("a"), "base");
        WriteText(Out("src"), "source");
        const auto before = Snapshot(FRoot / "in");
        // copy_file_range and sendfile open their target with O_TRUNC, which is not theirs to answer for
        const bool truncatesFirst = call[0] == "copy_file_range" || call[0] == "sendfile";
        const TProbeRun run = Probe(Settings(1, "enospc"), call);
        EXPECT_EQ(run.Lines, std::vector<std::string>{call[0] + " ENOSPC"}) << Describe(run);
        if (truncatesFirst)
            EXPECT_EQ(ReadText(In("a")), "");
        else
            EXPECT_EQ(Snapshot(FRoot / "in"), before);
        EXPECT_EQ(ReadText(Out("src")), "source");
        fs::remove(Log());
    }
}

TEST_F(FaultInject, KillEndsTheProcessRightBeforeTheCall)
{
    const struct {
        const char* Before;   // what "a" holds first, if anything
        std::vector<std::string> Args;
        unsigned long long At;
        std::vector<std::string> Lines;
        std::map<std::string, std::string> Files;   // what "in" holds afterwards
    } cases[] = {
        {nullptr, {"write", In("a"), "1", "write", In("a"), "2", "write", In("a"), "3"}, 2, {"write ok"}, {{"a", "1"}}},
        // the new file was written and flushed, the rename never came: the old one stays
        {"old",
         {"write", In("new"), "fresh", "fsync", In("new"), "rename", In("new"), In("a")},
         3,
         {"write ok", "fsync ok"},
         {{"a", "old"}, {"new", "fresh"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args[0] + " at " + std::to_string(c.At));
        fs::remove_all(FRoot / "in");
        fs::create_directory(FRoot / "in");
        fs::remove(Log());
        if (c.Before)
            WriteText(In("a"), c.Before);
        const TProbeRun run = Probe(Settings(c.At, "kill"), c.Args);
        EXPECT_EQ(run.Signal, SIGKILL) << Describe(run);
        EXPECT_EQ(run.Lines, c.Lines);
        EXPECT_EQ(Contents(FRoot / "in"), c.Files);
        const std::vector<TFaultCall> log = ReadFaultLog(Log());
        ASSERT_EQ(log.size(), c.At) << "the killed call is the log's last line";
        EXPECT_EQ(log.back().Action, "kill");
    }
}

// The kernel can stop a write between two pages of the file when SIGKILL arrives: "halfkill" leaves exactly that.
TEST_F(FaultInject, HalfKillWritesWholePagesOfTheFirstHalfThenKills)
{
    const std::string old(12000, 'o');
    const std::string fresh(10000, 'x');
    const struct {
        const char* Name;
        std::vector<std::string> Args;
        std::string Expected;   // "a" afterwards
    } cases[] = {
        {"pwrite from a page boundary", {"pwrite", In("a"), "0", fresh}, std::string(4096, 'x') + old.substr(4096)},
        {"pwrite64 across pages",
         {"pwrite64", In("a"), "100", fresh},
         old.substr(0, 100) + std::string(3996, 'x') + old.substr(4096)},
        {"pwrite within one page goes whole",
         {"pwrite", In("a"), "10", "abc"},
         old.substr(0, 10) + "abc" + old.substr(13)},
        {"write at the end", {"write", In("a"), fresh}, old + std::string(4384, 'x')},
        {"copy_file_range", {"copy_file_range", In("src"), In("a")}, std::string(4096, 's')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove(Log());
        WriteText(In("a"), old);
        WriteText(In("src"), std::string(10000, 's'));
        const TProbeRun run = Probe(Settings(1, "halfkill"), c.Args);
        EXPECT_EQ(run.Signal, SIGKILL) << Describe(run);
        EXPECT_TRUE(run.Lines.empty());
        EXPECT_EQ(ReadText(In("a")), c.Expected);
        const std::vector<TFaultCall> log = ReadFaultLog(Log());
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].Action, "halfkill");
    }
    // A call that writes no buffer is killed before it is made.
    fs::remove(Log());
    WriteText(In("a"), old);
    const TProbeRun run = Probe(Settings(1, "halfkill"), {"ftruncate", In("a"), "5"});
    EXPECT_EQ(run.Signal, SIGKILL) << Describe(run);
    EXPECT_EQ(ReadText(In("a")), old);
}

// "hook" runs another program between two calls of ours; its own changes of the folder are never counted.
TEST_F(FaultInject, HookRunsAnotherProgramBeforeTheNthCallUncounted)
{
    TFaultSettings s = Settings(2, "hook");
    s.Hook = "printf x >> '" + In("a") + "'; printf y > '" + In("b") + "'";
    const TProbeRun run = Probe(s, {"write", In("a"), "1", "write", In("a"), "2", "write", In("a"), "3"});
    EXPECT_EQ(run.ExitCode, 0) << Describe(run);
    EXPECT_EQ(run.Lines, (std::vector<std::string>{"write ok", "write ok", "write ok"}));
    EXPECT_EQ(ReadText(In("a")), "1x23");
    EXPECT_EQ(ReadText(In("b")), "y");
    const std::vector<TFaultCall> log = ReadFaultLog(Log());
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].Action, "hook");
    EXPECT_EQ(log[2].Action, "-");
}

TEST_F(FaultInject, CallListNarrowsWhatIsCounted)
{
    WriteText(In("a"), "base");
    TFaultSettings s = Settings(2);
    s.Calls = "fsync,rename,pwrite";   // "pwrite" also names pwrite64
    const TProbeRun run = Probe(s, {"write", In("a"), "x", "fsync", In("a"), "pwrite64", In("a"), "0", "y", "fdatasync",
                                    In("a"), "rename", In("a"), In("b")});
    EXPECT_EQ(run.Lines,
              (std::vector<std::string>{"write ok", "fsync ok", "pwrite64 EIO", "fdatasync ok", "rename ok"}));
    const std::vector<TFaultCall> log = ReadFaultLog(Log());
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].Call, "fsync");
    EXPECT_EQ(log[1].Call, "pwrite64");
    EXPECT_EQ(log[2].Call, "rename");
}

// Removing a temporary file is how writers clean up after a failure; failing that hides the real fault.
TEST_F(FaultInject, RemovalsAreCountedButFailOnlyWhenNamed)
{
    const struct {
        const char* Calls;
        const char* Outcome;
        const char* Action;
        bool Removed;
    } cases[] = {{"", "unlink ok", "spared", true}, {"unlink", "unlink EIO", "eio", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Calls);
        fs::remove(Log());
        WriteText(In("a"), "base");
        TFaultSettings s = Settings(1);
        s.Calls = c.Calls;
        const TProbeRun run = Probe(s, {"unlink", In("a")});
        EXPECT_EQ(run.Lines, std::vector<std::string>{c.Outcome});
        EXPECT_EQ(fs::exists(In("a")), !c.Removed);
        const std::vector<TFaultCall> log = ReadFaultLog(Log());
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].Action, c.Action);
    }
}

// Writers run side by side, in threads or processes: every call gets its own number and only one fails.
TEST_F(FaultInject, ConcurrentWritersNumberEveryCallOnce)
{
    for (const char* how : {"threads", "processes"}) {
        for (const bool withLog : {true, false}) {
            SCOPED_TRACE(std::string(how) + (withLog ? " with log" : " without log"));
            fs::remove(Log());
            fs::remove(In("a"));
            TFaultSettings s = Settings(250);
            if (!withLog)
                s.Log.clear();
            const TProbeRun run = Probe(s, {how, "4", "100", In("a")});
            EXPECT_EQ(run.Lines, std::vector<std::string>{std::string(how) + " failed 1 EIO"}) << Describe(run);
            EXPECT_EQ(ReadText(In("a")).size(), 399u);
            if (withLog) {
                const std::vector<TFaultCall> log = ReadFaultLog(Log());
                ASSERT_EQ(log.size(), 400u);
                for (size_t i = 0; i < log.size(); ++i)
                    EXPECT_EQ(log[i].Index, i + 1);
                EXPECT_EQ(log[249].Action, "eio");
            }
        }
    }
}

// Children inherit the settings: with a log the whole process tree counts once; without one, forked
// children share the parent's count and a started program counts anew.
TEST_F(FaultInject, ChildProcessesShareTheCount)
{
    const std::vector<std::string> args = {"write", In("a"), "p", "fork",  In("a"), "f",
                                           "exec",  In("a"), "e", "write", In("a"), "q"};
    const struct {
        bool WithLog;
        unsigned long long At;
        const char* Action;
        std::vector<std::string> Lines;
        const char* Content;
    } cases[] = {
        {true, 3, "kill", {"write ok", "write ok", "fork exit 0", "exec signal 9", "write ok"}, "pfq"},
        {true, 4, "eio", {"write ok", "write ok", "fork exit 0", "write ok", "exec exit 0", "write EIO"}, "pfe"},
        {false, 2, "eio", {"write ok", "write EIO", "fork exit 0", "write ok", "exec exit 0", "write ok"}, "peq"},
        // the started program's first counted call is its own first
        {false, 1, "eio", {"write EIO", "write ok", "fork exit 0", "write EIO", "exec exit 0", "write ok"}, "fq"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Action) + " at " + std::to_string(c.At) + (c.WithLog ? " with log" : ""));
        fs::remove(Log());
        fs::remove(In("a"));
        TFaultSettings s = Settings(c.At, c.Action);
        if (!c.WithLog)
            s.Log.clear();
        const TProbeRun run = Probe(s, args);
        EXPECT_EQ(run.ExitCode, 0) << Describe(run);
        EXPECT_EQ(run.Lines, c.Lines);
        EXPECT_EQ(ReadText(In("a")), c.Content);
        if (c.WithLog) {
            const std::vector<TFaultCall> log = ReadFaultLog(Log());
            EXPECT_EQ(log.size(), 4u);
            for (size_t i = 0; i < log.size(); ++i)
                EXPECT_EQ(log[i].Index, i + 1);
        }
    }
}

TEST_F(FaultInject, OutsideFilesAndStandardStreamsAreNeverTouched)
{
    WriteText(Out("src"), "source");
    const TProbeRun run = Probe(Settings(1), {"write",
                                              Out("a"),
                                              "x",
                                              "fsync",
                                              Out("a"),
                                              "rename",
                                              Out("a"),
                                              Out("b"),
                                              "copy_file_range",
                                              Out("src"),
                                              Out("c"),
                                              "write",
                                              (FRoot / "inside" / "a").string(),
                                              "y",
                                              "stdout",
                                              "hello",
                                              "stderr",
                                              "oops",
                                              "pipe",
                                              "data",
                                              "fifo",
                                              In("fifo"),
                                              "in the folder",
                                              "unlink",
                                              Out("b")});
    EXPECT_EQ(run.ExitCode, 0) << Describe(run);
    EXPECT_EQ(run.Lines,
              (std::vector<std::string>{"write ok", "fsync ok", "rename ok", "copy_file_range ok", "write ok", "hello",
                                        "stdout ok", "stderr ok", "pipe ok", "fifo ok", "unlink ok"}));
    EXPECT_EQ(run.Err, "oops\n");
    EXPECT_EQ(ReadText(Out("c")), "source");
    EXPECT_FALSE(fs::exists(Log()));
}

// A writer may keep a journal or its temporary files in another folder: the folders count as one.
TEST_F(FaultInject, SeveralFoldersShareOneCount)
{
    TFaultSettings s = Settings(2);
    s.Dir = InDir() + ":" + (FRoot / "out").string();
    const TProbeRun run = Probe(s, {"write", In("a"), "1", "write", Out("journal"), "2", "write",
                                    (FRoot / "inside" / "a").string(), "3", "write", In("a"), "4"});
    EXPECT_EQ(run.Lines, (std::vector<std::string>{"write ok", "write EIO", "write ok", "write ok"}));
    const std::vector<TFaultCall> log = ReadFaultLog(Log());
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].Path, Out("journal"));
    EXPECT_EQ(log[2].Path, In("a"));
}

// A setting the library cannot honour must stop the run: a test that injected nothing would pass.
TEST_F(FaultInject, SettingsItCannotHonourStopTheProgram)
{
    const struct {
        const char* Name;
        std::string Value;
    } cases[] = {
        {"LYREVANE_FAULT_AT", "0"},
        {"LYREVANE_FAULT_AT", "3x"},
        {"LYREVANE_FAULT_ACTION", "crash"},
        {"LYREVANE_FAULT_CALLS", "write,fwrite"},
        {"LYREVANE_FAULT_ACTION", "hook"},
        {"LYREVANE_FAULT_DIR", (FRoot / "missing").string()},
        {"LYREVANE_FAULT_DIR", (FRoot / "in" / "a").string()},
        {"LYREVANE_FAULT_DIR", ":"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + "=" + c.Value);
        auto env = FaultEnvironment(Settings(1));
        bool replaced = false;
        for (auto& [name, value] : env)
            if (name == c.Name) {
                value = c.Value;
                replaced = true;
            }
        if (!replaced)
            env.emplace_back(c.Name, c.Value);
        WriteText(In("a"), "");
        const TProbeRun run = Probe(env, {"write", In("a"), "x"});
        EXPECT_EQ(run.ExitCode, 125) << Describe(run);
        EXPECT_TRUE(run.Lines.empty());
        EXPECT_NE(run.Err.find(c.Name), std::string::npos) << run.Err;
    }
}

}   // namespace
