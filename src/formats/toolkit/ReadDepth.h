// How much of a tag a reader loads.
#pragma once

// A listing shows no pictures, and they are most of a tag's bytes, so it may leave them on the disk. A tag
// read that way keeps a note of it and refuses to be saved: the pictures would be lost.
enum class TPictureData { Load, Skip };
