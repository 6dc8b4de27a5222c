#include "windows/console.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace {

constexpr UINT Cp437 = 437;
constexpr SHORT PageColumns = 80;
constexpr WORD DosTextAttribute = 0x07;

// Processes attached to the console; 1 when it is this one's alone.
DWORD ConsoleProcesses() {
    std::array<DWORD, 2> processes{};
    return GetConsoleProcessList(processes.data(), static_cast<DWORD>(processes.size()));
}

bool IsConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

// Writes after FreeConsole would go to handles that are gone.
void WriteNowhere() {
    static_cast<void>(std::freopen("NUL", "w", stdout));
    static_cast<void>(std::freopen("NUL", "w", stderr));
}

void ClearVisibleRows(HANDLE out, const CONSOLE_SCREEN_BUFFER_INFO& info, WORD attribute) {
    const SMALL_RECT& window = info.srWindow;
    for (SHORT row = window.Top; row <= window.Bottom; ++row) {
        DWORD written = 0;
        const COORD start{0, row};
        FillConsoleOutputCharacterA(out, ' ', static_cast<DWORD>(info.dwSize.X), start, &written);
        FillConsoleOutputAttribute(out, attribute, static_cast<DWORD>(info.dwSize.X), start, &written);
    }
}

void WriteRow(HANDLE out, std::span<const std::uint8_t> row, SHORT column0Width, COORD start, bool colour) {
    std::vector<char> characters;
    std::vector<WORD> attributes;
    for (SHORT column = 0; column < column0Width; ++column) {
        const std::uint8_t character = row[static_cast<std::size_t>(column) * 2];
        characters.push_back(static_cast<char>(character == 0x00 ? ' ' : character));
        attributes.push_back(row[static_cast<std::size_t>(column) * 2 + 1]);
    }
    DWORD written = 0;
    WriteConsoleOutputCharacterA(out, characters.data(), static_cast<DWORD>(characters.size()), start, &written);
    if (colour) {
        WriteConsoleOutputAttribute(out, attributes.data(), static_cast<DWORD>(attributes.size()), start, &written);
    }
}

}  // namespace

StandardOutput TakeStandardOutput() {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (IsConsole(out)) {
        if (ConsoleProcesses() == 1 && IsWindowVisible(GetConsoleWindow()) != 0) {
            FreeConsole();
            WriteNowhere();
            return StandardOutput::None;
        }
        return StandardOutput::Console;
    }
    const DWORD type = out == nullptr || out == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : GetFileType(out);
    if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE || type == FILE_TYPE_CHAR) {
        return StandardOutput::Stream;
    }
    WriteNowhere();
    return StandardOutput::None;
}

bool WriteTextPageToConsole(std::span<const std::uint8_t> cells, int cursorRow, bool colour) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!IsConsole(out) || GetConsoleScreenBufferInfo(out, &info) == 0) {
        return false;
    }
    std::fflush(stdout);
    const UINT previousPage = GetConsoleOutputCP();
    SetConsoleOutputCP(Cp437);
    ClearVisibleRows(out, info, colour ? DosTextAttribute : info.wAttributes);
    const SHORT top = info.srWindow.Top;
    const SHORT width = std::min(PageColumns, info.dwSize.X);
    const int rows = std::min<int>(cursorRow, static_cast<int>(cells.size() / (PageColumns * 2)));
    for (int row = 0; row < rows && top + row < info.dwSize.Y; ++row) {
        WriteRow(out, cells.subspan(static_cast<std::size_t>(row) * PageColumns * 2, PageColumns * 2), width,
                 COORD{0, static_cast<SHORT>(top + row)}, colour);
    }
    SetConsoleOutputCP(previousPage);
    const auto lastRow = static_cast<SHORT>(info.dwSize.Y - 1);
    SetConsoleCursorPosition(out, COORD{0, std::min(static_cast<SHORT>(top + cursorRow), lastRow)});
    return true;
}
