// A test oracle over TagLib: prints a file's property map ("KEY=value", one line per value, keys sorted) or,
// with "--set KEY=VALUE" (repeatable, several of one key give several values) and "--remove KEY", writes
// those properties and saves, so tests can read what TagLib writes. Values are UTF-8; a line break inside a
// value is printed as "\n".
#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

TagLib::String Utf8(const std::string& text) { return TagLib::String(text, TagLib::String::UTF8); }

}   // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: taglib_props FILE [--set KEY=VALUE]... [--remove KEY]...\n");
        return 2;
    }
    TagLib::FileRef file(argv[1], false);
    if (file.isNull() || !file.file()) {
        std::fprintf(stderr, "taglib_props: cannot open %s\n", argv[1]);
        return 1;
    }
    std::map<std::string, std::vector<std::string>> sets;
    std::vector<std::string> removes;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string arg = argv[i + 1];
        if (std::strcmp(argv[i], "--set") == 0) {
            const auto eq = arg.find('=');
            if (eq == std::string::npos)
                return 2;
            sets[arg.substr(0, eq)].push_back(arg.substr(eq + 1));
        } else if (std::strcmp(argv[i], "--remove") == 0) {
            removes.push_back(arg);
        } else {
            return 2;
        }
    }
    TagLib::PropertyMap props = file.file()->properties();
    if (!sets.empty() || !removes.empty()) {
        for (const auto& key : removes)
            props.erase(Utf8(key));
        for (const auto& [key, values] : sets) {
            TagLib::StringList list;
            for (const auto& v : values)
                list.append(Utf8(v));
            props.replace(Utf8(key), list);
        }
        const TagLib::PropertyMap rejected = file.file()->setProperties(props);
        for (const auto& [key, values] : rejected)
            std::fprintf(stderr, "taglib_props: not stored: %s\n", key.toCString(true));
        if (!file.save()) {
            std::fprintf(stderr, "taglib_props: save failed\n");
            return 1;
        }
        return 0;
    }
    for (const auto& [key, values] : props)
        for (const auto& value : values) {
            std::string text = value.to8Bit(true);
            std::string escaped;
            for (char c : text)
                escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
            std::printf("%s=%s\n", key.toCString(true), escaped.c_str());
        }
    return 0;
}
