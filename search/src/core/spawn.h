// Starting a child process with posix_spawn: the one place where the
// program's children get their standard files, signal state and session.
// Programs are always given as a path and an argument vector of bytes:
// nothing passes through a shell, and a name that is not valid in any
// encoding reaches the child exactly as it was given.
#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <vector>

#include <sys/types.h>

// NUL-terminated copies of byte strings and the pointer array that argv and
// envp need; it must outlive the spawn call.
class SpawnVector
{
public:
    void add(QByteArray bytes) { storage_.append(std::move(bytes)); }
    char *const *finish();

private:
    QByteArrayList storage_;
    std::vector<char *> pointers_;
};

struct SpawnOptions
{
    int outputFd = -1;       // standard output and error; -1 keeps the caller's
    bool newSession = false; // the child leads a session of its own
};

// Standard input from /dev/null; signal mask and the dispositions of the
// ending signals reset, so a child of a program that ignores SIGPIPE or
// SIGTERM still ends normally. Returns 0 or an errno value.
int spawnChild(pid_t *pid, const char *path, char *const argv[], char *const envp[],
               const SpawnOptions &options);
