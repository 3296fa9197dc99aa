#pragma once
// A certificate for the fake backend's HTTPS listener: self-signed, for 127.0.0.1 and
// localhost, made fresh for each server and valid for a week.
#include <string>

namespace zel::fake::detail {

struct TestIdentity {
    std::string certificate_pem;
    std::string key_pem;
};

TestIdentity make_test_identity();

} // namespace zel::fake::detail
