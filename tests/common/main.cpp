// Test entry point shared by the test executables: runs GoogleTest and turns a crash into a failed run
// with a message, instead of a debugger prompt or a hang. The run's status is also written to the file that
// VESK_TEST_VERDICT names (tools/wine-run sets it): Wine kills a program whose Unix side is slow to wind
// down after its last thread has ended, as on a loaded machine, and the runner then still knows the
// status the program ended with.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

namespace {

LONG WINAPI reportCrash(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "\nCRASH: exception 0x%08lx at %p%s%s%s%s\n",
                 static_cast<unsigned long>(record->ExceptionCode), record->ExceptionAddress, test ? " in test " : "",
                 test ? test->test_suite_name() : "", test ? "." : "", test ? test->name() : "");
    std::fflush(stderr);
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

int main(int argc, char** argv)
{
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(reportCrash);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::fflush(stderr);
    char path[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("VESK_TEST_VERDICT", path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        if (std::FILE* verdict = std::fopen(path, "w")) {
            std::fprintf(verdict, "%d\n", status);
            std::fclose(verdict);
        }
    }
    return status;
}
