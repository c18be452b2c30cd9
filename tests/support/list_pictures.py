#!/usr/bin/python3
"""Prints the pictures of audio files as mutagen sees them, in stored order, as JSON:
{path: [{"type", "sha", "mime"}, ...]}. For APE the type is the item key; for MP4 it is the covr image format."""
import sys, json, base64, hashlib, struct
import mutagen
from mutagen.flac import Picture
out = {}
for path in sys.argv[1:]:
    ext = path.rsplit('.', 1)[1].lower()
    f = mutagen.File(path)
    pics = []
    def add(t, data, mime=''):
        pics.append({'type': t, 'sha': hashlib.sha256(bytes(data)).hexdigest(), 'mime': mime})
    tags = f.tags if f is not None else None
    if tags is None:
        pass
    elif ext in ('mp3', 'wav'):
        for fr in tags.getall('APIC'):
            add(fr.type, fr.data, fr.mime)
    elif ext == 'flac':
        for p in f.pictures:
            add(p.type, p.data, p.mime)
        for b in tags.get('metadata_block_picture', []):
            p = Picture(base64.b64decode(b))
            add('comment', p.data, p.mime)
    elif ext in ('ogg', 'opus'):
        for b in tags.get('metadata_block_picture', []):
            p = Picture(base64.b64decode(b))
            add(p.type, p.data, p.mime)
    elif ext == 'm4a':
        for c in tags.get('covr', []):
            add(int(c.imageformat), bytes(c))
    elif ext == 'ape':
        for k, v in tags.items():
            if k.lower().startswith('cover art'):
                d = bytes(v.value)
                add(k, d[d.index(b'\0') + 1:])
    elif ext == 'wma':
        for v in tags.get('WM/Picture', []):
            d = bytes(v.value)
            t, n = struct.unpack_from('<bI', d, 0)
            pos = 5
            strings = []
            for _ in range(2):
                end = pos
                while d[end:end + 2] != b'\0\0':
                    end += 2
                strings.append(d[pos:end].decode('utf-16-le'))
                pos = end + 2
            add(t, d[pos:pos + n], strings[0])
    out[path] = pics
print(json.dumps(out))
