#pragma once
// The updater's error: the Portuguese sentence the update dialog shows as its detail (and the
// log line), and the short code by which the dialog says the reason in the interface's
// language, by kind.
#include "domain/result.hpp"

#include <string>

namespace zel::updater {

class UpdaterError {
public:
    enum class Kind {
        NotInstalled,    // run from a build folder: nothing is replaced
        NothingChecked,  // no newer version known for that request
        Busy,            // another installation is running
        Unreachable,     // the package could not be fetched (network, status, time limits)
        TooLarge,        // the package passed the size cap
        Signature,       // no key, another key, a bad or missing signature
        VersionMismatch, // the signed version is not the offered one
        Package,         // the package could not be unpacked, or lacks the program
        Disk,            // writing beside the installation failed
        Swap,            // the new version could not be put in place
    };

    UpdaterError() = default;
    UpdaterError(Kind kind, std::string detail = {}) : kind_(kind), detail_(std::move(detail)) {} // NOLINT

    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    std::string message() const;
    const char* code() const;

    friend bool operator==(const UpdaterError& a, const UpdaterError& b) { return a.kind_ == b.kind_; }

private:
    Kind kind_ = Kind::Unreachable;
    std::string detail_;
};

[[noreturn]] void throw_exception_from_error(const UpdaterError& e, const boost::source_location& loc);

template <class T>
using UpdaterResult = zel::Result<T, UpdaterError>;

} // namespace zel::updater
