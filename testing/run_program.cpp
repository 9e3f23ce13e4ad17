#include "testing/run_program.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string read_whole_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> pinned_environment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
    // A preloaded library would make ASan refuse to start; it still checks
    // everything else.
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* parent = std::getenv("ASAN_OPTIONS"))
        asan += std::string(":") + parent;
    env.push_back(asan);
    if (const char* parent = std::getenv("UBSAN_OPTIONS"))
        env.push_back(std::string("UBSAN_OPTIONS=") + parent);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

int wait_for(pid_t pid)
{
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    return wait_status;
}

void set_status(int wait_status, run_result* result)
{
    if (WIFEXITED(wait_status))
        result->status = WEXITSTATUS(wait_status);
    else if (WIFSIGNALED(wait_status))
        result->signal = WTERMSIG(wait_status);
}

} // namespace

started_program start_program(const run_request& request)
{
    started_program started;
    char pattern[] = "/tmp/run-capture-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return started;
    }
    started.capture_dir = pattern;
    const std::string out_path = started.capture_dir + "/out";
    const std::string err_path = started.capture_dir + "/err";

    std::vector<std::string> arguments = request.arguments;
    std::vector<std::string> environment = pinned_environment(request.environment);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);

    started.pid = fork();
    if (started.pid == 0) {
        const int in = open(request.input_path.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(request.directory.c_str()) != 0)
            _exit(126);
        execve(request.program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (started.pid < 0)
        ADD_FAILURE() << "fork: " << std::strerror(errno);
    return started;
}

run_result finish_program(started_program& started)
{
    run_result result;
    if (started.pid <= 0)
        return result;
    set_status(wait_for(started.pid), &result);
    result.output = read_whole_file(started.capture_dir + "/out");
    result.errors = read_whole_file(started.capture_dir + "/err");
    std::filesystem::remove_all(started.capture_dir);
    started.pid = -1;
    return result;
}

run_result run_program(const run_request& request)
{
    started_program started = start_program(request);
    return finish_program(started);
}

std::vector<std::string> fixed_clock_environment(long long epoch, const char* library_path)
{
    return {std::string("LD_PRELOAD=") + library_path, "FIXED_CLOCK_EPOCH=" + std::to_string(epoch)};
}

run_result run_on_terminal(const run_request& request)
{
    run_result result;
    int controller = -1;
    int terminal = -1;
    if (openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return result;
    }
    struct termios mode;
    tcgetattr(terminal, &mode);
    cfmakeraw(&mode);
    tcsetattr(terminal, TCSANOW, &mode);

    std::vector<std::string> arguments = request.arguments;
    std::vector<std::string> environment = pinned_environment(request.environment);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(request.input_path.c_str(), O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(terminal, 1) < 0 || dup2(terminal, 2) < 0 ||
            chdir(request.directory.c_str()) != 0)
            _exit(126);
        execve(request.program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(terminal);
    // Reading ends with EIO once the program, the last holder of the
    // terminal, has gone.
    char block[4096];
    for (;;) {
        const ssize_t got = read(controller, block, sizeof block);
        if (got > 0)
            result.output.append(block, static_cast<std::size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(controller);
    if (pid > 0)
        set_status(wait_for(pid), &result);
    return result;
}
