// How much padding a tag gets when its file has to be rewritten anyway.
#pragma once

#include "platform/FileEdit.h"

#include <QFile>

#include <algorithm>
#include <cstdint>

#include <sys/vfs.h>

namespace Padding {

constexpr int64_t kMost = 1024 * 1024;

// A rewrite costs a copy of the whole file, so the padding it leaves should let the next edits of a similar
// size fit in place: about 1% of the audio, and at least what this edit grew the tag by, but never less than
// Least (the writer's own setting) and not more than 1 MiB unless Least asks for more.
inline int64_t ForRewrite(int64_t least, int64_t audioBytes, int64_t growth)
{
    const int64_t wanted = std::max<int64_t>(audioBytes / 100, growth);
    return std::max<int64_t>(least, std::min<int64_t>(wanted, kMost));
}

// Whether the file system of the file being edited can share blocks between the old file and a new one (btrfs,
// XFS): a writer then keeps the audio's place within a block of 4 KiB, so that TFileEdit shares it instead of
// copying it.
inline bool SharesBlocks(const TFileEdit& edit)
{
    constexpr long kBtrfs = 0x9123683E, kXfs = 0x58465342;
    struct statfs fs {};
    return ::statfs(QFile::encodeName(edit.RealPath()).constData(), &fs) == 0 &&
           (long(fs.f_type) == kBtrfs || long(fs.f_type) == kXfs);
}

// What to add to a padding so that the audio of the new file starts where it did in the old one within a block
// of 4 KiB: a file system that shares blocks between files can then share all of the audio (TFileEdit).
inline int64_t AligningAudio(int64_t newAudioStart, int64_t oldAudioStart)
{
    constexpr int64_t kBlock = 4096;
    return ((oldAudioStart - newAudioStart) % kBlock + kBlock) % kBlock;
}

}   // namespace Padding
