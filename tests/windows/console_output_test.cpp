// WriteStream on Windows: a console shows the characters whatever its code
// page; a pipe or a file gets the UTF-8 bytes unchanged, line feed alone.
// The console lines: on a console the names in them are shown with their
// control characters as \xNN; a pipe or a file gets them byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "util/log.h"
#include "util/platform/platform.h"
#include "windows/windows_test_util.h"

namespace {

using util::platform::Stream;
using util::platform::WriteStream;

DWORD StdHandleId(Stream stream) { return stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE; }

// Points a standard handle elsewhere for one scope.
class StdHandleSwap {
public:
    StdHandleSwap(Stream stream, HANDLE to) : id_(StdHandleId(stream)), saved_(::GetStdHandle(id_)) {
        ::SetStdHandle(id_, to);
    }
    ~StdHandleSwap() { ::SetStdHandle(id_, saved_); }
    StdHandleSwap(const StdHandleSwap&) = delete;
    StdHandleSwap& operator=(const StdHandleSwap&) = delete;

private:
    DWORD id_;
    HANDLE saved_;
};

// "索引 café\n": Chinese, a Latin letter beyond ASCII, a line feed.
const std::string kLine = "\xe7\xb4\xa2\xe5\xbc\x95 caf\xc3\xa9\n";

TEST(WriteStream, PipeGetsTheUtf8BytesUnchanged) {
    for (Stream stream : {Stream::Out, Stream::Err}) {
        SCOPED_TRACE(stream == Stream::Out ? "standard output" : "standard error");
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
        {
            StdHandleSwap swap(stream, writeEnd);
            WriteStream(stream, kLine);
            WriteStream(stream, "second\n");
        }
        ::CloseHandle(writeEnd);
        EXPECT_EQ(testsupport::ReadAll(readEnd), kLine + "second\n");
        ::CloseHandle(readEnd);
    }
}

// A name that would clear a console that takes escape sequences, and start a
// line of its own.
const std::string kName = "t\x1b[2J\r\n\xff";

TEST(ReportLine, PipeAndFileGetTheNamesByteForByte) {
    for (Stream stream : {Stream::Out, Stream::Err}) {
        SCOPED_TRACE(stream == Stream::Out ? "standard output" : "standard error");
        HANDLE readEnd = nullptr;
        HANDLE writeEnd = nullptr;
        ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, nullptr, 0));
        {
            StdHandleSwap swap(stream, writeEnd);
            EXPECT_FALSE(util::platform::IsInteractiveConsole(stream));
            util::ReportLine(stream, {"[", kName, "]", "x"});
            EXPECT_EQ(util::ConsoleSafe(stream, kName), kName);
        }
        ::CloseHandle(writeEnd);
        EXPECT_EQ(testsupport::ReadAll(readEnd), "[ " + kName + " ] x\n");
        ::CloseHandle(readEnd);
    }
    testsupport::TempDirectory dir;
    const std::wstring path = testsupport::Widen(dir.File("out.txt"));
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        StdHandleSwap swap(Stream::Out, file);
        EXPECT_FALSE(util::platform::IsInteractiveConsole(Stream::Out));
        util::ReportLine({"[", kName, "]", "x"});
    }
    ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    EXPECT_EQ(testsupport::ReadAll(file), "[ " + kName + " ] x\n");
    ::CloseHandle(file);
}

// The window of Cygwin and MSYS2 (mintty, Git Bash) gives a program a named
// pipe of its runtime, not a console, and shows escape sequences: names go
// to it in their console form (as UTF-8 bytes: it is no console). The pipes
// of a pipeline or a command substitution bear other names and get the bytes.
TEST(ReportLine, CygwinTerminalGetsTheConsoleForm) {
    struct Case {
        const wchar_t* Pipe;
        bool Terminal;
    };
    const Case cases[] = {
        {L"msys-1888ae32e00d56aa-pty0-to-master", true},      {L"cygwin-e022582115c10879-pty12-to-master", true},
        {L"msys-1888ae32e00d56aa-pty3-to-master-nat", true},  {L"msys-1888ae32e00d56aa-pipe-nt-0x1234", false},
        {L"cygwin-e022582115c10879-4242-pipe-nt-0x7", false}, {L"idx-pty0-to-master", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases));
        const std::wstring name = std::wstring(L"\\\\.\\pipe\\") + c.Pipe;
        HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096,
                                           0, nullptr);
        ASSERT_NE(server, INVALID_HANDLE_VALUE) << ::GetLastError();
        HANDLE client = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(client, INVALID_HANDLE_VALUE) << ::GetLastError();
        {
            StdHandleSwap swap(Stream::Err, client);
            EXPECT_EQ(util::platform::IsInteractiveConsole(Stream::Err), c.Terminal);
            util::ReportLine(Stream::Err, {"[", kName, "]"});
        }
        ::CloseHandle(client);
        EXPECT_EQ(testsupport::ReadAll(server), c.Terminal ? "[ t\\x1b[2J\\x0d\\x0a\\xff ]\n" : "[ " + kName + " ]\n");
        ::CloseHandle(server);
    }
}

TEST(WriteStream, FileGetsTheUtf8BytesUnchanged) {
    testsupport::TempDirectory dir;
    const std::wstring path = testsupport::Widen(dir.File("out.txt"));
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    {
        StdHandleSwap swap(Stream::Out, file);
        WriteStream(Stream::Out, kLine);
    }
    ::SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    EXPECT_EQ(testsupport::ReadAll(file), kLine);
    ::CloseHandle(file);
}

// The test process gets a console of its own for this test (and gives back
// the one it had, if any).
class ConsoleOutput : public ::testing::Test {
protected:
    void SetUp() override {
        ::FreeConsole();
        if (!::AllocConsole()) GTEST_SKIP() << "no console can be made here: " << ::GetLastError();
        console_ = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(console_, INVALID_HANDLE_VALUE);
        CONSOLE_SCREEN_BUFFER_INFO info{};
        ASSERT_TRUE(::GetConsoleScreenBufferInfo(console_, &info))
            << "the console has no screen buffer (under Wine without a display, set "
               "HKCU\\Software\\Wine\\Drivers Graphics=null, as scripts/windows/build.sh does)";
    }
    void TearDown() override {
        if (console_ != INVALID_HANDLE_VALUE) ::CloseHandle(console_);
        ::FreeConsole();
    }

    std::wstring Row(SHORT row, DWORD length) {
        std::wstring text(length, L'\0');
        DWORD read = 0;
        ::ReadConsoleOutputCharacterW(console_, text.data(), length, COORD{0, row}, &read);
        text.resize(read);
        return text;
    }

    HANDLE console_ = INVALID_HANDLE_VALUE;
};

TEST_F(ConsoleOutput, ShowsTheCharactersWhateverTheCodePage) {
    // Code page 437 has none of the Chinese characters and another byte for é:
    // bytes handed over as they are would show as other characters.
    ::SetConsoleOutputCP(437);
    {
        StdHandleSwap swap(Stream::Out, console_);
        WriteStream(Stream::Out, "caf\xc3\xa9 \xe2\x82\xac\n");
        WriteStream(Stream::Out, "\xe7\xb4\xa2\xe5\xbc\x95\n");
    }
    EXPECT_EQ(Row(0, 6), L"caf\u00e9 \u20ac");
    const std::wstring chinese = Row(1, 4);
    // A console may give a wide character two cells; the first holds it.
    ASSERT_FALSE(chinese.empty());
    EXPECT_EQ(chinese[0], L'\u7d22');
    EXPECT_NE(chinese.find(L'\u5f15'), std::wstring::npos) << "row: " << chinese.size();
}

TEST_F(ConsoleOutput, ReportLineShowsControlCharactersInNamesAsHex) {
    for (Stream stream : {Stream::Out, Stream::Err}) {
        SCOPED_TRACE(stream == Stream::Out ? "standard output" : "standard error");
        StdHandleSwap swap(stream, console_);
        EXPECT_TRUE(util::platform::IsInteractiveConsole(stream));
        EXPECT_EQ(util::ConsoleSafe(stream, kName), "t\\x1b[2J\\x0d\\x0a\\xff");
    }
    {
        StdHandleSwap swap(Stream::Out, console_);
        util::ReportLine({"[", kName, "]", "caf\xc3\xa9"});
    }
    // One finding, one row: the name's CR and LF did not move the cursor.
    const std::wstring want = L"[ t\\x1b[2J\\x0d\\x0a\\xff ] caf\u00e9";
    EXPECT_EQ(Row(0, static_cast<DWORD>(want.size())), want);
    EXPECT_EQ(Row(1, 4), L"    ");
}

}  // namespace
