#include "audio/AudioTools.h"
#include "support/TestSupport.h"

TEST(StandardMp3Bitrate, SmallestStandardRateNotBelow)
{
    const struct {
        int In;
        int Out;
    } cases[] = {{0, 8},     {8, 8},     {9, 16},    {41, 56},   {48, 56},   {56, 56},   {128, 128},
                 {129, 160}, {193, 224}, {256, 256}, {257, 320}, {320, 320}, {999, 320}, {-5, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(StandardMp3Bitrate(c.In), c.Out) << c.In;
}
