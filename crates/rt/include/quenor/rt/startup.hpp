#pragma once

namespace quenor::rt {

// The start-up both programs share: a 20480-byte stack guarantee for the main thread, the thread
// description "main", a last-chance vectored handler that reports a stack overflow, allocation
// failure as the fatal end; then `program_main`, a flush of standard output, and its status.
int run_main(int (*program_main)());

} // namespace quenor::rt
