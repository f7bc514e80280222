// The process environment, behind one lock. glibc's setenv may move the environment array
// while another thread's getenv walks it, so every reader and writer of the runtime goes
// through these functions:
//
//   std::string value;
//   if (QEL::GetEnv("HOME", value)) ...
//   QEL::SetEnv("QEL_T", "x y");                        // from any thread
//   std::vector<std::string> env = QEL::GetEnvironment();  // "NAME=value" for a child process
//
// A library that reads the environment by itself (the proxy look-up) is called inside an
// EnvironmentReadLock, under which the plain getenv is safe.
#pragma once

#include <shared_mutex>
#include <string>
#include <vector>

namespace QEL {

// False when the variable is not set.
bool GetEnv(const std::string& name, std::string& value);
// The value, or fallback when the variable is not set.
std::string GetEnvOr(const std::string& name, const std::string& fallback = std::string());
// False (and nothing changed) for an empty name or one holding "=", or when the system refuses.
bool SetEnv(const std::string& name, const std::string& value);
bool UnsetEnv(const std::string& name);
// Every variable as "NAME=value", taken whole under the lock.
std::vector<std::string> GetEnvironment();

// Holds writers off while it lives; readers may share it. Not recursive: no QEL::GetEnv
// inside one.
class EnvironmentReadLock {
public:
    EnvironmentReadLock();
    ~EnvironmentReadLock();
    EnvironmentReadLock(const EnvironmentReadLock&) = delete;
    EnvironmentReadLock& operator=(const EnvironmentReadLock&) = delete;

private:
    std::shared_lock<std::shared_mutex> m_lock;
};

}  // namespace QEL

// The environment every child process of the runtime starts with (Process, MacShell and the
// System module's shell runs): a copy of the runtime's own, taken at the spawn under the lock, as
// the "NAME=value" entries launcher::Environment holds.
std::vector<std::string> ChildEnvironment();
