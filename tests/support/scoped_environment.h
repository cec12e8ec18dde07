// An environment variable set for the length of a test scope, read as a program reads it (the
// framework's environment is read again on entry and on exit), then put back as it was.
#pragma once

#include "core/environment.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace Lumidraft::testing {

class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const std::string& value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        set(value.c_str());
    }
    ~ScopedEnvironmentVariable() { set(old_ ? old_->c_str() : nullptr); }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    void set(const char* value)
    {
#if defined(_WIN32)
        _putenv_s(name_.c_str(), value ? value : "");
#else
        if (value)
            setenv(name_.c_str(), value, 1);
        else
            unsetenv(name_.c_str());
#endif
        Lumidraft::detail::forgetEnvironment();
    }

    std::string name_;
    std::optional<std::string> old_;
};

} // namespace Lumidraft::testing
