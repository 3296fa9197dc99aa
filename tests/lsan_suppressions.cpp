// Sanitizer builds: tasks still waiting on the runtime's timers when a test process ends.
// The runtime lives for the whole process, so their frames are never freed; that is not a
// leak. The sign-in time-out task waits out its full time after the attempt ended.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:zel::lib::sleep_for\n"
           "leak:zel::auth::login\n";
}
