#pragma once
// Holds every file this process writes to at most `bytes` while in scope:
// writes past the limit fail (EFBIG) as on a full disk, without a signal.
// The limit and the signal's handling are put back at the end of the scope.
#include <sys/resource.h>

#include <csignal>

class filesizelimit {
public:
    explicit filesizelimit(rlim_t bytes) {
        previoushandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit held = previous;
        held.rlim_cur = bytes;
        applied = setrlimit(RLIMIT_FSIZE, &held) == 0;
    }
    ~filesizelimit() {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previoushandler);
    }
    filesizelimit(const filesizelimit&) = delete;
    filesizelimit& operator=(const filesizelimit&) = delete;

    bool applied = false;

private:
    rlimit previous{};
    void (*previoushandler)(int) = SIG_DFL;
};
