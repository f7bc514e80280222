// Facts about the machine and its users, asked afresh on every call.
#pragma once

#include <cstdint>
#include <string>

namespace sysinfo {

// The physical memory in bytes (page count times page size); 0 when the system does not say.
uint64_t TotalMemoryBytes();

// True when the user is root or belongs to a group named "sudo", "admin" or "wheel" (primary or
// supplementary). An unknown or empty user name gives false.
bool IsAdministrator(const std::string& userName);

// The kernel release as three numbers ("6.1.0-28-amd64" gives 6, 1, 0); missing parts are 0.
// False when the release cannot be read.
bool KernelVersion(int& major, int& minor, int& micro);

// The leading numbers of a release text such as "6.1.0-28-amd64" or "5.10".
void ParseRelease(const std::string& release, int& major, int& minor, int& micro);

}  // namespace sysinfo
