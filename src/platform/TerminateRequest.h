// The process-wide "terminate requested" flag that the application sets and waits read.
#pragma once

// Once requested, the request stays for the life of the process: a program that
// has been asked to end never waits for a child again. The flag is async-signal-safe
// to set, so a SIGTERM handler may call RequestTerminate().
void RequestTerminate() noexcept;
bool TerminateRequested() noexcept;

// A file descriptor that becomes readable once the request is made, so a wait can
// block in poll() on its child and on the request together instead of spinning.
int TerminateRequestFd() noexcept;

// Tests only: forget a request so that the next test starts clean.
void ResetTerminateRequestForTests() noexcept;
