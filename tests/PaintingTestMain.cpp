// For tests that draw pictures: text needs an application, and the offscreen one needs no
// display.

#include "PaintingContext.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    CPaintingContext painting;
    return RUN_ALL_TESTS();
}
