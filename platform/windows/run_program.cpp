#include "platform/run_program.hpp"

#include <windows.h>

#include <cerrno>
#include <algorithm>

#include "platform/windows/wide_text.hpp"

namespace platform {

namespace {

constexpr std::size_t kMaxOutput = 1 << 20;

// One argument as the C runtime of the started program splits its command line back.
void appendQuoted(std::wstring& line, const std::wstring& arg)
{
    if (!line.empty())
        line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Takes what the pipe holds now, without waiting for more.
void drain(HANDLE pipe, std::string& output)
{
    char chunk[4096];
    DWORD available = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        DWORD n = 0;
        if (!ReadFile(pipe, chunk, std::min<DWORD>(available, sizeof chunk), &n, nullptr) || n == 0)
            return;
        if (output.size() < kMaxOutput)
            output.append(chunk, std::min<std::size_t>(n, kMaxOutput - output.size()));
    }
}

}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout)
{
    ProgramRun run;
    if (argv.empty()) {
        run.startError = EINVAL;
        return run;
    }
    std::wstring commandLine;
    for (const auto& arg : argv)
        appendQuoted(commandLine, windows::toWide(arg));

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        run.startError = windows::errnoOf(GetLastError());
        return run;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &process);
    const DWORD startError = started ? 0 : GetLastError();
    CloseHandle(writeEnd);
    if (nul != INVALID_HANDLE_VALUE)
        CloseHandle(nul);
    if (!started) {
        CloseHandle(readEnd);
        run.startError = windows::errnoOf(startError);
        return run;
    }
    CloseHandle(process.hThread);

    // The pipe is emptied while the program runs, so that a full pipe never stalls it; a program that
    // handed the pipe on to another one does not keep the run going once it has ended itself.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    constexpr DWORD kStepMs = 10;
    DWORD state = WAIT_TIMEOUT;
    while (state == WAIT_TIMEOUT && std::chrono::steady_clock::now() < deadline) {
        drain(readEnd, run.output);
        state = WaitForSingleObject(process.hProcess, kStepMs);
    }
    if (state == WAIT_OBJECT_0) {
        drain(readEnd, run.output);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exitCode = static_cast<int>(code);
    } else {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, INFINITE);
        run.timedOut = true;
    }
    CloseHandle(process.hProcess);
    CloseHandle(readEnd);
    return run;
}

}  // namespace platform
