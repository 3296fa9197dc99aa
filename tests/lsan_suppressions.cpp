// Sanitizer builds: allocations that live as long as the process, which LeakSanitizer reports
// at exit although nothing lost them.
// - Tasks still waiting on the runtime's timers when a test process ends: the runtime lives
//   for the whole process, so their frames are never freed. The sign-in time-out task waits
//   out its full time after the attempt ended.
// - The GTK test (a real window under Xvfb): fontconfig keeps the fonts that pango's threads
//   matched in caches it never frees; the JavaScriptCore VM of our process (it turns the
//   pages' messages into strings) keeps its global object and atom strings for good.
#include <dlfcn.h>

extern "C" const char* __lsan_default_suppressions() {
    return "leak:zel::lib::sleep_for\n"
           "leak:zel::auth::login\n"
           "leak:libfontconfig.so\n"
           "leak:libjavascriptcoregtk-4.1.so\n";
}

// LeakSanitizer's exit-time scan crashes (its tracer takes a SIGSEGV while stopping the
// threads) in a process that opened WebKitGTK windows; such processes skip the scan and keep
// the address checks.
extern "C" int __lsan_is_turned_off() {
    void* webkit = dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_NOLOAD);
    if (!webkit) return 0;
    dlclose(webkit);
    return 1;
}
