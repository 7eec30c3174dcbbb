/*
 * Forks, runs the body in the child and brings its text back to the parent through a pipe. The
 * parent reads to the end before it waits; waiting first could block both sides once the output
 * fills the pipe.
 */
#include "tests/support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace test_support {

ChildResult run_in_child(const std::function<int(std::string& out)>& body) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        ::close(pipe_fds[0]);
        std::string out;
        int code = body(out);
        for (std::size_t done = 0; done < out.size();) {
            // A write may take only part of the text, so the next one goes on from `done`.
            ssize_t n = ::write(pipe_fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        ::_exit(code);
    }
    ::close(pipe_fds[1]);
    ChildResult result;
    char buf[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        result.output.append(buf, std::size_t(n));
    }
    ::close(pipe_fds[0]);
    // Only a wait interrupted by a signal is repeated.
    while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
    return result;
}

}  // namespace test_support
