#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// What to run. The program runs in a pinned environment (PATH, LC_ALL=C, no
// TZ, the sanitizers' options) plus `environment`, with stdin from
// `input_path` (or, with `input_through_pipe`, a pipe that carries
// `input_bytes`), stdout captured in a file or sent to `output_path`, and
// stderr captured in a file.
struct run_request {
    std::string program;                  // the file to execute
    std::vector<std::string> arguments;   // the whole argument vector, its name included
    std::vector<std::string> environment; // extra NAME=value entries
    std::string directory = ".";
    std::string input_path = "/dev/null";
    bool input_through_pipe = false;
    std::string input_bytes;
    std::string output_path;
    bool append_output = false; // output_path opened to append (>>), not truncated
    // Hostile set-ups: stdin or stdout closed, stdout a pipe the test reads
    // itself (started_program::output_pipe), SIGPIPE ignored.
    bool close_input = false;
    bool close_output = false;
    bool output_through_pipe = false;
    bool output_nonblocking = false; // that pipe's writing end O_NONBLOCK, as a parent may leave it
    bool ignore_sigpipe = false;
    // stdout or stderr a pipe whose reader has gone before the program starts.
    bool output_reader_gone = false;
    bool errors_reader_gone = false;
};

// A request to run `program` in `directory` with the given arguments after
// its name, which is the program's file name.
run_request program_request(const std::string& program, const std::string& directory,
                            const std::vector<std::string>& arguments, std::vector<std::string> environment = {});

struct run_result {
    int status = -1;      // the exit status (0-255; all 32 bits of a Windows program), or -1 when killed by a signal
    int signal = 0;       // the signal that ended it, if any
    std::string output;   // all bytes written to stdout
    std::string errors;   // all bytes written to stderr
};

// Starts the program and returns at once; finish_program() collects it.
struct started_program {
    pid_t pid = -1;
    std::string program;
    std::string capture_dir;
    int input_pipe = -1;
    std::string input_bytes;
    int output_pipe = -1; // finish_program() reads what is left of it
};
started_program start_program(const run_request& request);
run_result finish_program(started_program& started);

// A program whose name ends in .exe, in a build whose target is Windows,
// runs under Wine (see run_program.cpp): its arguments and name reach it as
// typed, a TZ entry of `environment` is set on the Windows side, and its
// status is its whole 32-bit exit code.
run_result run_program(const run_request& request);

// Runs the program with stdout and stderr both on one terminal (a raw
// pseudo-terminal, so bytes arrive unchanged), and returns what the terminal
// showed, in order, in `output`.
run_result run_on_terminal(const run_request& request);

// The request, run as the unprivileged user nobody when the tests run as
// root (setpriv), so that file permissions apply.
run_request as_unprivileged(run_request request);

// The command that runs the program itself, for a tool that must see its own
// code (valgrind): the program, not its stand-in, where this machine's kernel
// runs a program built for another processor (32-bit x86).
std::vector<std::string> direct_command(const std::string& program);

// A signal as the programs' fault library (testing/copy_faults.c) takes it:
// its name (TERM), which holds on every processor while some numbers differ
// (mips), or its number where it has no name (the real-time ones).
std::string signal_for_program(int signal_number);

// Environment entries that freeze the program's clock at `epoch` seconds.
std::vector<std::string> fixed_clock_environment(long long epoch, const char* library_path);
