// A Windows program that starts another one exactly as a test asks and
// reports how it ended, since Wine passes on neither: it hands Linux only the
// low 8 bits of an exit status, gives argv[0] as a full Z:\ path, and loses
// bytes of the arguments that the locale cannot carry.
//
// usage: start_program STATUS_FILE ENVIRONMENT PROGRAM NAME [ARGUMENT...]
//
// Every argument but STATUS_FILE is "x" followed by its bytes in hex, so
// that any byte survives the trip. ENVIRONMENT is NAME=value entries, each
// ended by a LF, to set for the program alone (a frozen clock preloaded into
// Wine itself would stop it); TZ is cleared unless it is among them. NAME
// is the program's name as typed, its argv[0].
// The program inherits the standard handles; its exit code goes to
// STATUS_FILE as a decimal number, which is written only once it has ended.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <windows.h>

namespace {

bool decode(const char* argument, std::string* out)
{
    if (argument[0] != 'x')
        return false;
    out->clear();
    for (const char* p = argument + 1; p[0] != '\0'; p += 2) {
        unsigned value = 0;
        if (p[1] == '\0' || std::sscanf(p, "%2x", &value) != 1)
            return false;
        out->push_back(static_cast<char>(value));
    }
    return true;
}

// One argument as the runtime's command-line parser will read it back.
void append_argument(std::string* line, const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        *line += argument;
        return;
    }
    *line += '"';
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        line->append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        *line += c;
    }
    line->append(2 * backslashes, '\\');
    *line += '"';
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: start_program STATUS_FILE ENVIRONMENT PROGRAM NAME [ARGUMENT...]\n");
        return 120;
    }
    std::vector<std::string> decoded(static_cast<std::size_t>(argc));
    for (int i = 2; i < argc; ++i) {
        if (!decode(argv[i], &decoded[static_cast<std::size_t>(i)])) {
            std::fprintf(stderr, "start_program: argument %d is not x and hex\n", i);
            return 120;
        }
    }
    SetEnvironmentVariableA("TZ", nullptr);
    const std::string& environment = decoded[2];
    for (std::size_t start = 0, end; (end = environment.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string entry = environment.substr(start, end - start);
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos)
            SetEnvironmentVariableA(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1);
    }
    const std::string& program = decoded[3];

    // The name goes first, quoted only when it holds a blank: the runtime
    // reads argv[0] without escapes.
    std::string line;
    const std::string& name = decoded[4];
    line += name.find_first_of(" \t") == std::string::npos ? name : "\"" + name + "\"";
    for (int i = 5; i < argc; ++i) {
        line += ' ';
        append_argument(&line, decoded[static_cast<std::size_t>(i)]);
    }

    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::vector<char> command(line.begin(), line.end());
    command.push_back('\0');
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "start_program: cannot start %s: error %lu\n", program.c_str(), GetLastError());
        return 121;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (!GetExitCodeProcess(process.hProcess, &code)) {
        std::fprintf(stderr, "start_program: no exit code: error %lu\n", GetLastError());
        return 122;
    }
    std::FILE* status = std::fopen(argv[1], "w");
    if (status == nullptr || std::fprintf(status, "%lu\n", static_cast<unsigned long>(code)) < 0 ||
        std::fclose(status) != 0) {
        std::fprintf(stderr, "start_program: cannot write %s\n", argv[1]);
        return 123;
    }
    return 0;
}
