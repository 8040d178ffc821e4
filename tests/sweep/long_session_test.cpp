#include <gtest/gtest.h>
TEST(long_session, placeholder) {}
