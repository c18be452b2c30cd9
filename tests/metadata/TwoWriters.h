// Two writers of one song file at the same time, as threads of one process or as two processes: what the
// song rows' concurrency tests share.
#pragma once

#include "metadata/Song.h"
#include "metadata/SongIO.h"

#include <QStringList>

#include <functional>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

// Two processes write the same file at once, Rounds songs each (Song(writer, round)); the number of writes
// that failed, or -1 when a writer did not end normally.
inline int WriteFromTwoProcessesAtOnce(const QString& path, int rounds, const std::function<TSong(int, int)>& song)
{
    int start[2];
    if (::pipe(start) != 0)
        return -1;
    pid_t writers[2];
    for (int who = 0; who < 2; ++who) {
        writers[who] = ::fork();
        if (writers[who] == 0) {
            ::close(start[1]);
            char go;
            (void)!::read(start[0], &go, 1);   // returns when the parent closes its end: both start together
            int failed = 0;
            for (int round = 0; round < rounds; ++round)
                failed += WriteSong(path, song(who, round)) ? 0 : 1;
            ::_exit(failed);
        }
    }
    ::close(start[0]);
    ::close(start[1]);
    int failed = 0;
    for (pid_t writer : writers) {
        int status = 0;
        if (writer < 0 || ::waitpid(writer, &status, 0) != writer || !WIFEXITED(status))
            return -1;
        failed += WEXITSTATUS(status);
    }
    return failed;
}

// Two threads write the same file at once, rounds 1 to Rounds each (Song(writer, round)); the reasons of the
// writes that failed.
inline QStringList WriteFromTwoThreadsAtOnce(const QString& path, int rounds,
                                             const std::function<TSong(int, int)>& song)
{
    QStringList errors[2];
    auto writer = [&](int who) {
        for (int round = 1; round <= rounds; ++round)
            if (!WriteSong(path, song(who, round)))
                errors[who] << LastWriteError();
    };
    std::thread a(writer, 0), b(writer, 1);
    a.join();
    b.join();
    return errors[0] + errors[1];
}
