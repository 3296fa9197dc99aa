#pragma once
// This process's standard output caught in a file while the object lives (console log lines,
// lines other programs read), then put back.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zel::test {

class CapturedStdout {
public:
    explicit CapturedStdout(std::filesystem::path file) : file_(std::move(file)) {
        std::fflush(stdout);
        saved_ = ::dup(1);
        int caught = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(caught, 1);
        ::close(caught);
    }
    ~CapturedStdout() { release(); }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    // Standard output goes where it went before.
    void release() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        saved_ = -1;
    }

    // Everything caught (after `release`).
    std::string text() const {
        std::ifstream in(file_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path file_;
    int saved_ = -1;
};

} // namespace zel::test
