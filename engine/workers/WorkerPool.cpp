/*
 * Starts the running program's own file as a child process, exchanges records with it over a
 * socket pair and reaps it. start forks, execs with one socket end as descriptor 3 and sends the
 * request; send then writes further records, readAvailable collects bytes without blocking, and
 * next cuts whole records out of them. kill and reap both end the child and clear the pid and
 * channel, after which start can be called again.
 */
#include "engine/workers/WorkerPool.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/workers/WorkerMain.h"

namespace pixtrimmo {

std::string WorkerProgram() {
    static const std::string program = [] {
        char path[4096];
        // readlink adds no terminating zero, so the string is built from the returned length; a
        // failure gives an empty path, on which start returns false.
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
    }();
    return program;
}

namespace {

/// The environment of a worker: ours, with large pictures in huge pages
/// where the system offers them (a third fewer page faults on a 12 MP
/// picture; without transparent huge pages the tunable does nothing).
std::vector<std::string> WorkerEnvironment() {
    constexpr const char* kTunables = "GLIBC_TUNABLES=";
    std::vector<std::string> env;
    std::string tunables = std::string(kTunables) + "glibc.malloc.hugetlb=1";
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // A setting already present is kept and extended after a colon, the separator glibc
        // expects: "GLIBC_TUNABLES=x=1" becomes "GLIBC_TUNABLES=x=1:glibc.malloc.hugetlb=1".
        if (entry.rfind(kTunables, 0) == 0)
            tunables = entry + ":glibc.malloc.hugetlb=1";
        else
            env.push_back(entry);
    }
    env.push_back(tunables);
    return env;
}

} // namespace

WorkerProcess::~WorkerProcess() {
    kill();
}

bool WorkerProcess::start(const Record& request, std::uint64_t addressLimitBytes, bool showStderr) {
    // Closes only an old channel, so a previous child must already have gone through kill or reap.
    close();
    const std::string program = WorkerProgram();
    if (program.empty())
        return false;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    char* const argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(kWorkerSwitch),
                          nullptr};
    // Built before the fork because the child must not allocate. envp points into these strings,
    // so they stay unchanged until exec.
    std::vector<std::string> environment = WorkerEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, the death signal would never come; a changed
        // parent pid reveals that case.
        if (::getppid() != parent)
            ::_exit(126);
        // dup2 of 3 onto itself would do nothing and leave close-on-exec set, so the flag is
        // cleared by hand; a real dup2 yields a copy without it.
        if (pair[1] == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(pair[1], 3);
        if (nullFd >= 0) {
            ::dup2(nullFd, 0);
            ::dup2(nullFd, 1);
            if (!showStderr)
                ::dup2(nullFd, 2);
        }
        // The limit survives exec and therefore applies to the worker's whole run.
        if (addressLimitBytes > 0) {
            const rlimit limit{addressLimitBytes, addressLimitBytes};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ::close(pair[1]);
    if (nullFd >= 0)
        ::close(nullFd);
    if (pid < 0) {
        ::close(pair[0]);
        return false;
    }
    pid_ = pid;
    channel_ = pair[0];
    buffer_.clear();
    job = -1;
    // False here can still leave a child recorded in pid_; kill or the destructor then reaps it.
    return send(request);
}

bool WorkerProcess::send(const Record& record) {
    return channel_ >= 0 && SendRecord(channel_, record);
}

bool WorkerProcess::readAvailable() {
    char chunk[65536];
    for (;;) {
        // Reads until the socket is drained. An end of stream or a real error returns false, but
        // bytes gathered before it stay in buffer_ for next.
        const ssize_t n = ::recv(channel_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
}

std::optional<Record> WorkerProcess::next() {
    return Record::take(buffer_);
}

void WorkerProcess::close() {
    if (channel_ >= 0)
        ::close(channel_);
    channel_ = -1;
}

void WorkerProcess::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        // An interrupted wait is repeated, since otherwise the child would remain a zombie.
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
    close();
}

std::string WorkerProcess::reap() {
    int status = 0;
    std::string reason = "the worker stopped";
    if (pid_ > 0) {
        // A worker whose stream ended is ending; one that lingers is stopped.
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // SIGKILL does not alter the status of a child that has already exited: an exit with 2
        // reads "the worker ended with status 2", while one still running reports signal 9.
        if (WIFSIGNALED(status))
            reason = "the decoder stopped: signal " + std::to_string(WTERMSIG(status));
        else if (WIFEXITED(status))
            reason = "the worker ended with status " + std::to_string(WEXITSTATUS(status));
    }
    pid_ = -1;
    close();
    return reason;
}

} // namespace pixtrimmo
