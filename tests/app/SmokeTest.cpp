/*
 * Succeeds whenever the test program links and starts, checking nothing more.
 */
#include <gtest/gtest.h>

TEST(Build, LinksTheLayer) { SUCCEED(); }
