#include <gtest/gtest.h>
#include "support/test_support.h"
namespace torva::test {
TEST(Entry, Placeholder) { SUCCEED(); }
}
