/*
 * Checks that input_is_output() answers by the identity of a disk file, not by its name or
 * contents. A temporary_directory makes the files and a hard link; each pair is then opened, the
 * input through open_input_file() and the output in is_output_with_stdout(), which swaps the
 * standard handle for the call. The handles have to be closed before the directory object goes,
 * because files opened here do not share deletion.
 */
#include "platform/input_file.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

namespace {

// A fresh directory under the system's temporary one, removed with its
// files when the object goes.
class temporary_directory {
public:
    temporary_directory()
    {
        char base[MAX_PATH];
        GetTempPathA(sizeof base, base);
        // The process id keeps test processes that run at once out of each other's directory.
        // GetTempPathA() ends its path in a backslash, so none is added.
        path_ = std::string(base) + "input_file_test_" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~temporary_directory()
    {
        // Files go first: RemoveDirectoryA() fails on a directory that still holds something.
        for (const std::string& name : names_)
            DeleteFileA(name.c_str());
        RemoveDirectoryA(path_.c_str());
    }
    std::string file(const char* name, const char* text)
    {
        const std::string path = path_ + "\\" + name;
        const HANDLE handle =
            CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(handle, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
        CloseHandle(handle);
        names_.push_back(path);
        return path;
    }
    std::string link(const char* name, const std::string& target)
    {
        const std::string path = path_ + "\\" + name;
        // An empty path reports the failure, for instance on a file system without hard links; the
        // test stops on it.
        if (!CreateHardLinkA(path.c_str(), target.c_str(), nullptr))
            return std::string();
        names_.push_back(path);
        return path;
    }

private:
    std::string path_;
    std::vector<std::string> names_;
};

// input_is_output() for the input, with `output` opened for writing as this
// process's stdout for the call. (The standard handles that Wine makes of a
// Linux process's descriptors give no file information; these do.)
bool is_output_with_stdout(const input_file& input, const std::string& output)
{
    const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    // The input is already open for reading, so this open has to share reading, or it fails when
    // both are one file.
    const HANDLE handle = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE) << output;
    SetStdHandle(STD_OUTPUT_HANDLE, handle);
    const bool result = input_is_output(input);
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CloseHandle(handle);
    return result;
}

TEST(InputIsOutput, IsTheSameDiskFileOnly)
{
    temporary_directory directory;
    const std::string input_name = directory.file("input", "x\n");
    const std::string other = directory.file("other", "x\n");
    const std::string link = directory.link("link", input_name);
    ASSERT_FALSE(link.empty());
    struct output_case {
        const char* what;
        std::string input;
        std::string output;
        bool same;
    };
    // NUL is a character device, so the check on GetFileType() answers false before volume and
    // index are compared.
    const output_case cases[] = {
        {"the file itself", input_name, input_name, true},
        {"another name of it", input_name, link, true},
        {"another file", input_name, other, false},
        {"the null device, which reads as empty", "NUL", "NUL", false},
    };
    for (const output_case& c : cases) {
        input_file input;
        ASSERT_EQ(open_input_file(c.input.c_str(), &input), 0) << c.what;
        EXPECT_EQ(is_output_with_stdout(input, c.output), c.same) << c.what;
        CloseHandle(reinterpret_cast<HANDLE>(input.handle));
    }
}

} // namespace
