/*
 * Builds the NUL-terminated argv and envp pointer arrays from stored byte strings and starts a
 * child through posix_spawn. The child reads standard input from /dev/null, may have its output
 * redirected, and starts with an empty signal mask and default dispositions for the ending
 * signals.
 */
#include "core/spawn.h"

#include <csignal>

#include <fcntl.h>
#include <spawn.h>

char *const *SpawnVector::finish()
{
    // Rebuilt on every call, so the array always ends in the null pointer that exec needs, and the
    // pointers stay valid while storage_ is unchanged.
    pointers_.clear();
    for (QByteArray &bytes : storage_)
        pointers_.push_back(bytes.data());
    pointers_.push_back(nullptr);
    return pointers_.data();
}

int spawnChild(pid_t *pid, const char *path, char *const argv[], char *const envp[],
               const SpawnOptions &options)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    // Every object that was initialised is destroyed on each return path, and the first non-zero
    // result skips the remaining steps and is returned.
    int rc = posix_spawn_file_actions_init(&actions);
    if (rc != 0)
        return rc;
    rc = posix_spawnattr_init(&attributes);
    if (rc != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return rc;
    }
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGTERM, SIGINT, SIGQUIT, SIGHUP})
        sigaddset(&defaults, sig);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.newSession)
        flags |= POSIX_SPAWN_SETSID;

    rc = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0 && options.outputFd >= 0)
        rc = posix_spawn_file_actions_adddup2(&actions, options.outputFd, 1);
    if (rc == 0 && options.outputFd >= 0)
        rc = posix_spawn_file_actions_adddup2(&actions, options.outputFd, 2);
    if (rc == 0)
        rc = posix_spawnattr_setsigmask(&attributes, &noSignals);
    if (rc == 0)
        rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attributes, flags);
    if (rc == 0)
        rc = posix_spawn(pid, path, &actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}
