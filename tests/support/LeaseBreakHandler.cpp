#include "core/TextFile.h"

#include <gtest/gtest.h>

namespace {

// What the program does at start-up and the unit tests of reading files need too: the handler
// that lets a read lease be taken.
class TStartUp : public testing::Environment
{
public:
    void SetUp() override { InstallLeaseBreakHandler(); }
};

const testing::Environment *const startUp = testing::AddGlobalTestEnvironment(new TStartUp);

} // namespace
