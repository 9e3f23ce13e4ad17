#include "testing/run_program.h"
#include "testing/target_platform.h"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pty.h>
#include <sstream>
#include <grp.h>
#include <sys/stat.h>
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

// A Windows program runs through Wine and the start_program helper, which
// passes the arguments and the name as typed (in hex, so that no byte is
// lost), sets TZ on the Windows side from the request's TZ entry or clears
// it, and writes the exit code to status_path. The request's other entries
// reach the program through Wine's own environment, which its processes
// share (a preloaded clock freezes the helper's too); a SYSTEM_TZ entry
// becomes Wine's TZ, the zone Windows calls the system's, and LD_PRELOAD
// goes as WINE_PRELOAD, which wine.sh hands to the Wine loader alone.
bool runs_through_wine(const std::string& program)
{
    return target_is_windows && program.size() > 4 && program.compare(program.size() - 4, 4, ".exe") == 0;
}

std::string windows_path(const std::string& path)
{
    std::string result = "Z:";
    for (char c : path)
        result += c == '/' ? '\\' : c;
    return result;
}

std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string result = "x";
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        result += digits[byte >> 4];
        result += digits[byte & 15];
    }
    return result;
}

void wrap_for_wine(const std::string& status_path, std::string* program, std::vector<std::string>* arguments,
                   std::vector<std::string>* environment)
{
    std::string entries;
    std::vector<std::string> kept;
    for (const std::string& entry : *environment) {
        if (entry.compare(0, 3, "TZ=") == 0)
            entries += entry + "\n";
        else if (entry.compare(0, 10, "SYSTEM_TZ=") == 0)
            kept.push_back(entry.substr(7));
        else if (entry.compare(0, 11, "LD_PRELOAD=") == 0)
            kept.push_back("WINE_PRELOAD=" + entry.substr(11));
        else
            kept.push_back(entry);
    }
    std::vector<std::string> wrapped = {"wine.sh", START_PROGRAM_PATH, windows_path(status_path), hex(entries),
                                        hex(windows_path(*program)),
                                        hex(arguments->empty() ? std::string() : (*arguments)[0])};
    for (std::size_t i = 1; i < arguments->size(); ++i)
        wrapped.push_back(hex((*arguments)[i]));
    *program = WINE_PATH;
    *arguments = wrapped;
    *environment = kept;
}

// For programs built for another processor the preloaded libraries are
// theirs: LD_PRELOAD reaches the program's stand-in (testing/emulated_program.c)
// as TARGET_LD_PRELOAD, so that no loader of this machine meets it on the
// way (in prlimit or setpriv before the program), which would refuse it with
// a message.
void preload_through_stand_in(std::vector<std::string>* environment)
{
    for (std::string& entry : *environment)
        if (entry.compare(0, 11, "LD_PRELOAD=") == 0)
            entry = "TARGET_" + entry;
}

std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Forks a child with the given descriptors as its stdin, stdout and stderr
// (-1: closed), which runs the request's program in its directory. A Windows
// program leaves its status in status_path.
pid_t spawn(const run_request& request, int in, int out, int err, const std::string& status_path)
{
    std::string program = request.program;
    std::vector<std::string> arguments = request.arguments;
    std::vector<std::string> extra = request.environment;
    if (runs_through_wine(program))
        wrap_for_wine(status_path, &program, &arguments, &extra);
    if (target_has_stand_in)
        preload_through_stand_in(&extra);
    std::vector<std::string> environment = pinned_environment(extra);
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    const pid_t pid = fork();
    if (pid == 0) {
        const int wanted[3] = {in, out, err};
        for (int fd = 0; fd < 3; ++fd) {
            if (wanted[fd] < 0)
                close(fd);
            else if (dup2(wanted[fd], fd) < 0)
                _exit(126);
        }
        if (chdir(request.directory.c_str()) != 0)
            _exit(126);
        signal(SIGPIPE, request.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    if (pid < 0)
        ADD_FAILURE() << "fork: " << std::strerror(errno);
    return pid;
}

int wait_for(pid_t pid)
{
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    return wait_status;
}

// A status that no test expects, for a Windows program that reported none.
constexpr int no_status_reported = -100000;

void set_status(int wait_status, const std::string& program, const std::string& status_path, run_result* result)
{
    if (WIFSIGNALED(wait_status))
        result->signal = WTERMSIG(wait_status);
    if (!runs_through_wine(program)) {
        if (WIFEXITED(wait_status))
            result->status = WEXITSTATUS(wait_status);
        return;
    }
    // A helper that could not start the program, or did not run, reports
    // nothing: that must fail. (A PE32 program that Wine cannot run ends
    // with 0, reported as such; windows_programs_start catches that.)
    std::ifstream in(status_path);
    unsigned long code = 0;
    if (!(in >> code)) {
        ADD_FAILURE() << "the Windows program reported no exit code (did it start?); Wine's status "
                      << (WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1);
        result->status = no_status_reported;
        return;
    }
    result->status = static_cast<int>(static_cast<std::uint32_t>(code));
}

// The writing end of a pipe whose reading end is closed already.
int broken_pipe()
{
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0)
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
    close(ends[0]);
    return ends[1];
}

} // namespace

run_request program_request(const std::string& program, const std::string& directory,
                            const std::vector<std::string>& arguments, std::vector<std::string> environment)
{
    run_request request;
    request.program = program;
    request.arguments = {std::filesystem::path(program).filename().string()};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment = std::move(environment);
    request.directory = directory;
    return request;
}

started_program start_program(const run_request& request)
{
    started_program started;
    char pattern[] = "/tmp/run-capture-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return started;
    }
    started.capture_dir = pattern;
    const std::string out_path = request.output_path.empty() ? started.capture_dir + "/out" : request.output_path;
    const std::string err_path = started.capture_dir + "/err";

    int input_ends[2] = {-1, -1};
    int output_ends[2] = {-1, -1};
    int in = -1;
    int out = -1;
    if (request.input_through_pipe) {
        if (pipe2(input_ends, O_CLOEXEC) != 0)
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
        in = input_ends[0];
    } else if (!request.close_input) {
        in = open(request.input_path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (request.output_through_pipe) {
        if (pipe2(output_ends, O_CLOEXEC) != 0)
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
        out = output_ends[1];
        if (request.output_nonblocking && fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK) != 0)
            ADD_FAILURE() << "fcntl: " << std::strerror(errno);
    } else if (request.output_reader_gone) {
        out = broken_pipe();
    } else if (!request.close_output) {
        out = open(out_path.c_str(), O_WRONLY | O_CREAT | (request.append_output ? O_APPEND : O_TRUNC) | O_CLOEXEC, 0600);
    }
    const int err = request.errors_reader_gone ? broken_pipe()
                                               : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    started.program = request.program;
    started.pid = spawn(request, in, out, err, started.capture_dir + "/status");
    for (int fd : {in, out, err})
        if (fd >= 0)
            close(fd);
    started.input_pipe = input_ends[1];
    started.input_bytes = request.input_bytes;
    started.output_pipe = output_ends[0];
    return started;
}

run_result finish_program(started_program& started)
{
    run_result result;
    if (started.input_pipe >= 0) {
        // The program may stop reading early; its going closes the pipe.
        const auto old_handler = signal(SIGPIPE, SIG_IGN);
        std::size_t done = 0;
        while (done < started.input_bytes.size()) {
            const ssize_t written =
                write(started.input_pipe, started.input_bytes.data() + done, started.input_bytes.size() - done);
            if (written <= 0)
                break;
            done += static_cast<std::size_t>(written);
        }
        close(started.input_pipe);
        signal(SIGPIPE, old_handler);
        started.input_pipe = -1;
    }
    if (started.output_pipe >= 0) {
        char block[65536];
        ssize_t got;
        while ((got = read(started.output_pipe, block, sizeof block)) > 0 || (got < 0 && errno == EINTR))
            if (got > 0)
                result.output.append(block, static_cast<std::size_t>(got));
        close(started.output_pipe);
        started.output_pipe = -1;
    }
    if (started.pid > 0)
        set_status(wait_for(started.pid), started.program, started.capture_dir + "/status", &result);
    result.output += read_whole_file(started.capture_dir + "/out");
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

namespace {

constexpr uid_t unprivileged_id = 65534; // nobody, and nogroup

// Whether the unprivileged user may run the file at path: a child with that
// user's ids alone asks.
bool unprivileged_may_run(const std::string& path)
{
    const pid_t child = fork();
    if (child == 0) {
        const bool may = setgroups(0, nullptr) == 0 && setgid(unprivileged_id) == 0 && setuid(unprivileged_id) == 0 &&
                         access(path.c_str(), X_OK) == 0;
        _exit(may ? 0 : 1);
    }
    return child > 0 && wait_for(child) == 0;
}

std::string& copies_directory()
{
    static std::string directory;
    return directory;
}

void remove_copies() { std::filesystem::remove_all(copies_directory()); }

// A copy, that the unprivileged user may run, of the program at path, in a
// directory of this process's under /tmp that the user may enter, wherever
// the build lies (a checkout in a private directory): the copy's path.
// `kind` keeps a stand-in and its program apart.
std::string reachable_copy(const std::string& path, const std::string& kind)
{
    std::string& directory = copies_directory();
    if (directory.empty()) {
        std::string pattern = "/tmp/unprivileged-programs-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr || chmod(pattern.c_str(), 0755) != 0) {
            ADD_FAILURE() << "a directory for programs the user nobody may run: " << std::strerror(errno);
            return path;
        }
        directory = pattern;
        std::atexit(remove_copies);
    }
    const std::string copy = directory + "/" + kind + "/" + std::filesystem::path(path).filename().string();
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(copy).parent_path(), error);
    chmod(std::filesystem::path(copy).parent_path().c_str(), 0755);
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error || chmod(copy.c_str(), 0755) != 0)
        ADD_FAILURE() << "copying " << path << " for the user nobody: " << error.message();
    return copy;
}

// The program at path, or a copy of it that the unprivileged user may run.
std::string reachable_program(const std::string& path, const std::string& kind)
{
    return unprivileged_may_run(path) ? path : reachable_copy(path, kind);
}

} // namespace

run_request as_unprivileged(run_request request)
{
    if (geteuid() != 0)
        return request;
    std::string program = reachable_program(request.program, "programs");
    // A stand-in runs the program it stands for as that user too.
    if (target_has_stand_in) {
        const std::string target = std::string(TARGET_PROGRAMS_DIR) + "/" +
                                   std::filesystem::path(request.program).filename().string();
        const std::string reachable = reachable_program(target, "target");
        if (reachable != target)
            request.environment.push_back("TARGET_PROGRAM=" + reachable);
    }
    // What cannot be run as that user fails the test here, not as a status
    // that would read as the program's own.
    if (!unprivileged_may_run(program))
        ADD_FAILURE() << "the user nobody cannot run " << program;
    std::vector<std::string> arguments = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program};
    arguments.insert(arguments.end(), request.arguments.begin() + 1, request.arguments.end());
    request.arguments = arguments;
    request.program = "/usr/bin/setpriv";
    return request;
}

std::vector<std::string> direct_command(const std::string& program)
{
    // Under qemu the program is the emulator's to run.
    if (target_has_stand_in && !target_is_emulated)
        return {std::string(TARGET_PROGRAMS_DIR) + "/" + std::filesystem::path(program).filename().string()};
    return {program};
}

std::string signal_for_program(int signal_number)
{
    const char* name = sigabbrev_np(signal_number);
    return name != nullptr ? name : std::to_string(signal_number);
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
    fcntl(controller, F_SETFD, FD_CLOEXEC);
    struct termios mode;
    tcgetattr(terminal, &mode);
    cfmakeraw(&mode);
    tcsetattr(terminal, TCSANOW, &mode);

    char pattern[] = "/tmp/run-status-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    const std::string status_path = std::string(pattern) + "/status";
    const int in = open(request.input_path.c_str(), O_RDONLY | O_CLOEXEC);
    const pid_t pid = spawn(request, in, terminal, terminal, status_path);
    if (in >= 0)
        close(in);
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
        set_status(wait_for(pid), request.program, status_path, &result);
    std::filesystem::remove_all(pattern);
    return result;
}
