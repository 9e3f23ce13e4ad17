#include "platform/input_file.h"

#include <cerrno>
#include <windows.h>

#include "platform/detail/windows_error.h"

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
    out->is_regular = type == FILE_TYPE_DISK;
    return 0;
}

long long read_input_file(const input_file& file, char* buffer, std::size_t size, int* error)
{
    const DWORD wanted = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD got = 0;
    if (ReadFile(reinterpret_cast<HANDLE>(file.handle), buffer, wanted, &got, nullptr))
        return got;
    // A pipe whose writer has gone has simply ended, as a file at its end.
    const DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF)
        return 0;
    *error = error_number_from_windows(code);
    return -1;
}

bool input_is_output(const input_file& file)
{
    // A console or the NUL device may be both; a disk file is the same one
    // when its volume and index are.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    BY_HANDLE_FILE_INFORMATION input_information;
    BY_HANDLE_FILE_INFORMATION output_information;
    return output != nullptr && output != INVALID_HANDLE_VALUE && GetFileType(output) == FILE_TYPE_DISK &&
           GetFileInformationByHandle(reinterpret_cast<HANDLE>(file.handle), &input_information) &&
           GetFileInformationByHandle(output, &output_information) &&
           input_information.dwVolumeSerialNumber == output_information.dwVolumeSerialNumber &&
           input_information.nFileIndexHigh == output_information.nFileIndexHigh &&
           input_information.nFileIndexLow == output_information.nFileIndexLow;
}

bool seek_input_file(const input_file& file, long long offset)
{
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    return SetFilePointerEx(reinterpret_cast<HANDLE>(file.handle), distance, nullptr, FILE_BEGIN) != 0;
}

long long input_file_size(const input_file& file)
{
    LARGE_INTEGER size;
    if (!file.is_regular || GetFileSizeEx(reinterpret_cast<HANDLE>(file.handle), &size) == 0)
        return -1;
    return size.QuadPart;
}

// Holes are not looked for: a sparse file is mapped as any other.
long long input_hole_from(const input_file&, long long)
{
    return -1;
}
