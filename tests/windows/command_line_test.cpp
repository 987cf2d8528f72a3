// The arguments a process sees when it is started with a given command line:
// the real wide command line, read and split by CommandLineArguments.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "support/hex.h"
#include "windows/windows_test_util.h"

namespace {

// Starts a helper executable with a chosen command line and compares the arguments it reports with
// the expected ones. ArgumentsFor does the work for both tests: it makes a pipe, runs the child
// with its output and errors sent there, reads to the end, checks the exit code and decodes one
// argument from each line. The first test walks a table of quoting rules; the second covers lines
// that hold no program name.
const wchar_t kHelper[] = L"idx_args_helper.exe";

// Starts the helper with exactly this command line and returns the arguments
// it reports.
std::vector<std::string> ArgumentsFor(const std::wstring& commandLine) {
    // Both pipe ends start out inheritable; the read end is taken back below, so that the child
    // receives only the write end.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    EXPECT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    PROCESS_INFORMATION pi{};
    const std::wstring exe = testsupport::ExeDirectory() + kHelper;
    std::wstring line = commandLine;  // CreateProcessW may write to it
    line.push_back(L'\0');
    // The executable is named apart from the command line, so the line's first word can be "prog",
    // or absent, and the helper still starts. Handle inheritance must be on for the child to use
    // the pipe.
    const BOOL started =
        ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    // Taken before CloseHandle, which may overwrite it. The write end must then be closed here, or
    // ReadAll would wait forever on this process's own copy.
    const DWORD startError = ::GetLastError();
    ::CloseHandle(writeEnd);
    std::vector<std::string> args;
    if (!started) {
        ADD_FAILURE() << "CreateProcessW failed: " << startError;
        ::CloseHandle(readEnd);
        return args;
    }
    // Read before waiting: a child blocked on a full pipe would never exit.
    const std::string out = testsupport::ReadAll(readEnd);
    ::CloseHandle(readEnd);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    EXPECT_EQ(code, 0u);

    std::size_t start = 0;
    // Output "70726f67\n\n78\n" gives "prog", "" and "x", with start moving 0, 9, 10, 13; an empty
    // line is an empty argument.
    for (std::size_t nl = out.find('\n'); nl != std::string::npos; nl = out.find('\n', start)) {
        args.push_back(testsupport::Hex(out.substr(start, nl - start)));
        start = nl + 1;
    }
    EXPECT_EQ(start, out.size()) << "unterminated output: " << out;
    return args;
}

TEST(CommandLine, SplitFromTheProcessCommandLine) {
    struct Case {
        const char* Name;
        std::wstring Line;
        std::vector<std::string> Want;
    };
    // In "a""b" c the doubled quote yields one quote and ends the stretch, so the quote after b
    // opens another that keeps the blank: a"b c.
    const Case cases[] = {
        {"no argument", L"prog", {"prog"}},
        {"export and more", L"prog export extra", {"prog", "export", "extra"}},
        {"quoted export", L"prog \"export\"", {"prog", "export"}},
        {"quotes inside a word", L"prog ex\"po\"rt", {"prog", "export"}},
        {"capital letter stays", L"prog Export", {"prog", "Export"}},
        {"quoted blank kept", L"prog \" export\"", {"prog", " export"}},
        {"blanks and tabs separate", L"prog \t a\t\tb  ", {"prog", "a", "b"}},
        {"empty quoted argument", L"prog \"\" x", {"prog", "", "x"}},
        {"backslashes literal", L"prog a\\\\b\\ c:\\dir\\", {"prog", "a\\\\b\\", "c:\\dir\\"}},
        {"even backslashes before quote", L"prog a\\\\\"b c\"", {"prog", "a\\b c"}},
        {"odd backslashes escape quote", L"prog a\\\\\\\"b c", {"prog", "a\\\"b", "c"}},
        {"two quotes inside a stretch", L"prog \"a\"\"b\" c", {"prog", "a\"b c"}},
        {"two quotes close the stretch", L"prog \"a\"\" b\"", {"prog", "a\"", "b"}},
        {"quoted program name", L"\"C:\\Program Files\\prog.exe\" x", {"C:\\Program Files\\prog.exe", "x"}},
        {"non-ASCII as UTF-8",
         L"prog \u7d22\u5f15 \"caf\u00e9 \U0001F600\"",
         {"prog", "\xe7\xb4\xa2\xe5\xbc\x95", "caf\xc3\xa9 \xf0\x9f\x98\x80"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ArgumentsFor(c.Line), c.Want);
    }
}

TEST(CommandLine, EmptyLineGivesTheProgramNameAlone) {
    for (const wchar_t* line : {L"", L"   "}) {
        SCOPED_TRACE(::testing::Message() << "blanks: " << std::wstring(line).size());
        const std::vector<std::string> args = ArgumentsFor(line);
        ASSERT_EQ(args.size(), 1u);
        const std::string suffix = "\\idx_args_helper.exe";
        ASSERT_GE(args[0].size(), suffix.size());
        // Only the file name is compared, in lower case, as the directory depends on where the
        // tests run.
        std::string tail = args[0].substr(args[0].size() - suffix.size());
        for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(tail, suffix) << args[0];
    }
}

}  // namespace
