#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <string>

// The bytes of address space the process holds now.
inline std::uint64_t AddressSpaceBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stoull(line.substr(7)) << 10;
    return 0;
}

// The address space held short, to what the process holds now and Spare bytes more, until
// Lift or the end of this: an allocation past it fails as on a machine out of memory.
class TAddressSpaceLimit
{
public:
    explicit TAddressSpaceLimit(std::uint64_t Spare)
    {
        getrlimit(RLIMIT_AS, &was_);
        rlimit tight = was_;
        tight.rlim_cur = AddressSpaceBytes() + Spare;
        setrlimit(RLIMIT_AS, &tight);
    }
    ~TAddressSpaceLimit() { Lift(); }
    TAddressSpaceLimit(const TAddressSpaceLimit &) = delete;
    TAddressSpaceLimit &operator=(const TAddressSpaceLimit &) = delete;

    void Lift()
    {
        if (lifted_)
            return;
        setrlimit(RLIMIT_AS, &was_);
        lifted_ = true;
    }

private:
    rlimit was_{};
    bool lifted_ = false;
};
