// Sanitizer builds: allocations that live as long as the process, which LeakSanitizer reports
// at exit although nothing lost them.
// - Tasks still waiting on the runtime's timers when a test process ends: the runtime lives
//   for the whole process, so their frames are never freed. The sign-in time-out task waits
//   out its full time after the attempt ended.
// - The GTK test (a real window under Xvfb): fontconfig keeps the fonts that pango's threads
//   matched in caches it never frees; the JavaScriptCore VM of our process (it turns the
//   pages' messages into strings) keeps its global object and atom strings for good.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:zel::lib::sleep_for\n"
           "leak:zel::auth::login\n"
           "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n";
}
