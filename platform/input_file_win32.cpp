#include "platform/input_file.h"

#include <cerrno>
#include <windows.h>

#include "platform/windows_error.h"

int open_input_file(const char* name, input_file* out)
{
    // Others may read and write the file while it is open, but not delete
    // or rename it.
    const HANDLE handle = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return error_number_from_windows(GetLastError());
    const DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION information;
    if (type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(handle);
        return EACCES;
    }
    out->handle = reinterpret_cast<std::intptr_t>(handle);
    out->is_device = type == FILE_TYPE_CHAR;
    return 0;
}

long long read_input_file(const input_file& file, char* buffer, std::size_t size)
{
    const DWORD wanted = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD got = 0;
    if (ReadFile(reinterpret_cast<HANDLE>(file.handle), buffer, wanted, &got, nullptr))
        return got;
    // A pipe whose writer has gone has simply ended.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool seek_input_file(const input_file& file, long long offset)
{
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SetFilePointerEx(reinterpret_cast<HANDLE>(file.handle), distance, nullptr, FILE_BEGIN) != 0;
}
