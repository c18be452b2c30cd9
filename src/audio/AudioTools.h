// Small helpers of the encoder and decoder steps.
#pragma once

// The smallest standard MP3 bit rate (kbit/s) not below Kbps; 320 above 256. 48 is never chosen.
int StandardMp3Bitrate(int kbps);
