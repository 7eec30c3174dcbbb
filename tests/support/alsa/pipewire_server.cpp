/*
 * Runs outside programs for tests: the scripts that start and stop a private PipeWire server,
 * helpers in the background, and commands whose output is wanted. All of them start through
 * spawn(), which wires up the standard descriptors and passes on this process's current
 * environment. That matters for order: a successful PipeWireServer constructor changes the
 * environment, so programs meant to reach the server must be started after it. The destructors
 * stop what was started but do not restore the old environment.
 */
#include "tests/support/alsa/pipewire_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace test_support::alsa {

namespace {

const std::filesystem::path kScripts = ONDIVAR_PIPEWIRE_SCRIPTS;

// Starts argv[0] (searched in PATH) with standard output going to `out` and standard
// error to `err` (descriptors, -1 for /dev/null); -1 when it cannot be started.
pid_t spawn(const std::vector<std::string>& argv, int out, int err) {
    // The pointers refer to the caller's strings, which outlive the call; the null entry ends the
    // list as the exec family requires. argv must not be empty, since its first entry names the
    // program.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const int to[] = {out, err};
    for (int target = 1; target <= 2; ++target) {
        // The copy made by dup2 does not inherit close-on-exec, so callers can open their
        // descriptors with O_CLOEXEC and the child still keeps its standard output and error.
        if (to[target - 1] >= 0) posix_spawn_file_actions_adddup2(&actions, to[target - 1], target);
        else posix_spawn_file_actions_addopen(&actions, target, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int r = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? pid : -1;
}

int wait_for(pid_t pid) {
    int status = 0;
    // A signal handled by this process can interrupt the wait, which is then simply repeated. A
    // child killed by a signal has no exit code and gives -1.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program to its end, its output appended to `log`; its exit code, or -1.
int run_logged(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    // If the log cannot be opened, fd is -1 and spawn() uses /dev/null, so the program still runs,
    // only without a log.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const pid_t pid = spawn(argv, fd, fd);
    if (fd >= 0) close(fd);
    return pid < 0 ? -1 : wait_for(pid);
}

// Takes over the variables that reach the server ("export K='V'" and "unset K" lines).
void adopt_env(const std::filesystem::path& file) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("unset ", 0) == 0) unsetenv(line.substr(6).c_str());
        if (line.rfind("export ", 0) != 0) continue;
        // For "export A='b c'" the equals sign is at index 8, so the name is the one character
        // from index 7 and the value loses its outer quotes to become b c.
        const auto eq = line.find('=');
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '\'') value = value.substr(1, value.size() - 2);
        setenv(line.substr(7, eq - 7).c_str(), value.c_str(), 1);
    }
}

}  // namespace

PipeWireServer::PipeWireServer(const std::filesystem::path& dir, unsigned rate) : dir_(dir) {
    running_ = run_logged({(kScripts / "pipewire-up.sh").string(), dir_.string(), std::to_string(rate)},
                          dir_.string() + ".log") == 0;
    if (!running_) return;
    adopt_env(dir_ / "env");
    unsetenv("ALSA_CONFIG_PATH");
}

// The stop script runs even when the constructor failed, so running_ is not consulted.
PipeWireServer::~PipeWireServer() {
    run_logged({(kScripts / "pipewire-down.sh").string(), dir_.string()}, dir_.string() + ".log");
}

std::string PipeWireServer::log() const {
    std::ifstream in(dir_.string() + ".log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

pid_t PipeWireServer::daemon_pid() const {
    // The start script records the session bus first, then the daemon.
    std::ifstream in(dir_ / "pids");
    // Both stay 0 when the file is missing. Check for 0 before signalling: kill() with pid 0
    // addresses the caller's own process group.
    pid_t bus = 0, pipewire = 0;
    in >> bus >> pipewire;
    return pipewire;
}

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const std::filesystem::path& log) {
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_ = spawn(argv, fd, fd);
    if (fd >= 0) close(fd);
}

BackgroundProgram::~BackgroundProgram() {
    if (pid_ < 0) return;
    kill(pid_, SIGKILL);
    wait_for(pid_);
}

bool BackgroundProgram::running() {
    if (pid_ < 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == 0) return true;
    // waitpid has reaped the child, so its id may be given to another process; forgetting it keeps
    // the destructor from signalling that one.
    pid_ = -1;
    return false;
}

std::string output_of(const std::vector<std::string>& argv) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = spawn(argv, fds[1], -1);
    // The parent's write end must be closed, or the read loop would never see the end of the
    // output.
    close(fds[1]);
    std::string out;
    char buffer[4096];
    // Read to the end before waiting: a program that fills the pipe blocks until somebody reads,
    // and waiting first would then hang both sides.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) out.append(buffer, static_cast<std::size_t>(n));
        else if (errno != EINTR) break;
    }
    close(fds[0]);
    if (pid < 0 || wait_for(pid) != 0) return {};
    return out;
}

}  // namespace test_support::alsa
