#pragma once
// Fuzz targets log nothing: millions of warnings about refused input would only slow the run.
#include "lib/log.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::log::Options options;
    options.filter = *zel::log::Filter::parse("off");
    options.console = false;
    zel::log::install(options);
    return 0;
}
