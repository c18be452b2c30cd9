#include "audio/AudioTools.h"

int StandardMp3Bitrate(int kbps)
{
    static const int rates[] = {8, 16, 24, 32, 40, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256};
    for (int r : rates)
        if (r >= kbps)
            return r;
    return 320;
}
