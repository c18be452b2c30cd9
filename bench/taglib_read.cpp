// The TagLib side of the read benchmark: every tag field and the audio properties of every audio file
// under the given folders, as a plain loop over FileRef.
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    long files = 0, checksum = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(argv[i])) {
            if (!entry.is_regular_file())
                continue;
            TagLib::FileRef ref(entry.path().c_str(), true, TagLib::AudioProperties::Average);
            if (ref.isNull())
                continue;
            ++files;
            if (TagLib::Tag* t = ref.tag())
                checksum += t->title().size() + t->artist().size() + t->album().size() + t->genre().size() +
                            t->comment().size() + t->year() + t->track();
            if (TagLib::AudioProperties* p = ref.audioProperties())
                checksum += p->lengthInMilliseconds() + p->bitrate() + p->sampleRate() + p->channels();
        }
    }
    std::printf("%ld files %ld\n", files, checksum);
    return 0;
}
