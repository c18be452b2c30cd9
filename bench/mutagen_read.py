#!/usr/bin/python3
"""The mutagen side of the read benchmark: every tag and the audio properties of every file, one process."""
import os
import sys

import mutagen

files = checksum = 0
for root in sys.argv[1:]:
    for folder, _, names in os.walk(root):
        for name in names:
            f = mutagen.File(os.path.join(folder, name))
            if f is None:
                continue
            files += 1
            checksum += len(f.tags or {}) + int(f.info.length) + int(getattr(f.info, "sample_rate", 0))
print(files, "files", checksum)
